"""The real Varscan on a real X server (Xvfb): the captions the window system
shows for its windows are exactly their own captions, the query form's
included, with nothing added to them.

Exits 77 (skipped) when Xvfb, xdotool or xprop is missing."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

SKIP = 77


class WindowTitleTest(unittest.TestCase):
    def setUp(self):
        self.xvfb = support.Xvfb()
        self.display = self.xvfb.display
        self.box = support.Sandbox()

    def tearDown(self):
        self.box.close()
        self.xvfb.close()

    def test_captions_are_shown_as_they_are(self):
        log = os.path.join(self.box.root, "alice.vrd")
        support.write_log(log, [support.log_record(38675.25, phone="9092111", device_name="USR",
                                                   sent=1000, received=2000)])
        env = self.box.env(QT_QPA_PLATFORM="xcb", DISPLAY=self.display,
                           VARNEL_PROBE_Varscan=self.box.script(
                               "viewer", ["wait 500", "click Form1/Button4", "wait 60000"]))
        env.pop("WAYLAND_DISPLAY", None)
        viewer = self.box.start(os.path.join(support.ARGS["bin"], "Varscan"), [log], env=env)
        expected = [("Query ...", "Query ..."), ("Varnel Viewer", "Varnel Viewer")]
        seen = []

        def both_shown():
            seen[:] = self.xvfb.titles_of(viewer.pid)
            return len(seen) >= 2

        support.wait_until(both_shown, 30, step=0.3)
        self.assertEqual(seen, expected)


if __name__ == "__main__":
    if not all(shutil.which(tool) for tool in ("Xvfb", "xdotool", "xprop")):
        print("Xvfb, xdotool or xprop missing")
        sys.exit(SKIP)
    support.main()
