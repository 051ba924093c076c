"""A connection in progress across an end of the monitor, on the real Linux
service: as root, in a private network namespace, a tun given the PPP link type
carries traffic while Varnel is ended by SIGTERM or kill -9 and started again
with the link still up. Exactly one record follows when the link goes down,
with all the kernel's bytes and the whole time the link was up."""

import datetime
import fcntl
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402
from test_real_link import (ARPHRD_PPP, IFF_NO_PI, IFF_TUN, LOCAL, PEER,  # noqa: E402
                            TUNSETIFF, TUNSETLINK, udp_packet)


def inner(app, profile, runtime, ending, out):
    """Runs inside the namespace: makes the link, drives the monitor, reports."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    tun = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tun, TUNSETIFF, struct_ifreq(b"ppp0"))
    fcntl.ioctl(tun, TUNSETLINK, ARPHRD_PPP)
    with open("/proc/sys/net/ipv6/conf/ppp0/disable_ipv6", "w") as f:
        f.write("1")
    subprocess.run(["ip", "addr", "add", LOCAL, "peer", PEER, "dev", "ppp0"], check=True)
    subprocess.run(["ip", "link", "set", "ppp0", "up"], check=True)
    up_at = time.monotonic()
    up_wall = support.days(datetime.datetime.now())
    env = dict(os.environ, ALLUSERSPROFILE=profile, XDG_RUNTIME_DIR=runtime,
               VARNEL_LOCK_DIR=runtime, QT_QPA_PLATFORM="offscreen")
    env.pop("VARNEL_RAS_SIMULATION", None)
    env.pop("LD_PRELOAD", None)
    log = os.path.join(profile, "Varnel", pwd.getpwuid(os.geteuid()).pw_name + ".vrd")
    checkpoint = log + ".live"

    def start():
        return subprocess.Popen([os.path.join(app, "Varnel")], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def traffic(rounds):
        for _ in range(rounds):
            os.write(tun, udp_packet(PEER, LOCAL, 9, b"r" * 1000))

    result = {}
    monitor = start()
    try:
        traffic(20)  # right after the link came up
        result["checkpointed"] = support.wait_until(lambda: os.path.exists(checkpoint), 20)
        traffic(30)
        time.sleep(6)
        monitor.send_signal(signal.SIGTERM if ending == "term" else signal.SIGKILL)
        result["rc"] = monitor.wait(timeout=20)
        traffic(40)  # while no monitor runs
        result["logged_between"] = os.path.exists(log)
        monitor = start()
        time.sleep(7)
        traffic(10)
        time.sleep(6)
        result["tx"], result["rx"] = support.kernel_counters("ppp0")
        result["up_ms"] = int((time.monotonic() - up_at) * 1000)
        result["up_wall"] = up_wall
        os.close(tun)
        support.wait_until(lambda: os.path.exists(log), 20)
        time.sleep(6)  # a further tick would show a second record
        if os.path.exists(log):
            header, records, size = support.read_log(log)
            result["records"] = [{k: v for k, v in r.items() if k != "reserved"}
                                 for r in records]
        result["checkpoint_left"] = os.path.exists(checkpoint)
    finally:
        monitor.kill()
        monitor.wait()
    with open(out, "w") as f:
        json.dump(result, f)


def struct_ifreq(name):
    import struct
    return struct.pack("16sH22x", name, IFF_TUN | IFF_NO_PI)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("ip") and os.path.exists("/dev/net/tun"),
                     "needs root, iproute2 and /dev/net/tun")
class RealLinkCheckpointTest(unittest.TestCase):
    def run_ending(self, ending):
        box = support.Sandbox()
        namespace = "varnel-e2e-ckpt-%d" % os.getpid()
        try:
            app = box.install(["Varnel"])
            out = os.path.join(box.root, "result.json")
            subprocess.run(["ip", "netns", "add", namespace], check=True)
            subprocess.run(["ip", "netns", "exec", namespace, sys.executable,
                            os.path.abspath(__file__), "--inner", app, box.profile, box.runtime,
                            ending, out], check=True, timeout=180)
            with open(out) as f:
                return json.load(f)
        finally:
            subprocess.run(["ip", "netns", "delete", namespace])
            box.close()

    def check(self, result):
        self.assertTrue(result["checkpointed"])
        self.assertFalse(result["logged_between"], "nothing is logged while the link is up")
        records = result.get("records", [])
        self.assertEqual(len(records), 1, records)
        record = records[0]
        self.assertEqual(record["received"], result["rx"])
        self.assertEqual(record["sent"], result["tx"])
        self.assertEqual(record["device_name"], "ppp0")
        # Timed from the link's address, across both runs; ticks are 5 s apart.
        self.assertGreater(record["duration"], result["up_ms"] - 6000)
        self.assertLessEqual(record["duration"], result["up_ms"] + 1000)
        # Started when the first run saw the link come up, not at the restart.
        self.assertLess(abs(record["start"] - result["up_wall"]) * 86400, 8)
        self.assertFalse(result["checkpoint_left"])

    def test_sigterm_while_the_link_carries_traffic(self):
        result = self.run_ending("term")
        self.assertEqual(result["rc"], 0)
        self.check(result)

    def test_kill_while_the_link_carries_traffic(self):
        self.check(self.run_ending("kill"))


if __name__ == "__main__":
    if len(sys.argv) == 7 and sys.argv[1] == "--inner":
        inner(*sys.argv[2:])
    else:
        support.main()
