"""Installs the suite into a temporary prefix and starts each installed program."""

import glob
import os
import subprocess
import tempfile
import unittest

import e2e

PROGRAMS = {
    # program: an object every start must show
    "Varnel": "Form1/ConnectionName",
    "Varscan": "Form1/StringGrid1",
    "Updater": "UpdateForm/Bar1",
}


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="varnel-prefix-")
        subprocess.run(["cmake", "--install", e2e.ARGS["build"], "--prefix", cls.prefix],
                       check=True, stdout=subprocess.DEVNULL)
        cls.folder = os.path.join(cls.prefix, e2e.ARGS["libdir"], "varnel")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.prefix])

    def test_programs_share_one_folder_with_launchers_and_desktop_files(self):
        for program in PROGRAMS:
            path = os.path.join(self.folder, program)
            self.assertTrue(os.access(path, os.X_OK), path)
        for launcher in ("varnel", "varscan"):
            self.assertTrue(os.access(os.path.join(self.prefix, "bin", launcher), os.X_OK))
        apps = os.path.join(self.prefix, "share", "applications")
        self.assertTrue(glob.glob(os.path.join(apps, "*arnel*.desktop")))
        self.assertTrue(glob.glob(os.path.join(apps, "*arscan*.desktop")))
        autostart = glob.glob(os.path.join(self.prefix, "**", "autostart", "*.desktop"),
                              recursive=True)
        self.assertTrue(autostart, "no autostart entry")
        icons = glob.glob(os.path.join(self.prefix, "share", "icons", "hicolor", "**", "varnel.*"),
                          recursive=True)
        self.assertTrue(icons, "no hicolor icon")

    def test_each_installed_program_starts(self):
        for program, control in PROGRAMS.items():
            with self.subTest(program=program):
                box = e2e.Sandbox()
                try:
                    dump = os.path.join(box.root, "dump.txt")
                    script = box.script("probe", ["wait 1000", "dump " + dump, "quit"])
                    env = box.env(**{"VARNEL_PROBE_" + program: script,
                                     "VARNEL_UPDATE_URL": "http://127.0.0.1:9/none.xml"})
                    p = box.start(os.path.join(self.folder, program), env=env)
                    p.wait(timeout=60)
                    state = e2e.read_dump(dump)
                    self.assertIsNotNone(state, p.stdout.read().decode(errors="replace"))
                    self.assertIn(control, state["widgets"])
                finally:
                    box.close()


if __name__ == "__main__":
    e2e.main()
