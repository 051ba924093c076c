"""The road of one connection on the real Linux service: as root, inside a
private network namespace, a tun device given the PPP link type stands in for
a dial-up link. Bytes written into the tun are received, bytes the kernel sends
through it are sent; closing it ends the connection."""

import fcntl
import json
import os
import pwd
import shutil
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

TUNSETIFF = 0x400454CA
TUNSETLINK = 0x400454CD
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
ARPHRD_PPP = 512
LOCAL, PEER = "10.254.0.1", "10.254.0.2"  # inside the test's own namespace only


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def udp_packet(src, dst, port, payload):
    udp = struct.pack("!HHHH", 40000, port, 8 + len(payload), 0) + payload
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 1, 0, 64, 17, 0,
                         socket.inet_aton(src), socket.inet_aton(dst))
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    return header + udp


def inner(app, profile, runtime, out):
    """Runs inside the namespace: makes the link, drives the monitor, reports."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    tun = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH22x", b"ppp0", IFF_TUN | IFF_NO_PI))
    fcntl.ioctl(tun, TUNSETLINK, ARPHRD_PPP)
    with open("/proc/sys/net/ipv6/conf/ppp0/disable_ipv6", "w") as f:
        f.write("1")
    subprocess.run(["ip", "addr", "add", LOCAL, "peer", PEER, "dev", "ppp0"], check=True)
    subprocess.run(["ip", "link", "set", "ppp0", "up"], check=True)

    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind((LOCAL, 9999))
    env = dict(os.environ, ALLUSERSPROFILE=profile, XDG_RUNTIME_DIR=runtime,
               VARNEL_LOCK_DIR=runtime,
               QT_QPA_PLATFORM="offscreen")
    env.pop("VARNEL_RAS_SIMULATION", None)
    env.pop("LD_PRELOAD", None)
    calls = os.path.join(app, "calls.txt")
    monitor = subprocess.Popen([os.path.join(app, "Varnel")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = {}
    try:
        # The monitor starts the (fake) updater when it sees the link come up.
        support.wait_until(lambda: os.path.exists(calls), 20)
        result["seen"] = os.path.exists(calls)
        for size in (100, 1000, 1400):
            os.write(tun, udp_packet(PEER, LOCAL, 9999, b"r" * size))
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for size in (300, 700):
            sender.sendto(b"s" * size, (PEER, 9))
            os.read(tun, 65536)
        time.sleep(12)  # two ticks of the hidden monitor
        result["tx"], result["rx"] = support.kernel_counters("ppp0")
        os.close(tun)
        log = os.path.join(profile, "Varnel", pwd.getpwuid(os.geteuid()).pw_name + ".vrd")
        support.wait_until(lambda: os.path.exists(log), 20)
        if os.path.exists(log):
            header, records, size = support.read_log(log)
            result["records"] = [{k: v for k, v in r.items() if k != "reserved"}
                                 for r in records]
    finally:
        monitor.kill()
        monitor.wait()
    with open(out, "w") as f:
        json.dump(result, f)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("ip") and os.path.exists("/dev/net/tun"),
                     "needs root, iproute2 and /dev/net/tun")
class RealLinkTest(unittest.TestCase):
    def test_tun_link_is_logged_with_kernel_counters(self):
        box = support.Sandbox()
        namespace = "varnel-e2e-%d" % os.getpid()
        try:
            app = box.install(["Varnel"], recording_updater=True)
            out = os.path.join(box.root, "result.json")
            subprocess.run(["ip", "netns", "add", namespace], check=True)
            subprocess.run(["ip", "netns", "exec", namespace, sys.executable,
                            os.path.abspath(__file__), "--inner", app, box.profile, box.runtime,
                            out], check=True, timeout=120)
            with open(out) as f:
                result = json.load(f)
        finally:
            subprocess.run(["ip", "netns", "delete", namespace])
            box.close()

        self.assertTrue(result["seen"], "the monitor never saw the link")
        self.assertEqual(len(result.get("records", [])), 1)
        record = result["records"][0]
        self.assertEqual(record["received"], result["rx"])
        self.assertEqual(record["sent"], result["tx"])
        self.assertGreater(record["received"], 2500)
        self.assertGreater(record["sent"], 1000)
        self.assertEqual(record["device_name"], "ppp0")


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "--inner":
        inner(*sys.argv[2:])
    else:
        support.main()
