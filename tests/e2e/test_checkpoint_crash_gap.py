"""A kill -9 at the worst moment: right after a record was written and before
the checkpoint of the connections in progress was brought up to date. strace
injects SIGKILL into the monitor's own call that would update the checkpoint
(its removal after a connection's last record, its rewrite after a part of a
connection past 4 GiB). The next start must log nothing twice: the log then
holds each byte once."""

import os
import pwd
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402


@unittest.skipUnless(shutil.which("strace"), "needs strace")
class CheckpointCrashGapTest(unittest.TestCase):
    def setUp(self):
        self.box = support.Sandbox()
        settings = os.path.join(self.box.config, "Brevane", "Varnel.conf")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as f:
            f.write("[General]\nautoupdate=0\n")
        self.simulation = os.path.join(self.box.root, "dial.txt")
        self.log = os.path.join(self.box.profile, "Varnel",
                                pwd.getpwuid(os.geteuid()).pw_name + ".vrd")
        self.checkpoint = self.log + ".live"

    def tearDown(self):
        self.box.close()

    def dial(self, received):
        with open(self.simulation + ".new", "w") as f:
            if received is not None:
                f.write("[connection]\nname = Mobile\nsent = 10\nreceived = %d\n" % received)
        os.replace(self.simulation + ".new", self.simulation)

    def start(self, strace=()):
        env = self.box.env(VARNEL_RAS_SIMULATION=self.simulation)
        env.pop("LD_PRELOAD", None)
        return self.box.start(os.path.join(support.ARGS["bin"], "Varnel"), env=env) \
            if not strace else self.box.start(
                "strace", ["-f", "-qq", "-o", "/dev/null", *strace,
                           os.path.join(support.ARGS["bin"], "Varnel")], env=env)

    def records(self):
        if not os.path.exists(self.log):
            return []
        return support.read_log(self.log)[1]

    def test_killed_after_a_connections_last_record(self):
        self.dial(5000)
        monitor = self.start(["-P", self.checkpoint, "-e", "trace=unlink,unlinkat",
                              "-e", "inject=unlink,unlinkat:signal=KILL"])
        self.assertTrue(support.wait_until(lambda: os.path.exists(self.checkpoint), 20))
        self.dial(None)
        monitor.wait(timeout=20)
        self.assertEqual(len(self.records()), 1)
        self.assertTrue(os.path.exists(self.checkpoint), "killed before its removal")

        again = self.start()
        time.sleep(12)  # two ticks
        again.kill()
        again.wait()
        records = self.records()
        self.assertEqual([r["received"] for r in records], [5000], records)
        self.assertFalse(os.path.exists(self.checkpoint))

    def test_killed_after_a_part_of_a_connection_past_four_gibibytes(self):
        self.dial(1000)
        temporary = self.checkpoint + ".new"
        monitor = self.start(["-P", temporary, "-e", "trace=openat",
                              "-e", "inject=openat:signal=KILL:when=2"])
        self.assertTrue(support.wait_until(lambda: os.path.exists(self.checkpoint), 20))
        self.dial(5000000000)
        monitor.wait(timeout=20)
        parts = self.records()
        self.assertGreaterEqual(len(parts), 1, "the parts a record cannot hold are written")

        again = self.start()
        self.dial(5200000000)
        time.sleep(12)  # two ticks, the connection still up
        self.dial(None)
        self.assertTrue(support.wait_until(lambda: len(self.records()) > len(parts), 20))
        time.sleep(6)
        again.kill()
        again.wait()
        records = self.records()
        print("records after the kill: %s" % [r["received"] for r in records])
        self.assertEqual(sum(r["received"] for r in records), 5200000000, records)
        self.assertEqual(sum(r["sent"] for r in records), 10, records)
        self.assertFalse(os.path.exists(self.checkpoint))


if __name__ == "__main__":
    support.main()
