"""Two connections at once on the real Linux service: a VPN's tun over a
dial-up link. As root, in private network, mount and process namespaces, a tun
given the PPP link type stands in for the dial-up link, with a pppd-named
process and its pid file in the namespace's own /run; a second tun, matched by
the tunnel patterns, is the VPN. The VPN carries traffic from its first
second, goes down first, then the dial-up link: two records, each with exactly
its own link's bytes as the kernel counted them. A pppd that died and was not
reaped, its pid file still naming the link, is listed ahead of the live one and
must not stand in for it; and the monitor may be killed while both are up."""

import fcntl
import json
import os
import signal
import pwd
import shutil
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402
from test_real_link import ARPHRD_PPP, IFF_NO_PI, IFF_TUN, TUNSETIFF, TUNSETLINK, udp_packet  # noqa: E402,E501


def make_link(name, local, peer, ppp):
    tun = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH22x", name.encode(), IFF_TUN | IFF_NO_PI))
    if ppp:
        fcntl.ioctl(tun, TUNSETLINK, ARPHRD_PPP)
    with open("/proc/sys/net/ipv6/conf/%s/disable_ipv6" % name, "w") as f:
        f.write("1")
    subprocess.run(["ip", "addr", "add", local, "peer", peer, "dev", name], check=True)
    subprocess.run(["ip", "link", "set", name, "up"], check=True)
    return tun


def traffic(tun, local, peer, rounds, size):
    for _ in range(rounds):
        os.write(tun, udp_packet(peer, local, 9, b"x" * size))


def fake_pppd(folder, *arguments):
    """A process whose comm reads pppd and whose command line is pppd's."""
    program = os.path.join(folder, "pppd")
    if not os.path.exists(program):
        with open(program, "w") as f:
            f.write("#!/bin/sh\nwhile :; do sleep 1; done\n")
        os.chmod(program, 0o755)
    return subprocess.Popen([program, *arguments])


def inner(app, work, ending, out):
    """Runs as process 1 of the namespaces."""
    result = {}
    work = os.path.join(work, "namespace")
    os.makedirs(work)
    subprocess.run(["mount", "-t", "sysfs", "sysfs", "/sys"], check=True)
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run"], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    profile = os.path.join(work, "profile")
    runtime = os.path.join(work, "runtime")
    config = os.path.join(work, "config")
    os.makedirs(profile)
    os.makedirs(runtime, mode=0o700)
    os.makedirs(os.path.join(config, "Brevane"))
    with open(os.path.join(config, "Brevane", "Varnel.conf"), "w") as f:
        f.write("[General]\nautoupdate=0\ntunnellinks=tun*\n")
    env = dict(os.environ, ALLUSERSPROFILE=profile, XDG_RUNTIME_DIR=runtime,
               VARNEL_LOCK_DIR=runtime, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="offscreen")
    env.pop("VARNEL_RAS_SIMULATION", None)
    env.pop("LD_PRELOAD", None)
    output = open(os.path.join(work, "Varnel.out"), "wb")

    def start():
        return subprocess.Popen([os.path.join(app, "Varnel")], env=env,
                                stdout=output, stderr=subprocess.STDOUT)
    monitor = start()
    pppd = None
    # Ended by a kill and never reaped: its comm still reads pppd.
    dead = fake_pppd(work, "call", "old")
    with open("/run/ppp-old.pid", "w") as f:
        f.write("%d\nppp0\n" % dead.pid)
    dead.kill()
    ppp_addr, vpn_addr = ("10.254.0.1", "10.254.0.2"), ("10.254.9.1", "10.254.9.2")
    try:
        time.sleep(2)  # running, with no link yet
        ppp = make_link("ppp0", *ppp_addr, ppp=True)
        pppd = fake_pppd(work, "call", "isp")
        with open("/run/ppp0.pid", "w") as f:
            f.write("%d\n" % pppd.pid)
        traffic(ppp, *ppp_addr, 10, 500)
        time.sleep(6)
        # The VPN comes up and everything queued goes out at once, before
        # the monitor's next tick; its packets also cross the dial-up link.
        vpn = make_link("tun0", *vpn_addr, ppp=False)
        traffic(vpn, *vpn_addr, 40, 1000)
        traffic(ppp, *ppp_addr, 40, 1100)
        time.sleep(6)
        if ending == "kill":
            monitor.send_signal(signal.SIGKILL)
            monitor.wait()
            traffic(vpn, *vpn_addr, 5, 600)  # while no monitor runs
            monitor = start()
        traffic(vpn, *vpn_addr, 10, 700)
        traffic(ppp, *ppp_addr, 10, 800)
        time.sleep(11)  # two ticks see the final counters
        result["vpn"] = support.kernel_counters("tun0")
        os.close(vpn)
        time.sleep(6)
        traffic(ppp, *ppp_addr, 5, 300)
        time.sleep(11)
        result["ppp"] = support.kernel_counters("ppp0")
        os.close(ppp)
        time.sleep(6)
        pppd.kill()
        pppd.wait()
        os.remove("/run/ppp0.pid")
        log = os.path.join(profile, "Varnel", pwd.getpwuid(os.geteuid()).pw_name + ".vrd")
        support.wait_until(lambda: os.path.exists(log), 10)
        time.sleep(6)  # a further tick would show a further record
        if os.path.exists(log):
            _, records, _ = support.read_log(log)
            result["records"] = [{k: v for k, v in r.items() if k != "reserved"}
                                 for r in records]
        result["checkpoint_left"] = os.path.exists(log + ".live")
    except Exception as error:  # reported to the outer test
        result["error"] = repr(error)
    finally:
        monitor.kill()
        monitor.wait()
        output.close()
        with open(os.path.join(work, "Varnel.out"), errors="replace") as f:
            result["monitor"] = f.read()[-3000:]
        for process in (pppd, dead):
            if process:
                process.kill()
                process.wait()
    with open(out, "w") as f:
        json.dump(result, f)


