"""A connection in progress while Varnel is updated, on the real Linux service
and the real Updater: as root, in a private network namespace, a tun given the
PPP link type comes up and carries traffic from its first second. Varnel starts
the Updater silently as it sees the link, the Updater fetches a signed manifest
offering a newer Varnel from a loopback server in the namespace, replaces the
running file, ends the old Varnel with SIGTERM (its checkpoint) and starts the
new one. The connection is logged exactly once, whole, and a second
connection after the update is logged too."""

import datetime
import fcntl
import functools
import hashlib
import http.server
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "updater"))
import signed_manifest  # noqa: E402
from test_real_link import (ARPHRD_PPP, IFF_NO_PI, IFF_TUN, LOCAL, PEER,  # noqa: E402
                            TUNSETIFF, TUNSETLINK, udp_packet)
from test_update_road import version_of, with_version  # noqa: E402


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def link_up():
    """A PPP-typed tun named ppp0, up with its addresses; returns its descriptor."""
    import struct
    tun = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH22x", b"ppp0", IFF_TUN | IFF_NO_PI))
    fcntl.ioctl(tun, TUNSETLINK, ARPHRD_PPP)
    with open("/proc/sys/net/ipv6/conf/ppp0/disable_ipv6", "w") as f:
        f.write("1")
    subprocess.run(["ip", "addr", "add", LOCAL, "peer", PEER, "dev", "ppp0"], check=True)
    subprocess.run(["ip", "link", "set", "ppp0", "up"], check=True)
    return tun


def running_from(folder, name):
    """Ids of the processes whose executable is folder/name (replaced or not)."""
    found = []
    target = os.path.join(folder, name)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % entry)
        except OSError:
            continue
        if exe.removesuffix(" (deleted)") == target:
            found.append((int(entry), exe.endswith(" (deleted)")))
    return found


def publish_newer_varnel(app, site, base, key):
    """A Varnel of version 9.0.0.0 and a signed manifest offering it."""
    with open(os.path.join(app, "Varnel"), "rb") as f:
        newer = with_version(f.read(), (9, 0, 0, 0))
    with open(os.path.join(site, "Varnel.bin"), "wb") as f:
        f.write(newer)
    manifest = f"""<?xml version="1.0"?>
<varnel>
  {signed_manifest.fresh(int(time.time()))}
  <versionsum>9.0.0.0</versionsum>
  <filecount>1</filecount>
  <product>Varnel</product>
  <plink>{base}/download</plink>
  <runafter></runafter>
  <runafterpath></runafterpath>
  <fileinfo>
    <f0>
      <name>Varnel</name>
      <path>$Varnel</path>
      <link>{base}/Varnel.bin</link>
      <version>9.0.0.0</version>
      <size>{len(newer)}</size>
      <sha256>{hashlib.sha256(newer).hexdigest()}</sha256>
    </f0>
  </fileinfo>
</varnel>
""".encode()
    os.makedirs(os.path.join(site, "updates"))
    signed_manifest.publish(os.path.join(site, "updates"), "varnel.xml", manifest, key)
    return hashlib.sha256(newer).hexdigest()


