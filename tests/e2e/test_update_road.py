"""Varnel's "&Check for Update" starts the real Updater, which fetches a
manifest from a loopback server offering a newer Varscan, downloads it,
verifies it and replaces the installed one."""

import functools
import hashlib
import sys
import time
import http.server
import os
import shutil
import struct
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "updater"))
import signed_manifest  # noqa: E402

NOTE_HEADER = struct.pack("<III", 7, 8, 1) + b"Varnel\0\0"


def version_of(path):
    """The four-part version in a program's version note, or None."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(NOTE_HEADER)
    if at < 0:
        return None
    return ".".join(str(n) for n in struct.unpack_from("<4H", data, at + len(NOTE_HEADER)))


def with_version(data, parts):
    at = data.find(NOTE_HEADER)
    assert at >= 0, "no version note"
    at += len(NOTE_HEADER)
    return data[:at] + struct.pack("<4H", *parts) + data[at + 8:]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class UpdateRoadTest(unittest.TestCase):
    def setUp(self):
        self.box = support.Sandbox()
        self.app = os.path.join(self.box.root, "app")
        self.site = os.path.join(self.box.root, "site")
        os.makedirs(self.app)
        os.makedirs(os.path.join(self.site, "updates"))
        for program in ("Varnel", "Varscan", "Updater"):
            shutil.copy2(os.path.join(support.ARGS["bin"], program), self.app)
        handler = functools.partial(QuietHandler, directory=self.site)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        self.box.close()

    def test_menu_check_replaces_varscan_with_newer_version(self):
        installed = os.path.join(self.app, "Varscan")
        old_version = version_of(installed)
        self.assertIsNotNone(old_version)
        with open(installed, "rb") as f:
            newer = with_version(f.read(), (9, 0, 0, 0))
        with open(os.path.join(self.site, "Varscan.bin"), "wb") as f:
            f.write(newer)
        manifest = f"""<?xml version="1.0"?>
<varnel>
  <serial>{int(time.time())}</serial>
  <expires>{time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 86400))}</expires>
  <versionsum>9.0.0.0</versionsum>
  <filecount>1</filecount>
  <product>Varnel</product>
  <plink>{self.base}/download</plink>
  <runafter></runafter>
  <runafterpath></runafterpath>
  <fileinfo>
    <f0>
      <name>Varscan</name>
      <path>$Varscan</path>
      <link>{self.base}/Varscan.bin</link>
      <version>9.0.0.0</version>
      <size>{len(newer)}</size>
      <sha256>{hashlib.sha256(newer).hexdigest()}</sha256>
    </f0>
  </fileinfo>
</varnel>
"""
        with open(os.path.join(self.site, "updates", "varnel.xml"), "w") as f:
            f.write(manifest)
        # Signed with the key pair the build made for its tests, whose public half
        # is built into the Updater.
        key = os.path.join(support.ARGS["build"], "update-test-key", "update-key.pem")
        if not os.path.exists(key):
            self.skipTest("the Updater was built with a release key or none")
        with open(os.path.join(self.site, "updates", "varnel.xml.sig"), "wb") as f:
            f.write(signed_manifest.sign(key, manifest.encode()))

        dump = os.path.join(self.box.root, "updater.txt")
        env = self.box.env(
            VARNEL_UPDATE_URL=self.base + "/updates/varnel.xml",
            VARNEL_RAS_SIMULATION=os.path.join(self.box.root, "no-connections.txt"),
            VARNEL_PROBE_Varnel=self.box.script("monitor", ["wait 500",
                                                            "trigger &Check for Update"]),
            VARNEL_PROBE_Updater=self.box.script("updater", [
                "wait 500", "click UpdateForm/Button1", "waitfor UpdateForm/status Successful", "wait 300",
                "dump " + dump, "quit"]))
        self.box.start(os.path.join(self.app, "Varnel"), env=env)

        self.assertTrue(support.wait_until(lambda: support.read_dump(dump) is not None, 120),
                        "the updater did not finish: %s" % self.box.messages())
        state = support.read_dump(dump)
        self.assertIn("Successful", state["widgets"]["UpdateForm/status"][2])
        self.assertEqual(version_of(installed), "9.0.0.0")
        with open(installed, "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).digest(), hashlib.sha256(newer).digest())
        self.assertTrue(os.access(installed, os.X_OK), "the replaced program lost its mode")
        self.assertNotEqual(old_version, "9.0.0.0")


if __name__ == "__main__":
    support.main()