@unittest.skipUnless(os.geteuid() == 0, "needs root")
class ConcurrentLinksTest(unittest.TestCase):
    def run_links(self, ending):
        missing = [t for t in ("ip", "unshare") if not shutil.which(t)] + \
            [p for p in ("/dev/net/tun",) if not os.path.exists(p)]
        if missing:
            self.skipTest("not installed: " + ", ".join(missing))
        box = support.Sandbox()
        try:
            app = box.install(["Varnel"])
            out = os.path.join(box.root, "result.json")
            subprocess.run(["unshare", "--net", "--mount", "--propagation", "private", "--pid",
                            "--fork", "--mount-proc", sys.executable, os.path.abspath(__file__),
                            "--inner", app, box.root, ending, out], check=True, timeout=180)
            with open(out) as f:
                result = json.load(f)
        finally:
            box.close()

        context = json.dumps(result, indent=1)
        self.assertNotIn("error", result, context)
        records = result.get("records", [])
        self.assertEqual([(r["name"], r["device_name"]) for r in records],
                         [("tun0", "tun0"), ("isp", "ppp0")], context)
        for record, link in zip(records, ("vpn", "ppp")):
            sent, received = result[link]
            print("%s: logged %d B received, %d B sent, %d ms; kernel %d B, %d B"
                  % (record["device_name"], record["received"], record["sent"],
                     record["duration"], received, sent))
            self.assertEqual(record["received"], received, context)
            self.assertEqual(record["sent"], sent, context)
        self.assertGreater(records[0]["received"], 40 * 1000, context)
        # The dial-up link's record is the whole link, from before the VPN to its end.
        self.assertGreater(records[1]["duration"], records[0]["duration"] + 10000, context)
        self.assertFalse(result["checkpoint_left"], context)

    def test_a_vpn_over_a_dial_up_link_gives_two_records_of_their_own_bytes(self):
        self.run_links("none")

    def test_the_same_with_the_monitor_killed_while_both_are_up(self):
        self.run_links("kill")


if __name__ == "__main__":
    if len(sys.argv) >= 6 and sys.argv[1] == "--inner":
        inner(*sys.argv[2:6])
    else:
        support.main()
