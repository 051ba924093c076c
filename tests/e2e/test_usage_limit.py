"""The real Varnel with a usage limit, its warnings going to a stand-in of the
desktop's notification service on a private session bus. Without a
notification area (offscreen) the monitor speaks to the service itself: 80 %
and 100 % are announced once each, and a restart within the month stays
quiet."""

import os
import subprocess
import time
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

SKIP = 77


class NotificationStandIn:
    """The stand-in of the desktop's notification service on a bus of its own."""

    def __init__(self, root):
        self.bus = support.PrivateBus(root)
        self.address = self.bus.address
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        env.pop("LD_PRELOAD", None)
        try:
            self.server = subprocess.Popen(
                [os.path.join(support.ARGS["bin"], "varnel_notification_stand_in")],
                env=env, stdout=subprocess.PIPE, text=True)
        except OSError:
            self.bus.close()
            raise
        if self.server.stdout.readline().strip() != "ready":
            self.close()
            raise RuntimeError("the notification stand-in did not start")
        self.lines = []
        os.set_blocking(self.server.stdout.fileno(), False)

    def notices(self):
        while True:
            line = self.server.stdout.readline()
            if not line:
                return self.lines
            self.lines.append(line.rstrip("\n").split("\t")[1:])

    def close(self):
        self.server.terminate()
        self.server.wait(timeout=10)
        self.server.stdout.close()
        self.bus.close()


class UsageLimitTest(unittest.TestCase):
    def setUp(self):
        self.box = support.Sandbox()
        try:
            self.bus = NotificationStandIn(self.box.root)
        except (OSError, RuntimeError) as error:
            self.box.close()
            raise unittest.SkipTest(str(error))
        self.varnel = os.path.join(support.ARGS["bin"], "Varnel")
        self.settings = os.path.join(self.box.config, "Brevane", "Varnel.conf")
        os.makedirs(os.path.dirname(self.settings))
        with open(self.settings, "w") as f:
            # No updater starts: it would look for its server.
            f.write("[General]\nautoupdate=0\nlimitbytes=100000\n")
        self.simulation = os.path.join(self.box.root, "dial.txt")

    def tearDown(self):
        self.bus.close()
        self.box.close()

    def dial(self, received):
        with open(self.simulation + ".new", "w") as f:
            f.write("[connection]\nname = Mobile\nsent = 0\nreceived = %d\n" % received)
        os.replace(self.simulation + ".new", self.simulation)

    def start(self):
        return self.box.start(self.varnel, env=self.box.env(
            DBUS_SESSION_BUS_ADDRESS=self.bus.address, VARNEL_RAS_SIMULATION=self.simulation))

    def stop(self, monitor):
        monitor.kill()
        monitor.wait()

    def run_two_ticks(self):
        monitor = self.start()
        try:
            time.sleep(12)  # the first tick comes 5 s after start-up
            self.assertIsNone(monitor.poll())
        finally:
            self.stop(monitor)

    def test_eighty_and_hundred_percent_once_each(self):
        self.dial(85000)
        monitor = self.start()
        try:
            # The first tick comes 5 s after start-up.
            self.assertTrue(support.wait_until(lambda: len(self.bus.notices()) >= 1, 30))
            self.dial(100000)
            self.assertTrue(support.wait_until(lambda: len(self.bus.notices()) >= 2, 30))
        finally:
            self.stop(monitor)
        self.assertEqual(self.bus.notices(), [
            ["Varnel", "80% of the usage limit used", "This month: 83.01KB of 97.66KB (85%)."],
            ["Varnel", "Usage limit reached", "This month: 97.66KB of 97.66KB (100%)."],
        ])
        with open(self.settings) as f:
            self.assertIn("limitwarnedpercent=100", f.read())

        # A restart in the same month, the connection still up, says nothing.
        self.run_two_ticks()
        self.assertEqual(len(self.bus.notices()), 2)

    def test_without_any_display_the_warning_goes_to_the_standard_error(self):
        self.dial(85000)
        env = self.box.env(DBUS_SESSION_BUS_ADDRESS=self.bus.address,
                           VARNEL_RAS_SIMULATION=self.simulation)
        for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "LD_PRELOAD"):
            env.pop(name, None)
        monitor = self.box.start(self.varnel, env=env)
        try:
            self.assertTrue(support.wait_until(
                lambda: "limitwarnedpercent=80" in open(self.settings).read(), 30))
        finally:
            self.stop(monitor)
        self.assertIn(b"Varnel: 80% of the usage limit used: This month: 83.01KB of 97.66KB (85%).",
                      monitor.stdout.read())
        self.assertEqual(self.bus.notices(), [])

    def test_no_limit_no_notification(self):
        with open(self.settings, "w") as f:
            f.write("[General]\nautoupdate=0\n")
        self.dial(4000000000)
        self.run_two_ticks()
        self.assertEqual(self.bus.notices(), [])


if __name__ == "__main__":
    support.main()
