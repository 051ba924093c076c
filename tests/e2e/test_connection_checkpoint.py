"""The real Varnel ended from outside while a connection carries traffic: by
SIGTERM (logout, systemctl stop, the updater) or by kill -9. The next start,
with the link still up or gone meanwhile, writes exactly one record for the
connection, with its whole duration and bytes (as far as the last checkpoint
for a link that went down after a kill). The simulated service stands in for
the system's, giving the time since link-up as a real service does."""

import os
import pwd
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402


class CheckpointTest(unittest.TestCase):
    def setUp(self):
        self.box = support.Sandbox()
        self.varnel = os.path.join(support.ARGS["bin"], "Varnel")
        settings = os.path.join(self.box.config, "Brevane", "Varnel.conf")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as f:
            f.write("[General]\nautoupdate=0\n")  # no updater starts
        self.simulation = os.path.join(self.box.root, "dial.txt")
        self.log = os.path.join(self.box.profile, "Varnel",
                                pwd.getpwuid(os.geteuid()).pw_name + ".vrd")
        self.checkpoint = self.log + ".live"

    def tearDown(self):
        self.box.close()

    def link(self, received=None, duration=0):
        """The link as the service shows it; None: hung up."""
        text = "" if received is None else (
            "[connection]\nname = Always On\ndevice-type = modem\nsent = 4000\n"
            "received = %d\nduration = %d\n" % (received, duration))
        with open(self.simulation + ".new", "w") as f:
            f.write(text)
        os.replace(self.simulation + ".new", self.simulation)

    def start(self):
        return self.box.start(self.varnel, env=self.box.env(VARNEL_RAS_SIMULATION=self.simulation))

    def records(self):
        return support.read_log(self.log)[1] if os.path.exists(self.log) else []

    def run_case(self, ending, still_up):
        # Traffic from the first moment on, as when a link comes up.
        self.link(received=30000, duration=1000)
        monitor = self.start()
        try:
            # The connection is kept as soon as the monitor sees it come up.
            self.assertTrue(support.wait_until(lambda: os.path.exists(self.checkpoint), 30))
            self.link(received=700000, duration=9000)
            time.sleep(6)  # one more tick sees it
            self.assertIsNone(monitor.poll())
            monitor.send_signal(ending)
            rc = monitor.wait(timeout=20)
        finally:
            if monitor.poll() is None:
                monitor.kill()
                monitor.wait()
        if ending == signal.SIGTERM:
            self.assertEqual(rc, 0, monitor.stdout.read())
        self.assertEqual(self.records(), [], "nothing is logged while the link is up")
        self.assertTrue(os.path.exists(self.checkpoint))

        # What the checkpoint holds: the latest tick after SIGTERM, the first
        # one after a kill within the minute.
        kept = (700000, 9000) if ending == signal.SIGTERM else (30000, 1000)
        if still_up:
            self.link(received=2500000, duration=40000)
            expected = (2500000, 40000)
        else:
            self.link(None)
            expected = kept
        monitor = self.start()
        try:
            if still_up:
                time.sleep(7)  # the first tick goes on with the connection
                self.assertEqual(self.records(), [])
                self.link(None)
            self.assertTrue(support.wait_until(lambda: self.records(), 30))
            time.sleep(6)  # a further tick would show a second record
        finally:
            monitor.kill()
            monitor.wait()
        records = self.records()
        self.assertEqual(len(records), 1, records)
        self.assertEqual((records[0]["received"], records[0]["duration"]), expected)
        self.assertEqual(records[0]["sent"], 4000)
        self.assertEqual(records[0]["name"], "Always On")
        self.assertFalse(os.path.exists(self.checkpoint))

    def test_sigterm_then_restart_while_the_link_is_up(self):
        self.run_case(signal.SIGTERM, still_up=True)

    def test_sigterm_then_restart_after_the_link_went_down(self):
        self.run_case(signal.SIGTERM, still_up=False)

    def test_kill_then_restart_while_the_link_is_up(self):
        self.run_case(signal.SIGKILL, still_up=True)

    def test_kill_then_restart_after_the_link_went_down(self):
        self.run_case(signal.SIGKILL, still_up=False)


if __name__ == "__main__":
    support.main()
