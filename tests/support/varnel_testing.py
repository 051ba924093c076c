"""What the Python tests and scripts share: an independent writer and reader of
the log file, a private X server, a private D-Bus daemon, and a runner that starts a real program
with the widget probe. Each test script puts this folder on sys.path and imports it as
`support`; see README.md beside it."""

import datetime
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

HEADER_SIZE = 40
RECORD_SIZE = 816
# Day 0 of the log's times.
EPOCH = datetime.datetime(1899, 12, 30)

ARGS = {}


def parse_args(argv):
    """Reads --name value pairs that CTest passes; returns the rest for unittest."""
    rest = [argv[0]]
    i = 1
    while i < len(argv):
        if argv[i].startswith("--") and i + 1 < len(argv):
            ARGS[argv[i][2:]] = argv[i + 1]
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    return rest


def text(field):
    return field.split(b"\0", 1)[0].decode("latin-1")


def field(value, width):
    """A text field of the log: the bytes (str as UTF-8) cut to width - 1, then zeros."""
    data = value.encode() if isinstance(value, str) else value
    data = data[:width - 1]
    return data + b"\0" * (width - len(data))


def days(moment):
    """A datetime as the log stores times: days since EPOCH, the time of day as the fraction."""
    delta = moment - EPOCH
    return delta.days + delta.seconds / 86400.0


def log_header(user="alice", last_update=38675.75):
    return field(user, 32) + struct.pack("<d", last_update)


def log_record(start, name="Office", user="ali", phone="9092123", device_type="modem",
               device_name="USR Courier", duration_ms=61000, sent=0, received=0, speed=115200):
    """One record, field by field at the offsets the monitor writes (start in days)."""
    data = (struct.pack("<d", start) + field(phone, 129) + field(device_type, 17) +
            field(device_name, 129) + field(name, 257) + field(user, 257) + b"\0" * 3 +
            struct.pack("<4I", duration_ms, sent, received, speed))
    assert len(data) == RECORD_SIZE
    return data


def write_log(path, records, user="alice", last_update=38675.75, tail=b""):
    """A log file of these records (from log_record); `tail` is a torn append."""
    with open(path, "wb") as f:
        f.write(log_header(user, last_update) + b"".join(records) + tail)


def read_log(path):
    """Header and records of a log file, decoded by offsets, not by the suite's code."""
    with open(path, "rb") as f:
        data = f.read()
    header = None
    if len(data) >= HEADER_SIZE:
        header = {"user": text(data[0:32]), "last_update": struct.unpack_from("<d", data, 32)[0]}
    records = []
    offset = HEADER_SIZE
    while offset + RECORD_SIZE <= len(data):
        r = data[offset:offset + RECORD_SIZE]
        duration, sent, received, speed = struct.unpack_from("<4I", r, 800)
        records.append({
            "start": struct.unpack_from("<d", r, 0)[0],
            "phone": text(r[8:137]),
            "device_type": text(r[137:154]),
            "device_name": text(r[154:283]),
            "name": text(r[283:540]),
            "user": text(r[540:797]),
            "reserved": r[797:800],
            "duration": duration,
            "sent": sent,
            "received": received,
            "speed": speed,
        })
        offset += RECORD_SIZE
    return header, records, len(data)


