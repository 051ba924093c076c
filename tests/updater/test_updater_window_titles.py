"""The real Updater on a real X server (Xvfb): a message box shown during a
download has its own title, not one carrying the window's percentage, while the
window itself shows the percentage.

Exits 77 (skipped) when Xvfb, xdotool or xprop is missing.
Usage: test_updater_window_titles.py --bin DIR --probe PATH --server PATH/http_server.py
                                     --signing-key PATH (the build's test key)"""

import hashlib
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from signed_manifest import fresh, publish  # noqa: E402

SKIP = 77


class UpdaterWindowTitleTest(unittest.TestCase):
    def setUp(self):
        self.xvfb = support.Xvfb()
        self.display = self.xvfb.display
        self.box = support.Sandbox()
        self.site = os.path.join(self.box.root, "site")
        os.makedirs(self.site)
        self.server = subprocess.Popen(
            [sys.executable, support.ARGS["server"], "--root", self.site, "--lifetime", "120"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.port = int(self.server.stdout.readline().decode().split()[1])

    def tearDown(self):
        self.box.close()
        self.server.stdin.close()
        self.server.wait(10)
        self.server.stdout.close()
        self.xvfb.close()

    def test_a_box_during_the_download_has_its_own_title(self):
        app = os.path.join(self.box.root, "app")
        os.makedirs(app)
        shutil.copy2(os.path.join(support.ARGS["bin"], "Updater"), app)
        # A file that takes some seconds on a slow line with small packets.
        with open(os.path.join(self.site, "Varscan.bin"), "wb") as f:
            f.write(bytes(range(256)) * 800)
        if not support.ARGS.get("signing-key"):
            self.skipTest("the Updater was built with a release key or none")
        data = bytes(range(256)) * 800
        manifest = f"""<?xml version="1.0"?>
<varnel>{fresh(1)}<versionsum>9.0.0.0</versionsum><filecount>1</filecount>
<fileinfo><f0><name>Varscan</name><path>$Varscan</path>
<link>http://127.0.0.1:{self.port}/trickle/536/20/Varscan.bin</link>
<version>9.0.0.0</version><size>204800</size>
<sha256>{hashlib.sha256(data).hexdigest()}</sha256></f0></fileinfo></varnel>
"""
        publish(self.site, "varnel.xml", manifest.encode(), support.ARGS["signing-key"])
        env = self.box.env(
            QT_QPA_PLATFORM="xcb", DISPLAY=self.display,
            VARNEL_UPDATE_URL="http://127.0.0.1:%d/varnel.xml" % self.port,
            VARNEL_PROBE_Updater=self.box.script("updater", [
                "wait 300", "hold", "click UpdateForm/Button1",
                "waitfor UpdateForm/status Downloading file", "wait 1000",
                "click UpdateForm/Button2", "wait 60000"]))
        env.pop("WAYLAND_DISPLAY", None)
        updater = self.box.start(os.path.join(app, "Updater"), env=env)
        seen = []

        shown = {}

        def box_shown():
            shown.clear()
            shown.update(self.xvfb.titles_by_window(updater.pid))
            seen[:] = sorted(shown.values())
            return len(seen) >= 2

        self.assertTrue(support.wait_until(box_shown, 30, step=0.3),
                        "no box: %s %s" % (seen, self.box.messages()))
        self.assertIn("Updater: message Are You Sure To Stop Update Process?",
                      self.box.messages())
        self.assertEqual(len(seen), 2, seen)
        self.assertIn(("Confirm", "Confirm"), seen)
        window = [t for t in seen if t != ("Confirm", "Confirm")][0]
        self.assertRegex(window[0], r"^Varnel Update \(\d+(\.\d)?%\)$")
        self.assertEqual(window[0], window[1])
        # The program's start makes its window the one boxes belong to, so the
        # box stays above the window it asks about.
        ids = {titles: window_id for window_id, titles in shown.items()}
        self.assertEqual(self.xvfb.transient_for(ids[("Confirm", "Confirm")]), ids[window])

if __name__ == "__main__":
    if not all(shutil.which(tool) for tool in ("Xvfb", "xdotool", "xprop")):
        print("Xvfb, xdotool or xprop missing")
        sys.exit(SKIP)
    support.main()
