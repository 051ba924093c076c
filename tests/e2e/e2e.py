"""Shared pieces of the end-to-end tests: an independent decoder of the log
file, and a runner that starts a real program with the widget probe."""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

HEADER_SIZE = 40
RECORD_SIZE = 816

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
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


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
