"""The real Varscan on a real X server (Xvfb): the captions the window system
shows for its windows are exactly their own captions, the query form's
included, with nothing added to them.

Exits 77 (skipped) when Xvfb, xdotool or xprop is missing."""

import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

SKIP = 77


def field(value, width):
    data = value.encode()[:width - 1]
    return data + b"\0" * (width - len(data))


class WindowTitleTest(unittest.TestCase):
    def setUp(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        self.assertTrue(number, "Xvfb did not start")
        self.display = ":" + number
        self.box = support.Sandbox()

    def tearDown(self):
        self.box.close()
        self.xvfb.terminate()  # lets it remove its display lock
        try:
            self.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
            self.xvfb.wait()

    def x(self, *args):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(list(args), env=env, capture_output=True, text=True).stdout

    def shown_titles(self, pid):
        titles = []
        for window in self.x("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split():
            out = self.x("xprop", "-id", window, "_NET_WM_NAME", "WM_NAME")
            titles.append(tuple(re.findall(r'= "(.*)"', out)))
        return sorted(titles)

    def test_captions_are_shown_as_they_are(self):
        log = os.path.join(self.box.root, "alice.vrd")
        with open(log, "wb") as f:
            f.write(field("alice", 32) + struct.pack("<d", 38675.75))
            f.write(struct.pack("<d", 38675.25) + field("9092111", 129) + field("modem", 17) +
                    field("USR", 129) + field("Office", 257) + field("ali", 257) + b"\0" * 3 +
                    struct.pack("<4I", 61000, 1000, 2000, 115200))
        env = self.box.env(QT_QPA_PLATFORM="xcb", DISPLAY=self.display,
                           VARNEL_PROBE_Varscan=self.box.script(
                               "viewer", ["wait 500", "click Form1/Button4", "wait 60000"]))
        env.pop("WAYLAND_DISPLAY", None)
        viewer = self.box.start(os.path.join(support.ARGS["bin"], "Varscan"), [log], env=env)
        expected = [("Query ...", "Query ..."), ("Varnel Viewer", "Varnel Viewer")]
        seen = []

        def both_shown():
            seen[:] = self.shown_titles(viewer.pid)
            return len(seen) >= 2

        support.wait_until(both_shown, 30, step=0.3)
        self.assertEqual(seen, expected)


if __name__ == "__main__":
    if not all(shutil.which(tool) for tool in ("Xvfb", "xdotool", "xprop")):
        print("Xvfb, xdotool or xprop missing")
        sys.exit(SKIP)
    support.main()
