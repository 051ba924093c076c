"""Varnel's start-up: the Close command ends the monitor also when it comes
while the start-up message about settings that cannot be stored is open."""

import os
import subprocess
import unittest

import e2e


class MonitorStartupTest(unittest.TestCase):
    def setUp(self):
        self.box = e2e.Sandbox()
        self.varnel = os.path.join(e2e.ARGS["bin"], "Varnel")

    def tearDown(self):
        self.box.close()

    def test_close_ends_the_monitor(self):
        # A settings folder below a regular file can be neither read nor written.
        blocker = os.path.join(self.box.root, "not-a-folder")
        with open(blocker, "w") as f:
            f.write("x")
        cases = [
            ("settings stored", self.box.config, []),
            ("settings cannot be stored", os.path.join(blocker, "config"),
             ["Varnel: message Failed to set data for 'autoupdate'"]),
        ]
        for title, config, messages in cases:
            with self.subTest(title):
                if os.path.exists(self.box.message_log):
                    os.remove(self.box.message_log)
                # The probe's first step runs in the first event loop there is,
                # which is the start-up message's when that message is shown.
                script = self.box.script("close.txt", ["trigger &Close"])
                monitor = self.box.start(self.varnel, env=self.box.env(
                    XDG_CONFIG_HOME=config, VARNEL_PROBE_Varnel=script))
                try:
                    code = monitor.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    monitor.kill()
                    monitor.wait()
                    self.fail("the monitor went on running after Close")
                self.assertEqual(code, 0)
                self.assertEqual([m for m in self.box.messages() if " message " in m], messages)


if __name__ == "__main__":
    e2e.main()
