"""A wall-clock step while a dial-up link is up (an NTP step right after
link-up on a machine without a clock battery, a user setting the time): the
real monitor, under libfaketime with only the wall clock stepped, logs each
link with the time it was up. As root, in private network, mount and process
namespaces: a tun given the PPP link type stands in for the link, with a
pppd-named process and its pid file in the namespace's own /run. Needs the
Debian package faketime."""

import fcntl
import json
import os
import pwd
import shutil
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
LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def ppp_link(name, local, peer):
    tun = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH22x", name.encode(), IFF_TUN | IFF_NO_PI))
    fcntl.ioctl(tun, TUNSETLINK, ARPHRD_PPP)
    with open("/proc/sys/net/ipv6/conf/%s/disable_ipv6" % name, "w") as f:
        f.write("1")
    subprocess.run(["ip", "addr", "add", local, "peer", peer, "dev", name], check=True)
    subprocess.run(["ip", "link", "set", name, "up"], check=True)
    return tun


def inner(app, work, out):
    """Runs as process 1 of the namespaces: two links, one clock step each."""
    result = {"held": []}
    work = os.path.join(work, "namespace")
    os.makedirs(work)
    subprocess.run(["mount", "-t", "sysfs", "sysfs", "/sys"], check=True)
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run"], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # A process named pppd, as pppd's run files name it.
    pppd_program = os.path.join(work, "pppd")
    shutil.copy("/bin/sleep", pppd_program)
    step_file = os.path.join(work, "faketime")
    with open(step_file, "w") as f:
        f.write("+0\n")
    profile = os.path.join(work, "profile")
    runtime = os.path.join(work, "runtime")
    os.makedirs(profile)
    os.makedirs(runtime, mode=0o700)
    # Only the wall clock is stepped, as NTP does; file times stay the kernel's.
    env = dict(os.environ, ALLUSERSPROFILE=profile, XDG_RUNTIME_DIR=runtime,
               VARNEL_LOCK_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
               QT_QPA_PLATFORM="offscreen", LD_PRELOAD=LIBFAKETIME,
               FAKETIME_TIMESTAMP_FILE=step_file, FAKETIME_NO_CACHE="1",
               DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")
    env.pop("VARNEL_RAS_SIMULATION", None)
    monitor_output = open(os.path.join(work, "Varnel.out"), "wb")
    monitor = subprocess.Popen([os.path.join(app, "Varnel")], env=env,
                               stdout=monitor_output, stderr=subprocess.STDOUT)
    pppds = []
    try:
        time.sleep(3)  # running, with no link yet
        for unit, step in ((0, "+1h"), (1, "-10m")):
            name = "ppp%d" % unit
            tun = ppp_link(name, "10.254.%d.1" % unit, "10.254.%d.2" % unit)
            up = time.monotonic()
            pppd = subprocess.Popen([pppd_program, "1000"])
            pppds.append(pppd)
            with open("/run/%s.pid" % name, "w") as f:
                f.write("%d\n" % pppd.pid)
            time.sleep(0.5)
            with open(step_file, "w") as f:
                f.write(step + "\n")
            time.sleep(12)  # two ticks at least under the stepped clock
            os.close(tun)
            result["held"].append(time.monotonic() - up)
            time.sleep(6)  # the tick that sees it gone
            # pppd ends with its link and takes its pid file with it.
            pppd.kill()
            pppd.wait()
            os.remove("/run/%s.pid" % name)
        log = os.path.join(profile, "Varnel", pwd.getpwuid(os.geteuid()).pw_name + ".vrd")
        if os.path.exists(log):
            _, records, _ = support.read_log(log)
            result["records"] = [{k: v for k, v in r.items() if k != "reserved"}
                                 for r in records]
    except Exception as error:  # reported to the outer test
        result["error"] = repr(error)
    finally:
        monitor.kill()
        monitor.wait()
        monitor_output.close()
        with open(os.path.join(work, "Varnel.out"), errors="replace") as f:
            result["monitor"] = f.read()[-3000:]
        calls = os.path.join(app, "calls.txt")
        if os.path.exists(calls):
            with open(calls) as f:
                result["updater_calls"] = f.read()
        for pppd in pppds:
            pppd.kill()
            pppd.wait()
    with open(out, "w") as f:
        json.dump(result, f)


@unittest.skipUnless(os.geteuid() == 0, "needs root")
class ClockStepTest(unittest.TestCase):
    def test_a_wall_clock_step_never_changes_a_links_duration(self):
        missing = [t for t in ("ip", "unshare") if not shutil.which(t)] + \
            [p for p in (LIBFAKETIME, "/dev/net/tun") if not os.path.exists(p)]
        if missing:
            self.skipTest("not installed: " + ", ".join(missing))
        box = support.Sandbox()
        try:
            app = box.install(["Varnel"], recording_updater=True)
            out = os.path.join(box.root, "result.json")
            subprocess.run(["unshare", "--net", "--mount", "--propagation", "private", "--pid",
                            "--fork", "--mount-proc", sys.executable, os.path.abspath(__file__),
                            "--inner", app, box.root, out, "--source", support.ARGS["source"]],
                           check=True, timeout=180)
            with open(out) as f:
                result = json.load(f)
        finally:
            box.close()

        context = json.dumps(result, indent=1)
        self.assertNotIn("error", result, context)
        records = result.get("records", [])
        self.assertEqual(len(records), 2, context)
        for record, held, step in zip(records, result["held"], ("+1 h", "-10 min")):
            print("wall clock stepped %s after link-up: %s up %.1f s, logged %d ms"
                  % (step, record["name"], held, record["duration"]))
            # Its time up to the last tick before it went (ticks are 5 s apart).
            self.assertGreaterEqual(record["duration"], 1000 * held - 5500, context)
            self.assertLessEqual(record["duration"], 1000 * held + 500, context)


if __name__ == "__main__":
    if len(sys.argv) >= 5 and sys.argv[1] == "--inner":
        support.ARGS["source"] = sys.argv[6] if len(sys.argv) > 6 else ""
        inner(*sys.argv[2:5])
    else:
        support.main()
