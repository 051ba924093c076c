"""scripts/run.sh on an account without a display: the per-user log folder it
chooses is created, with its parents, for the user alone."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        # The real run.sh in a tree whose installer and build do nothing and
        # whose "Varnel" only tells the folder it would log into.
        self.root = tempfile.mkdtemp(prefix="varnel-run-")
        scripts = os.path.join(self.root, "scripts")
        os.makedirs(scripts)
        shutil.copy2(os.path.join(support.ARGS["source"], "scripts", "run.sh"), scripts)
        for name in ("install-deps.sh", "build.sh"):
            self.write(os.path.join(scripts, name), "#!/bin/sh\nexit 0\n")
        self.bin = os.path.join(self.root, "build", "bin")
        os.makedirs(self.bin)
        self.write(os.path.join(self.bin, "Varnel"), "#!/bin/sh\necho \"$ALLUSERSPROFILE\"\n")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    @staticmethod
    def write(path, text):
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def run_script(self):
        env = {"PATH": os.environ["PATH"], "HOME": self.home}
        return subprocess.run([os.path.join(self.root, "scripts", "run.sh")], env=env,
                              capture_output=True, text=True, timeout=30)

    def test_log_folder_is_the_users_own_with_its_parents(self):
        folder = os.path.join(self.home, ".local", "share", "Varnel")
        for title in ("first run, no ~/.local", "an earlier run left it open to all"):
            with self.subTest(title):
                result = self.run_script()
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.splitlines()[-1],
                                 os.path.join(self.home, ".local", "share"))
                info = os.lstat(folder)
                self.assertTrue(stat.S_ISDIR(info.st_mode))
                self.assertEqual(stat.S_IMODE(info.st_mode), 0o700)
                self.assertEqual(info.st_uid, os.geteuid())
                os.chmod(folder, 0o1777)


if __name__ == "__main__":
    support.main()