def inner(app, site, profile, runtime, home, key, out):
    """Runs inside the namespace: serves the update, makes the links, reports."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    handler = functools.partial(QuietHandler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    newer_digest = publish_newer_varnel(app, site, base, key)

    env = dict(os.environ, ALLUSERSPROFILE=profile, XDG_RUNTIME_DIR=runtime,
               VARNEL_LOCK_DIR=runtime, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".state"), QT_QPA_PLATFORM="offscreen",
               VARNEL_UPDATE_URL=base + "/updates/varnel.xml")
    for name in ("VARNEL_RAS_SIMULATION", "LD_PRELOAD", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    log = os.path.join(profile, "Varnel", pwd.getpwuid(os.geteuid()).pw_name + ".vrd")
    checkpoint = log + ".live"

    def traffic(tun, rounds):
        for _ in range(rounds):
            os.write(tun, udp_packet(PEER, LOCAL, 9, b"r" * 1000))

    def records():
        if not os.path.exists(log):
            return []
        return [{k: v for k, v in r.items() if k != "reserved"}
                for r in support.read_log(log)[1]]

    result = {}
    tun = link_up()
    up_at = time.monotonic()
    up_wall = support.days(datetime.datetime.now())
    first = subprocess.Popen([os.path.join(app, "Varnel")], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        traffic(tun, 20)  # the connection's first second, before any tick
        # The update runs while the link carries traffic: the old Varnel's file
        # is replaced, it ends, and a new Varnel runs from the new file.
        deadline = time.monotonic() + 90
        replaced = False
        while time.monotonic() < deadline:
            traffic(tun, 2)
            now_running = [pid for pid, deleted in running_from(app, "Varnel")
                           if pid != first.pid and not deleted]
            if first.poll() is not None and now_running:
                replaced = True
                break
            time.sleep(0.2)
        result["replaced"] = replaced
        result["old_rc"] = first.poll()
        result["version"] = version_of(os.path.join(app, "Varnel"))
        with open(os.path.join(app, "Varnel"), "rb") as f:
            result["installed_is_new"] = hashlib.sha256(f.read()).hexdigest() == newer_digest
        result["logged_during_update"] = len(records())
        traffic(tun, 30)
        time.sleep(7)  # a tick of the new monitor
        traffic(tun, 10)
        time.sleep(6)  # the monitor samples every 5 s; it counts up to its last sample
        result["tx"], result["rx"] = support.kernel_counters("ppp0")
        result["up_ms"] = int((time.monotonic() - up_at) * 1000)
        result["up_wall"] = up_wall
        os.close(tun)
        support.wait_until(lambda: records(), 20)
        time.sleep(6)  # a further tick would show a second record
        result["records_after_first"] = records()
        result["checkpoint_left"] = os.path.exists(checkpoint)

        # Monitoring goes on: a second connection, after the update.
        tun = link_up()
        second_at = time.monotonic()
        traffic(tun, 15)
        time.sleep(7)
        traffic(tun, 5)
        time.sleep(6)
        result["second_tx"], result["second_rx"] = support.kernel_counters("ppp0")
        result["second_ms"] = int((time.monotonic() - second_at) * 1000)
        os.close(tun)
        tun = None
        support.wait_until(lambda: len(records()) >= 2, 20)
        time.sleep(6)
        result["records"] = records()
    finally:
        if tun is not None:
            os.close(tun)
        if first.poll() is None:
            first.kill()
        first.wait()
        # The programs the update started are ours to end: the new Varnel and
        # the silent Updater's window, which stays until it is closed.
        for program in ("Varnel", "Updater"):
            for pid, _ in running_from(app, program):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        server.shutdown()
    with open(out, "w") as f:
        json.dump(result, f)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("ip") and os.path.exists("/dev/net/tun"),
                     "needs root, iproute2 and /dev/net/tun")
class UpdateDuringConnectionTest(unittest.TestCase):
    def test_connection_up_across_an_update_is_logged_once_whole(self):
        key = os.path.join(support.ARGS["build"], "update-test-key", "update-key.pem")
        if not os.path.exists(key):
            self.skipTest("the Updater was built with a release key or none")
        box = support.Sandbox()
        namespace = "varnel-e2e-update-%d" % os.getpid()
        try:
            app = box.install(["Varnel", "Updater"])
            site = os.path.join(box.root, "site")
            os.makedirs(site)
            out = os.path.join(box.root, "result.json")
            subprocess.run(["ip", "netns", "add", namespace], check=True)
            subprocess.run(["ip", "netns", "exec", namespace, sys.executable,
                            os.path.abspath(__file__), "--inner", app, site, box.profile,
                            box.runtime, box.home, key, out], check=True, timeout=300)
            with open(out) as f:
                result = json.load(f)
        finally:
            subprocess.run(["ip", "netns", "delete", namespace])
            box.close()

        self.assertTrue(result["replaced"], result)
        self.assertEqual(result["old_rc"], 0, "the old Varnel ended on SIGTERM, cleanly")
        self.assertEqual(result["version"], "9.0.0.0")
        self.assertTrue(result["installed_is_new"])
        self.assertEqual(result["logged_during_update"], 0, "nothing is logged while the link is up")

        first = result["records_after_first"]
        self.assertEqual(len(first), 1, first)
        record = first[0]
        self.assertEqual(record["device_name"], "ppp0")
        # Every byte the kernel counted, from the first second on, across both runs.
        self.assertEqual(record["received"], result["rx"])
        self.assertEqual(record["sent"], result["tx"])
        # The whole time the link was up (ticks are 5 s apart), counted from
        # when the first Varnel saw it, not from the restart.
        self.assertGreater(record["duration"], result["up_ms"] - 6000)
        self.assertLessEqual(record["duration"], result["up_ms"] + 1000)
        self.assertLess(abs(record["start"] - result["up_wall"]) * 86400, 8)
        self.assertFalse(result["checkpoint_left"])

        records = result["records"]
        self.assertEqual(len(records), 2, records)
        self.assertEqual(records[0], record, "the first record stays as it was")
        second = records[1]
        self.assertEqual(second["received"], result["second_rx"])
        self.assertEqual(second["sent"], result["second_tx"])
        self.assertGreater(second["duration"], result["second_ms"] - 6000)
        self.assertLessEqual(second["duration"], result["second_ms"] + 1000)


if __name__ == "__main__":
    if len(sys.argv) == 9 and sys.argv[1] == "--inner":
        inner(*sys.argv[2:])
    else:
        support.main()
