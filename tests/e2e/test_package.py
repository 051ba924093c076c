"""Builds the Debian package from the build tree, checks what it holds and,
as root, installs it, starts the installed monitor and removes it again."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

SHARED = "/var/lib/varnel"


@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"), "needs cpack and dpkg")
class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="varnel-deb-")
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.out,
                        "--config", os.path.join(support.ARGS["build"], "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
        debs = [f for f in os.listdir(cls.out) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.out, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_package_holds_the_suite(self):
        listing = subprocess.run(["dpkg-deb", "--contents", self.deb], check=True,
                                 capture_output=True, text=True).stdout
        paths = {line.split()[-1] for line in listing.splitlines()}
        folder = "./usr/%s/varnel/" % support.ARGS["libdir"]
        for expected in (folder + "Varnel", folder + "Varscan", folder + "Updater",
                         folder + "varnel-report", "./usr/bin/varnel-report",
                         "./usr/share/man/man1/varnel-report.1.gz",
                         "./usr/bin/varnel", "./usr/bin/varscan",
                         "./usr/share/applications/varnel.desktop",
                         "./usr/share/applications/varscan.desktop",
                         "./etc/xdg/autostart/varnel.desktop",
                         folder + "translations/varnel_fa.qm", folder + "translations/varscan_fa.qm",
                         folder + "translations/updater_fa.qm",
                         folder + "translations/varnel-report_fa.qm"):
            self.assertIn(expected, paths)
        depends = subprocess.run(["dpkg-deb", "--field", self.deb, "Depends"], check=True,
                                 capture_output=True, text=True).stdout
        self.assertIn("libqt6widgets6", depends)

    @unittest.skipUnless(os.geteuid() == 0, "installing a package needs root")
    def test_installs_creates_log_folder_and_removes_cleanly(self):
        subprocess.run(["dpkg", "-i", self.deb], check=True, stdout=subprocess.DEVNULL)
        try:
            info = os.stat(os.path.join(SHARED, "Varnel"))
            self.assertTrue(stat.S_ISDIR(info.st_mode))
            self.assertEqual(stat.S_IMODE(info.st_mode), 0o1777)

            box = support.Sandbox()
            try:
                dump = os.path.join(box.root, "dump.txt")
                env = box.env(VARNEL_PROBE_Varnel=box.script("probe", [
                    "wait 500", "dump " + dump, "quit"]))
                env.pop("ALLUSERSPROFILE")  # the launcher supplies the shared folder
                subprocess.run(["/usr/bin/varnel"], env=env, timeout=60,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.assertIsNotNone(support.read_dump(dump))
            finally:
                box.close()
            report = subprocess.run(["/usr/bin/varnel-report", "--version"],
                                    capture_output=True, timeout=60)
            self.assertEqual(report.returncode, 0, report.stderr)
        finally:
            subprocess.run(["dpkg", "--purge", "varnel"], check=True, stdout=subprocess.DEVNULL)
        for path in ("/usr/bin/varnel", "/usr/bin/varnel-report",
                     "/usr/share/man/man1/varnel-report.1.gz",
                     "/usr/%s/varnel" % support.ARGS["libdir"],
                     "/etc/xdg/autostart/varnel.desktop", SHARED):
            self.assertFalse(os.path.exists(path), path)


if __name__ == "__main__":
    support.main()
