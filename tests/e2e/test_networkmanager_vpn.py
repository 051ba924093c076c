"""A real NetworkManager with its OpenVPN plugin, confined to private network,
mount and process namespaces and a private system bus: the monitor logs the
VPN connection under its own name, with every byte of its tunnel and its whole
duration, also what went through in the first moments, before the monitor's
next tick (as when a VPN comes up and everything queued goes out). The OpenVPN server (static key) runs in a second namespace at the
far end of a veth pair; nothing leaves the namespaces. Needs root and the
packages network-manager, network-manager-openvpn and openvpn."""

import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

PARENT, SERVER = "10.77.0.2", "10.77.0.1"  # the veth pair, inside the namespaces only
TUNNEL_LOCAL, TUNNEL_SERVER = "10.8.0.2", "10.8.0.1"
VPN_NAME = "Office VPN"

NM_CONFIG = """[main]
plugins=keyfile
auth-polkit=false
dhcp=internal
dns=none
rc-manager=unmanaged
no-auto-default=*
[keyfile]
path=%s
[connectivity]
enabled=false
"""


def run(*command, **kwargs):
    return subprocess.run(list(command), check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=60, **kwargs)


def nmcli(*arguments):
    return run("nmcli", "--wait", "30", *arguments).stdout.decode(errors="replace")


def steady_traffic(stop, totals):
    """Through the tunnel from the moment the connection is up until `stop`:
    a 1000-byte datagram every 50 ms, each echoed back by the far end."""
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.settimeout(0.05)
    while not stop.is_set():
        sender.sendto(b"s" * 1000, (TUNNEL_SERVER, 7))
        totals["sent"] += 1000
        totals["datagrams"] += 1
        try:
            totals["echoed"] += len(sender.recv(65536))
            totals["echoes"] += 1
        except socket.timeout:
            pass
        stop.wait(0.05)


