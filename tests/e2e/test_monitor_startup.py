"""Varnel's start-up: the Close command ends the monitor also when it comes
while the start-up message about settings that cannot be stored is open."""

import os
import pwd
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402


class MonitorStartupTest(unittest.TestCase):
    def setUp(self):
        self.box = support.Sandbox()
        self.varnel = os.path.join(support.ARGS["bin"], "Varnel")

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


    def test_without_any_display_it_runs_without_windows_and_logs(self):
        env = self.box.env()
        for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "LD_PRELOAD"):
            env.pop(name, None)
        simulation = os.path.join(self.box.root, "dial.txt")
        with open(simulation, "w") as f:
            f.write("[connection]\nname = Headless ISP\nsent = 5000\nreceived = 90000\n")
        env["VARNEL_RAS_SIMULATION"] = simulation
        log = os.path.join(self.box.profile, "Varnel", pwd.getpwuid(os.geteuid()).pw_name + ".vrd")
        monitor = self.box.start(self.varnel, env=env)
        try:
            time.sleep(7)  # the first tick, 5 s after start-up, sees the connection
            self.assertIsNone(monitor.poll(), "the monitor ended without a display")
            # No window system at all: not even Qt's offscreen platform is loaded.
            with open("/proc/%d/maps" % monitor.pid) as f:
                mapped = f.read()
            self.assertIn("libQt6Core", mapped)
            for plugin in ("/platforms/", "libqoffscreen", "libqxcb", "libqwayland"):
                self.assertNotIn(plugin, mapped)
            with open(simulation, "w") as f:
                f.write("")
            self.assertTrue(support.wait_until(lambda: os.path.exists(log), 20))
            _, records, _ = support.read_log(log)
            self.assertEqual([r["name"] for r in records], ["Headless ISP"])
            self.assertEqual(records[0]["received"], 90000)

            # A second start says so on the standard error and ends.
            second = self.box.start(self.varnel, env=env)
            self.assertEqual(second.wait(timeout=20), 0)
            self.assertIn(b"Varnel has already been started.", second.stdout.read())
            self.assertIsNone(monitor.poll())
        finally:
            monitor.kill()
            monitor.wait()
        # Nothing but the monitor's own words: no complaint of Qt's about a
        # missing runtime folder or display.
        self.assertEqual(monitor.stdout.read(), b"")

    def test_a_display_that_does_not_answer_means_running_without_windows(self):
        # What the systemd user unit meets after logout with lingering.
        free = next(n for n in range(90, 200) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        cases = [
            ("stale DISPLAY", {"DISPLAY": ":%d" % free}, "DISPLAY=:%d" % free),
            ("WAYLAND_DISPLAY without a compositor", {"WAYLAND_DISPLAY": "wayland-varnel-none"},
             "wayland-varnel-none"),
            ("xcb chosen with no server", {"QT_QPA_PLATFORM": "xcb"}, "DISPLAY is not set"),
        ]
        for title, variables, reason in cases:
            with self.subTest(title):
                env = self.box.env()
                for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "LD_PRELOAD"):
                    env.pop(name, None)
                env.update(variables)
                monitor = self.box.start(self.varnel, env=env)
                try:
                    time.sleep(2)
                    self.assertIsNone(monitor.poll(), "the monitor ended")
                    with open("/proc/%d/maps" % monitor.pid) as f:
                        self.assertNotIn("/platforms/", f.read())
                finally:
                    monitor.terminate()
                    monitor.wait()
                # The reason in one line of the monitor's own, and no word of Qt's.
                lines = monitor.stdout.read().decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("Varnel: running without windows: "), lines)
                self.assertIn(reason, lines[0])

    def test_a_planted_lock_folder_refuses_the_start(self):
        # Another user's folder, or a link, where the user's lock belongs: two
        # monitors would log every connection twice, so none starts.
        target = os.path.join(self.box.root, "elsewhere")
        os.makedirs(target)
        planted = os.path.join(self.box.root, "planted-lock")
        os.symlink(target, planted)
        env = self.box.env(VARNEL_LOCK_DIR=planted)
        for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "LD_PRELOAD"):
            env.pop(name, None)
        monitor = self.box.start(self.varnel, env=env)
        self.assertEqual(monitor.wait(timeout=20), 1)
        output = monitor.stdout.read().decode()
        self.assertEqual(output, "Varnel: Varnel cannot make sure that it runs only once, and does "
                                 "not start: %s: it is not a folder of its own\n" % planted)
        self.assertEqual(os.listdir(target), [])


if __name__ == "__main__":
    support.main()
