"""A connection across a billing month's start, on the real monitor under
libfaketime: up at 23:59:45 on 31 December with a 1 MB limit, it carries 6 MB
in January. The monitor is ended by SIGTERM in the last seconds of December and
started again in January. The warning comes in January; the log holds the
December part and the January part, each with the bytes of its month. Needs
the Debian package faketime."""

import os
import pwd
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


@unittest.skipUnless(os.path.exists(LIBFAKETIME), "needs libfaketime")
class BillingMonthTest(unittest.TestCase):
    def setUp(self):
        self.box = support.Sandbox()
        settings = os.path.join(self.box.config, "Brevane", "Varnel.conf")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as f:
            f.write("[General]\nautoupdate=0\nlimitbytes=1000000\n")
        self.settings = settings
        self.simulation = os.path.join(self.box.root, "dial.txt")
        self.clock = os.path.join(self.box.root, "faketime")
        self.log = os.path.join(self.box.profile, "Varnel",
                                pwd.getpwuid(os.geteuid()).pw_name + ".vrd")

    def tearDown(self):
        self.box.close()

    def read_settings(self):
        with open(self.settings) as f:
            return f.read()

    def dial(self, received):
        with open(self.simulation + ".new", "w") as f:
            if received is not None:
                f.write("[connection]\nname = Always on\nreceived = %d\n" % received)
        os.replace(self.simulation + ".new", self.simulation)

    def start(self, moment):
        """The monitor without a display, its wall clock starting at `moment`
        (UTC); its warnings come out on its standard output."""
        with open(self.clock, "w") as f:
            f.write("@%s\n" % moment)
        env = self.box.env(VARNEL_RAS_SIMULATION=self.simulation, TZ="UTC",
                           LD_PRELOAD=LIBFAKETIME, FAKETIME_TIMESTAMP_FILE=self.clock,
                           DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")
        for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        return self.box.start(os.path.join(support.ARGS["bin"], "Varnel"), env=env)

    def test_six_megabytes_in_the_new_month_warn_in_the_new_month(self):
        self.dial(200000)  # from the first second on
        december = self.start("2024-12-31 23:59:42")
        time.sleep(8)  # the first tick, at 23:59:47, sees it come up
        december.send_signal(signal.SIGTERM)
        self.assertEqual(december.wait(timeout=20), 0)
        december_output = december.stdout.read()
        self.assertFalse(os.path.exists(self.log), "nothing is logged while it is up")

        january = self.start("2025-01-01 00:00:03")
        self.dial(6200000)
        self.assertTrue(support.wait_until(
            lambda: "limitwarnedpercent=100" in self.read_settings(), 20))
        self.dial(None)
        self.assertTrue(support.wait_until(lambda: os.path.exists(self.log) and
                                           len(support.read_log(self.log)[1]) >= 2, 20))
        time.sleep(6)  # a further tick would show a further record
        january.kill()
        january.wait()
        january_output = january.stdout.read()

        self.assertNotIn(b"usage limit", december_output.lower())
        self.assertIn(b"Usage limit reached", january_output)
        self.assertIn("limitwarnedmonth=2025-01-01", self.read_settings())
        _, records, _ = support.read_log(self.log)
        self.assertEqual([r["received"] for r in records], [200000, 6000000], records)
        start_december = support.days(support.datetime.datetime(2024, 12, 31, 23, 59, 42))
        start_january = support.days(support.datetime.datetime(2025, 1, 1))
        self.assertLess(abs(records[0]["start"] - start_december) * 86400, 8, records)
        # The next part starts where the first ends, at the month's first millisecond.
        self.assertGreaterEqual(records[1]["start"], start_january, records)
        self.assertLessEqual((records[1]["start"] - start_january) * 86400000, 1.001, records)
        print("December part %d B from %.0f s before midnight, January part %d B"
              % (records[0]["received"], (start_january - records[0]["start"]) * 86400,
                 records[1]["received"]))


if __name__ == "__main__":
    support.main()