def wait_until(predicate, timeout, step=0.1):
    """The predicate's first true value within timeout seconds, else its last value."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def kernel_counters(ifname):
    """(sent, received) bytes of a link, as the kernel counts them."""
    base = "/sys/class/net/%s/statistics/" % ifname
    with open(base + "tx_bytes") as tx, open(base + "rx_bytes") as rx:
        return int(tx.read()), int(rx.read())


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%(kind)s</type>
  <listen>%(listen)s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


class PrivateBus:
    """A dbus-daemon of the test's own, open to every client, so a stand-in
    for a desktop or system service can take its well-known name there. No
    service is ever activated from the machine's own service files. Its
    configuration goes into `folder`, and so does its socket unless `socket`
    names a fixed path (a system bus at its usual place in a mount namespace
    of the test's own). `kind` is "session" or "system"; the daemon's messages
    go to `output`. `address` is what clients connect to; ended by close().
    Raises RuntimeError when it does not come up, OSError without dbus-daemon."""

    def __init__(self, folder, socket=None, kind="session", output=subprocess.DEVNULL):
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % {"kind": kind,
                                  "listen": "unix:path=" + socket if socket else "unix:dir=" + folder})
        self.process = subprocess.Popen(
            ["dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config,
             "--print-address=1"],
            stdout=subprocess.PIPE, stderr=output, text=True)
        # The address is printed once the socket listens.
        with self.process.stdout:
            self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.close()
            raise RuntimeError("dbus-daemon did not start")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Xvfb:
    """A private X server on a display number it chose itself; ended by close()."""

    def __init__(self, screen="1024x768x24", options=()):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, *options,
             "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def env(self, base=None, **extra):
        """An environment whose programs draw here, never on a Wayland desktop."""
        env = dict(os.environ if base is None else base, DISPLAY=self.display, **extra)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def run(self, *args):
        """The output of an X tool (xdotool, xprop, xwininfo) run on this display."""
        return subprocess.run(list(args), env=self.env(), capture_output=True, text=True).stdout

    def windows_of(self, pid):
        """Ids of the visible windows of a process, as xdotool lists them."""
        return self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split()

    def titles_by_window(self, pid):
        """{window id: (_NET_WM_NAME, WM_NAME)} of each visible window of a process."""
        return {int(window): tuple(re.findall(r'= "(.*)"', self.run(
                    "xprop", "-id", window, "_NET_WM_NAME", "WM_NAME")))
                for window in self.windows_of(pid)}

    def titles_of(self, pid):
        """The (_NET_WM_NAME, WM_NAME) pair of each visible window of a process, sorted."""
        return sorted(self.titles_by_window(pid).values())

    def transient_for(self, window):
        """The id of the window a window belongs to (WM_TRANSIENT_FOR), or None."""
        found = re.search(r"window id # (0x[0-9a-fA-F]+)",
                          self.run("xprop", "-id", str(window), "WM_TRANSIENT_FOR"))
        return int(found.group(1), 16) if found else None

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()  # lets it remove its display lock
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def read_dump(path):
    """Widget states of a probe dump: {objectName: (class, visible, text)}, table rows and
    titles, and where each widget lies: {objectName: (direction, (x, y, width, height))}."""
    widgets, rows, headers, places = {}, {}, {}, {}
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    if "end" not in lines:
        return None
    for line in lines:
        parts = line.split("\t")
        if len(parts) >= 3 and parts[0].endswith(".row"):
            rows.setdefault(parts[0][:-4], []).append(parts[2:])
        elif len(parts) >= 3 and parts[0].endswith(".header"):
            headers.setdefault(parts[0][:-7], []).append(parts[2])
        elif len(parts) >= 4:
            widgets[parts[0]] = (parts[1], parts[2] == "visible", parts[3].replace("\\n", "\n"))
            if len(parts) >= 6:
                places[parts[0]] = (parts[4], tuple(int(n) for n in parts[5].split(",")))
    return {"widgets": widgets, "rows": rows, "headers": headers, "places": places}


class Sandbox:
    """A private runtime, config and log folder for one run of the suite."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="varnel-e2e-")
        self.runtime = os.path.join(self.root, "runtime")
        self.config = os.path.join(self.root, "config")
        self.profile = os.path.join(self.root, "profile")
        self.home = os.path.join(self.root, "home")
        for d in (self.runtime, self.config, self.profile, self.home):
            os.makedirs(d)
        os.chmod(self.runtime, 0o700)
        self.message_log = os.path.join(self.root, "messages.txt")
        self.processes = []

    def env(self, **extra):
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": env.get("VARNEL_E2E_QPA", "offscreen"),
            "XDG_RUNTIME_DIR": self.runtime,
            "VARNEL_LOCK_DIR": self.runtime,
            "XDG_CONFIG_HOME": self.config,
            "HOME": self.home,
            "ALLUSERSPROFILE": self.profile,
            "LD_PRELOAD": ARGS["probe"],
            "VARNEL_PROBE_LOG": self.message_log,
        })
        env.pop("VARNEL_RAS_SIMULATION", None)
        env.pop("VARNEL_UPDATE_URL", None)
        env.update(extra)
        return env

    def install(self, programs, recording_updater=False):
        """Copies built programs into a fresh app folder and returns it. With
        recording_updater, the folder's "Updater" only appends its arguments
        to calls.txt there, so a test sees every start of it."""
        app = os.path.join(self.root, "app")
        os.makedirs(app)
        for program in programs:
            shutil.copy2(os.path.join(ARGS["bin"], program), app)
        if recording_updater:
            updater = os.path.join(app, "Updater")
            with open(updater, "w") as f:
                f.write("#!/bin/sh\necho \"$*\" >> \"%s\"\n" % os.path.join(app, "calls.txt"))
            os.chmod(updater, 0o700)
        return app

    def script(self, name, lines):
        path = os.path.join(self.root, name)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def start(self, program, args=(), env=None, cwd=None):
        p = subprocess.Popen([program, *args], env=env or self.env(), cwd=cwd or self.root,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.processes.append(p)
        return p

    def messages(self):
        if not os.path.exists(self.message_log):
            return []
        with open(self.message_log, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f]

    def close(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            if p.stdout:
                p.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    import sys
    unittest.main(argv=parse_args(sys.argv), verbosity=2)
