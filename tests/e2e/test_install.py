"""Installs the suite into a temporary prefix and starts each installed program."""

import glob
import os
import pwd
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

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
        subprocess.run(["cmake", "--install", support.ARGS["build"], "--prefix", cls.prefix],
                       check=True, stdout=subprocess.DEVNULL)
        cls.folder = os.path.join(cls.prefix, support.ARGS["libdir"], "varnel")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.prefix])

    def test_programs_share_one_folder_with_launchers_and_desktop_files(self):
        for program in PROGRAMS:
            path = os.path.join(self.folder, program)
            self.assertTrue(os.access(path, os.X_OK), path)
        for launcher in ("varnel", "varscan", "varnel-report"):
            self.assertTrue(os.access(os.path.join(self.prefix, "bin", launcher), os.X_OK))
        self.assertTrue(os.access(os.path.join(self.folder, "varnel-report"), os.X_OK))
        self.assertTrue(os.path.isfile(
            os.path.join(self.prefix, "share", "man", "man1", "varnel-report.1.gz")))
        apps = os.path.join(self.prefix, "share", "applications")
        self.assertTrue(glob.glob(os.path.join(apps, "*arnel*.desktop")))
        self.assertTrue(glob.glob(os.path.join(apps, "*arscan*.desktop")))
        autostart = glob.glob(os.path.join(self.prefix, "**", "autostart", "*.desktop"),
                              recursive=True)
        self.assertTrue(autostart, "no autostart entry")
        icons = glob.glob(os.path.join(self.prefix, "share", "icons", "hicolor", "**", "varnel.*"),
                          recursive=True)
        self.assertTrue(icons, "no hicolor icon")

    def test_installed_report_reads_the_users_log_through_its_launcher(self):
        box = support.Sandbox()
        try:
            login = pwd.getpwuid(os.geteuid()).pw_name
            folder = os.path.join(box.root, "profile", "Varnel")
            os.makedirs(folder, exist_ok=True)
            support.write_log(os.path.join(folder, login + ".vrd"), [support.log_record(
                45371.5, name="", user="", phone="", device_type="", device_name="",
                duration_ms=61000, sent=10, received=20, speed=0)], user="", last_update=0.0)
            env = dict(os.environ, ALLUSERSPROFILE=os.path.join(box.root, "profile"))
            p = subprocess.run([os.path.join(self.prefix, "bin", "varnel-report"), "daily",
                                "--format", "csv"], env=env, capture_output=True, timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(p.stdout.decode().splitlines()[1], "2024-03-20,1,61000,20,10")
        finally:
            box.close()

    def test_each_installed_program_starts(self):
        for program, control in PROGRAMS.items():
            with self.subTest(program=program):
                box = support.Sandbox()
                try:
                    dump = os.path.join(box.root, "dump.txt")
                    script = box.script("probe", ["wait 1000", "dump " + dump, "quit"])
                    env = box.env(**{"VARNEL_PROBE_" + program: script,
                                     "VARNEL_UPDATE_URL": "http://127.0.0.1:9/none.xml"})
                    p = box.start(os.path.join(self.folder, program), env=env)
                    p.wait(timeout=60)
                    state = support.read_dump(dump)
                    self.assertIsNotNone(state, p.stdout.read().decode(errors="replace"))
                    self.assertIn(control, state["widgets"])
                finally:
                    box.close()

    def test_installed_programs_find_their_translations(self):
        box = support.Sandbox()
        try:
            persian = {"LANG": "fa_IR.UTF-8"}
            dump = os.path.join(box.root, "dump.txt")
            env = box.env(VARNEL_PROBE_Varscan=box.script("probe", ["wait 500", "dump " + dump,
                                                                     "quit"]), **persian)
            for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
                env.pop(name, None)
            box.start(os.path.join(self.folder, "Varscan"), env=env).wait(timeout=60)
            state = support.read_dump(dump)
            self.assertEqual(state["widgets"]["Form1"][2], "نمایشگر وارنل")
            self.assertEqual(state["places"]["Form1"][0], "rtl")
            report = subprocess.run([os.path.join(self.prefix, "bin", "varnel-report"), "--help"],
                                    env=env, capture_output=True, timeout=60)
            self.assertTrue(report.stdout.decode().startswith("کاربرد: "), report.stdout)
        finally:
            box.close()


if __name__ == "__main__":
    support.main()