def inner(app, work, out, stall="0"):
    """Runs as process 1 of the namespaces: sets up, drives, reports. With a
    stall, NetworkManager is stopped (SIGSTOP) that many seconds while the VPN
    is up and carries traffic, then goes on (SIGCONT)."""
    stall = float(stall)
    result = {}
    processes = []
    log_files = []
    work = os.path.join(work, "namespace")
    os.makedirs(work)

    def start(command, name, env=None):
        output = open(os.path.join(work, name + ".out"), "wb")
        log_files.append(output)
        p = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT, env=env)
        processes.append(p)
        return p

    try:
        # NetworkManager waits for udev forever on a writable sysfs.
        run("mount", "-t", "sysfs", "-o", "ro", "sysfs", "/sys")
        for folder in ("/run", "/var/lib/NetworkManager"):
            run("mount", "-t", "tmpfs", "tmpfs", folder)
        run("ip", "link", "set", "lo", "up")

        # The far end: an OpenVPN server with a static key in a namespace of its own.
        run("ip", "netns", "add", "far")
        run("ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1")
        run("ip", "link", "set", "veth1", "netns", "far")
        far = ("ip", "netns", "exec", "far")
        run(*far, "ip", "link", "set", "lo", "up")
        run(*far, "ip", "addr", "add", SERVER + "/24", "dev", "veth1")
        run(*far, "ip", "link", "set", "veth1", "up")
        key = os.path.join(work, "static.key")
        run("openvpn", "--genkey", "secret", key)
        start([*far, "openvpn", "--dev", "tun0", "--proto", "udp", "--local", SERVER,
               "--port", "1194", "--secret", key, "--cipher", "AES-256-CBC",
               "--ifconfig", TUNNEL_SERVER, TUNNEL_LOCAL, "--verb", "3"], "openvpn-server")
        # Echoes every datagram, so the tunnel carries traffic both ways.
        start([*far, sys.executable, "-c",
               "import socket\ns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
               "s.bind(('0.0.0.0', 7))\n"
               "while True:\n    d, a = s.recvfrom(65536)\n    s.sendto(d, a)\n"], "echo")

        # A private system bus and the real daemon on it. The bus sits at the
        # usual place in the namespace's own /run: the plugin's helper, which
        # openvpn runs with an environment of its own, finds it there.
        os.makedirs("/run/dbus")
        socket_path = "/run/dbus/system_bus_socket"
        bus_output = open(os.path.join(work, "dbus.out"), "wb")
        log_files.append(bus_output)
        bus = support.PrivateBus(work, socket=socket_path, kind="system", output=bus_output)
        processes.append(bus.process)
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + socket_path
        profiles = os.path.join(work, "profiles")
        os.makedirs(profiles)
        with open(os.path.join(work, "nm.conf"), "w") as f:
            f.write(NM_CONFIG % profiles)
        network_manager = start(["NetworkManager", "--no-daemon", "--debug", "--log-level=INFO",
               "--config=" + os.path.join(work, "nm.conf"),
               "--config-dir=", "--system-config-dir=",
               "--state-file=" + os.path.join(work, "nm.state"),
               "--intern-config=" + os.path.join(work, "nm-intern.conf")], "NetworkManager")
        if not support.wait_until(lambda: subprocess.run(
                ["nmcli", "general"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0, 30):
            raise RuntimeError("NetworkManager did not come up")

        nmcli("connection", "add", "type", "ethernet", "ifname", "veth0", "con-name", "parent",
              "ipv4.method", "manual", "ipv4.addresses", PARENT + "/24",
              "ipv4.gateway", SERVER, "ipv6.method", "disabled")
        nmcli("connection", "up", "parent")

        # The monitor, watching from before the VPN comes up; its (fake)
        # updater notes when it sees a connection come up.
        profile = os.path.join(work, "profile")
        os.makedirs(profile)
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        calls = os.path.join(app, "calls.txt")
        env = dict(os.environ, ALLUSERSPROFILE=profile, XDG_RUNTIME_DIR=runtime,
                   VARNEL_LOCK_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   QT_QPA_PLATFORM="offscreen")
        for name in ("VARNEL_RAS_SIMULATION", "LD_PRELOAD"):
            env.pop(name, None)
        start([os.path.join(app, "Varnel")], "Varnel", env)
        time.sleep(6)  # one tick with no connection

        nmcli("connection", "add", "type", "vpn", "vpn-type", "openvpn", "con-name", VPN_NAME,
              "vpn.data", "connection-type=static-key, static-key=%s, remote=%s, "
              "local-ip=%s, remote-ip=%s, cipher=AES-256-CBC"
              % (key, SERVER, TUNNEL_LOCAL, TUNNEL_SERVER),
              "ipv6.method", "disabled")
        asked = time.monotonic()
        nmcli("connection", "up", VPN_NAME)
        up = time.monotonic()
        if stall:
            drive_stall(network_manager, stall, up, asked, profile, result)
            raise Finished()
        # The traffic goes out the moment the connection is up, before the
        # monitor has had a tick to see it.
        result["seen_before_traffic"] = os.path.exists(calls)
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.settimeout(2)
        sent = echoed = echoes = 0
        for _ in range(300):
            sender.sendto(b"v" * 1000, (TUNNEL_SERVER, 7))
            sent += 1000
            try:
                echoed += len(sender.recv(65536))
                echoes += 1
            except socket.timeout:
                pass
        result["burst_seconds"] = time.monotonic() - up
        result["seen_before_burst_end"] = os.path.exists(calls)
        result["seen"] = support.wait_until(lambda: os.path.exists(calls), 20)
        result["sent"], result["echoed"], result["echoes"] = sent, echoed, echoes
        time.sleep(max(0, up + 12 - time.monotonic()))  # up about 12 s, ticks every 5 s
        result["after"] = support.kernel_counters("tun0")
        result["active"] = nmcli("-t", "-f", "NAME,TYPE,DEVICE", "connection", "show", "--active")
        down = time.monotonic()
        nmcli("connection", "down", VPN_NAME)
        result["up_seconds"] = [down - up, time.monotonic() - asked]
        read_records(profile, result)
    except Finished:
        pass
    except Exception as error:  # reported to the outer test with the daemons' output
        result["error"] = repr(error)
        if isinstance(error, subprocess.CalledProcessError) and error.stdout:
            result["error"] += " " + error.stdout.decode(errors="replace")
    finally:
        for p in reversed(processes):
            p.kill()
            p.wait()
        for f in log_files:
            f.close()
        result["logs"] = {}
        for name in ("NetworkManager", "openvpn-server", "Varnel"):
            path = os.path.join(work, name + ".out")
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    lines = [line for line in f if "<debug>" not in line and "<trace>" not in line]
                result["logs"][name] = "".join(lines)[-6000:]
    with open(out, "w") as f:
        json.dump(result, f)


class Finished(Exception):
    """The stalled run is over; what it found is in the result."""


def read_records(profile, result, settle=0):
    log = os.path.join(profile, "Varnel", pwd.getpwuid(os.geteuid()).pw_name + ".vrd")
    support.wait_until(lambda: os.path.exists(log), 20)
    time.sleep(settle)  # a second record, if one came, comes with the same tick
    if os.path.exists(log):
        _, records, _ = support.read_log(log)
        result["records"] = [{k: v for k, v in r.items() if k != "reserved"}
                             for r in records]


def drive_stall(network_manager, stall, up, asked, profile, result):
    """Traffic from the first moment until 5 s past the stall; NetworkManager
    stopped 3 s in, for `stall` seconds; the VPN held 12 s past the stall (a
    quiet tick before going down, so the last tick has every byte), then taken
    down."""
    stop = threading.Event()
    totals = {"sent": 0, "datagrams": 0, "echoed": 0, "echoes": 0}
    traffic = threading.Thread(target=steady_traffic, args=(stop, totals))
    traffic.start()
    try:
        time.sleep(max(0, up + 3 - time.monotonic()))
        os.kill(network_manager.pid, signal.SIGSTOP)
        stopped = time.monotonic()
        time.sleep(stall)
        os.kill(network_manager.pid, signal.SIGCONT)
        result["stopped_seconds"] = time.monotonic() - stopped
        time.sleep(max(0, up + 3 + stall + 5 - time.monotonic()))
    finally:
        stop.set()
        traffic.join()
    time.sleep(max(0, up + 3 + stall + 12 - time.monotonic()))
    result.update(totals)
    result["after"] = support.kernel_counters("tun0")
    down = time.monotonic()
    nmcli("connection", "down", VPN_NAME)
    result["up_seconds"] = [down - up, time.monotonic() - asked]
    read_records(profile, result, settle=6)


def missing_tools():
    return [t for t in ("NetworkManager", "nmcli", "openvpn", "dbus-daemon", "unshare", "ip")
            if not shutil.which(t)] + \
        [p for p in ("/usr/lib/NetworkManager/VPN/nm-openvpn-service.name", "/dev/net/tun")
         if not os.path.exists(p)]


def run_in_namespaces(stall=0):
    box = support.Sandbox()
    try:
        app = box.install(["Varnel"], recording_updater=True)
        out = os.path.join(box.root, "result.json")
        subprocess.run(["unshare", "--net", "--mount", "--propagation", "private", "--pid",
                        "--fork", "--mount-proc", sys.executable, os.path.abspath(__file__),
                        "--inner", app, box.root, out, "--source", support.ARGS["source"],
                        "--stall", str(stall)],
                       check=True, timeout=240 + stall)
        with open(out) as f:
            return json.load(f)
    finally:
        box.close()


@unittest.skipUnless(os.geteuid() == 0, "needs root")
class NetworkManagerVpnTest(unittest.TestCase):
    def setUp(self):
        missing = missing_tools()
        if missing:
            self.skipTest("not installed: " + ", ".join(missing))

    # NetworkManager stopped by SIGSTOP mid-connection, briefly and for longer
    # than the bus waits for an answer, while the tunnel carries traffic from
    # its first moment: one record, with the whole time and every byte.
    def test_stopped_networkmanager_splits_and_shortens_nothing(self):
        for stall in (1.5, 40):
            with self.subTest(stall=stall):
                result = run_in_namespaces(stall)
                context = json.dumps(result, indent=1)
                self.assertNotIn("error", result, context)
                self.assertGreater(result["echoed"], 0, context)
                records = result.get("records", [])
                self.assertEqual(len(records), 1, context)
                record = records[0]
                print("stopped %.1f s: logged duration %d ms, sent %d, received %d; up %.2f s,"
                      " sent %d B in %d datagrams, tunnel counters %s"
                      % (result["stopped_seconds"], record["duration"], record["sent"],
                         record["received"], result["up_seconds"][0], result["sent"],
                         result["datagrams"], result["after"]))
                self.assertEqual(record["name"], VPN_NAME)
                tx1, rx1 = result["after"]
                self.assertGreaterEqual(record["sent"], result["sent"] + result["datagrams"] * 28,
                                        context)
                self.assertLessEqual(record["sent"], tx1, context)
                self.assertGreaterEqual(record["received"],
                                        result["echoed"] + result["echoes"] * 28, context)
                self.assertLessEqual(record["received"], rx1, context)
                held_ms, whole_ms = (1000 * s for s in result["up_seconds"])
                self.assertGreaterEqual(record["duration"], held_ms - 5500, context)
                self.assertLessEqual(record["duration"], whole_ms + 500, context)

    def test_openvpn_through_networkmanager_is_logged_with_its_tunnels_bytes(self):
        result = run_in_namespaces()

        context = json.dumps(result, indent=1)
        self.assertNotIn("error", result, context)
        self.assertTrue(result["seen"], "the monitor never saw the VPN come up\n" + context)
        self.assertGreater(result["echoed"], 0, context)
        records = result.get("records", [])
        self.assertEqual(len(records), 1, context)
        record = records[0]
        print("logged: name %(name)s, device %(device_type)s %(device_name)s, duration %(duration)d ms,"
              " sent %(sent)d, received %(received)d" % record)
        print("sent %d B and got %d B back in %.2f s right after the connection came up"
              " (monitor had seen it before the burst ended: %s); tunnel counters before"
              " going down %s; up %.2f s (%.2f s from asking)"
              % (result["sent"], result["echoed"], result["burst_seconds"],
                 result["seen_before_burst_end"], result["after"], *result["up_seconds"]))
        self.assertEqual(record["name"], VPN_NAME)
        self.assertEqual(record["device_type"], "vpn")
        # The tunnel was made for this connection: all it carried is the
        # connection's, the first burst included. Its payload plus the IP and
        # UDP headers (28 B a datagram) went each way; nothing else used it.
        tx1, rx1 = result["after"]
        self.assertGreaterEqual(record["sent"], result["sent"] + 300 * 28, context)
        self.assertLessEqual(record["sent"], tx1, context)
        self.assertGreaterEqual(record["received"], result["echoed"] + result["echoes"] * 28,
                                context)
        self.assertLessEqual(record["received"], rx1, context)
        # Timed from the tunnel's addresses, not from the tick that first saw
        # it: at least its time up to the last tick before going down (ticks
        # are 5 s apart), at most from asking to the end of going down.
        held_ms, whole_ms = (1000 * s for s in result["up_seconds"])
        self.assertGreaterEqual(record["duration"], held_ms - 5500, context)
        self.assertLessEqual(record["duration"], whole_ms + 500, context)


if __name__ == "__main__":
    if len(sys.argv) >= 5 and sys.argv[1] == "--inner":
        support.ARGS["source"] = sys.argv[6] if len(sys.argv) > 6 else ""
        inner(*sys.argv[2:5], stall=sys.argv[8] if len(sys.argv) > 8 else "0")
    else:
        support.main()
