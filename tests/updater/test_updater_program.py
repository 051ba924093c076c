"""The Updater executable's entry: silent starts end by themselves when there is
nothing to download, only the single argument "silent" is a silent start, a
second start is refused before it looks at its arguments, and only manifests
signed with the key built into the program are applied.

Usage: test_updater_program.py --updater PATH --server PATH/http_server.py
                               --signing-key PATH (the build's test key; "" when none)
"""

import errno
import hashlib
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from signed_manifest import fresh, publish, sign  # noqa: E402

ARGS = {}

UP_TO_DATE = b"""<?xml version="1.0"?>
<update><versionsum>0.0.0.0</versionsum><filecount>1</filecount>
<fileinfo><f0><name>x</name><path>$x</path><link>http://127.0.0.1:1/x</link>
<version>0.0.0.0</version><size>1</size></f0></fileinfo></update>
"""


class LoopbackServer:
    def __init__(self, root):
        self.process = subprocess.Popen(
            [sys.executable, ARGS["server"], "--root", root, "--lifetime", "300",
             "--log", os.path.join(root, "requests.log")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode()
        self.port = int(line.split()[1])

        self.log = os.path.join(root, "requests.log")

    def requested(self, path):
        if not os.path.exists(self.log):
            return False
        with open(self.log) as f:
            return any(line.startswith("/" + path + "|") for line in f)

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)


def one_file_manifest(server, name, content, serial=1):
    return ("""<?xml version="1.0"?>
<update>%s<versionsum>1.0.0.0</versionsum><filecount>1</filecount>
<fileinfo><f0><name>%s</name><path>$%s</path><link>%s</link><version>1.0.0.1</version>
<size>%d</size><sha256>%s</sha256></f0></fileinfo></update>
""" % (fresh(serial), name, name, server.url("files/" + name), len(content),
       hashlib.sha256(content).hexdigest())).encode()


class UpdaterProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.root.name, "varnel.xml"), "wb") as f:
            f.write(UP_TO_DATE)
        os.makedirs(os.path.join(cls.root.name, "files"))
        cls.server = LoopbackServer(cls.root.name)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.root.cleanup()

    def setUp(self):
        self.runtime = tempfile.TemporaryDirectory()
        os.chmod(self.runtime.name, 0o700)

    def tearDown(self):
        self.runtime.cleanup()

    def start(self, arguments, manifest_url):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.runtime.name,
                   VARNEL_LOCK_DIR=self.runtime.name,
                   VARNEL_UPDATE_URL=manifest_url)
        return subprocess.Popen([ARGS["updater"]] + arguments, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_silent_starts_end_by_themselves(self):
        cases = [
            (["silent"], self.server.url("varnel.xml")),
            (["SILENT"], self.server.url("varnel.xml")),
            (["Silent"], "http://127.0.0.1:1/updates/varnel.xml"),
            (["silent"], self.server.url("missing.xml")),
        ]
        for arguments, url in cases:
            with self.subTest(arguments=arguments, url=url):
                process = self.start(arguments, url)
                try:
                    self.assertEqual(process.wait(60), 0)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()

    def test_version_says_whether_updates_are_enabled(self):
        out = subprocess.run([ARGS["updater"], "--version"], env=dict(os.environ, DISPLAY=""),
                             stdout=subprocess.PIPE, timeout=30, check=True).stdout.decode()
        self.assertTrue(out.startswith("Updater "), out)
        expected = ("Updates: enabled with a TEST key" if ARGS.get("signing-key")
                    else "Updates: ")
        self.assertIn(expected, out)

    def install_copy(self):
        folder = tempfile.mkdtemp()
        os.chmod(folder, 0o755)
        shutil.copy2(ARGS["updater"], folder)
        with open(os.path.join(folder, "notes.txt"), "wb") as f:
            f.write(b"old notes\n")
        return folder

    def run_silently_until(self, folder, manifest_url, predicate, seconds):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.runtime.name,
                   VARNEL_LOCK_DIR=self.runtime.name, HOME=self.runtime.name,
                   XDG_STATE_HOME=os.path.join(self.runtime.name, "state"),
                   VARNEL_UPDATE_URL=manifest_url)
        process = subprocess.Popen([os.path.join(folder, "Updater"), "silent"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and not predicate() and process.poll() is None:
                time.sleep(0.1)
            return predicate()
        finally:
            if process.poll() is None:
                process.kill()
            process.wait()

    def test_only_the_built_in_key_is_trusted(self):
        if not ARGS.get("signing-key"):
            self.skipTest("built without a test key")
        content = b"new notes from the release\n"
        with open(os.path.join(self.root.name, "files", "notes.txt"), "wb") as f:
            f.write(content)
        manifest = one_file_manifest(self.server, "notes.txt", content)
        notes_changed = None

        # An attacker's key planted beside the updater, with a manifest it signs:
        # nothing is applied.
        folder = self.install_copy()
        try:
            attacker = os.path.join(folder, "attacker.pem")
            subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", attacker],
                           check=True)
            subprocess.run(["openssl", "pkey", "-in", attacker, "-pubout", "-out",
                            os.path.join(folder, "update-key.pub")], check=True)
            for name, key in (("planted.xml", attacker), ("unsigned.xml", None)):
                with open(os.path.join(self.root.name, name), "wb") as f:
                    f.write(manifest)
                if key:
                    with open(os.path.join(self.root.name, name + ".sig"), "wb") as f:
                        f.write(sign(key, manifest))
                notes = os.path.join(folder, "notes.txt")
                notes_changed = lambda: open(notes, "rb").read() != b"old notes\n"
                self.assertFalse(self.run_silently_until(folder, self.server.url(name),
                                                         notes_changed, 8), name)
                self.assertFalse(self.server.requested("files/notes.txt"))

            # The same manifest signed with the build's key is applied.
            with open(os.path.join(self.root.name, "good.xml"), "wb") as f:
                f.write(manifest)
            with open(os.path.join(self.root.name, "good.xml.sig"), "wb") as f:
                f.write(sign(ARGS["signing-key"], manifest))
            self.assertTrue(self.run_silently_until(folder, self.server.url("good.xml"),
                                                    notes_changed, 60))
            self.assertEqual(open(os.path.join(folder, "notes.txt"), "rb").read(), content)
        finally:
            shutil.rmtree(folder)

    def test_other_arguments_open_the_window_and_wait(self):
        for arguments in (["silent", "x"], [], ["silence"], ["silent", "-reverse"]):
            with self.subTest(arguments=arguments):
                process = self.start(arguments, self.server.url("varnel.xml"))
                try:
                    time.sleep(1.5)
                    self.assertIsNone(process.poll(), "a normal start waits for the user")
                finally:
                    process.kill()
                    process.wait()


    def test_silent_start_of_an_installation_the_user_cannot_write_fetches_nothing(self):
        # An installation made for all users: root's folder, started by another
        # user (or, when the tests do not run as root, a folder without write access).
        folder = tempfile.mkdtemp()
        app = os.path.join(folder, "app")
        os.makedirs(app)
        shutil.copy2(ARGS["updater"], app)
        runtime = self.runtime.name
        dropped = None
        if os.geteuid() == 0:
            os.chmod(folder, 0o755)
            os.chmod(app, 0o755)
            os.chown(runtime, 65534, 65534)

            def dropped():
                os.setgid(65534)
                os.setuid(65534)
        else:
            os.chmod(app, 0o555)
        try:
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime,
                       HOME=runtime, VARNEL_UPDATE_URL=self.server.url("package.xml"))
            process = subprocess.Popen([os.path.join(app, "Updater"), "silent"], env=env,
                                       preexec_fn=dropped, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            try:
                self.assertEqual(process.wait(60), 0)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
            self.assertFalse(self.server.requested("package.xml"))
        finally:
            os.chmod(app, 0o755)
            shutil.rmtree(folder)

    def test_an_installation_a_package_owns_is_refused_also_as_root(self):
        # A folder dpkg installed (its own documentation folder), with the
        # Updater copied in for the length of the test: root can write there,
        # but the package manager keeps it up to date, so nothing is fetched.
        folder = "/usr/share/doc/dpkg"
        if os.geteuid() != 0 or not os.path.isdir(folder):
            self.skipTest("needs root and dpkg's own folder")
        with open("/var/lib/dpkg/info/dpkg.list") as f:
            self.assertIn(folder + "\n", f.read())
        copy = os.path.join(folder, "Updater-test-%d" % os.getpid())
        shutil.copy2(ARGS["updater"], copy)
        try:
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.runtime.name,
                       VARNEL_LOCK_DIR=self.runtime.name, HOME=self.runtime.name,
                       VARNEL_UPDATE_URL=self.server.url("packaged.xml"))
            process = subprocess.Popen([copy, "silent"], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            try:
                self.assertEqual(process.wait(60), 0)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
            self.assertFalse(self.server.requested("packaged.xml"))
        finally:
            os.unlink(copy)

    def test_a_user_start_takes_over_a_silent_run(self):
        if not ARGS.get("signing-key"):
            self.skipTest("built without a test key")
        manifest = UP_TO_DATE.replace(b"<update>", b"<update>" + fresh(1).encode())
        publish(self.root.name, "takeover.xml", manifest, ARGS["signing-key"])
        # The silent run's manifest arrives slowly: 20 bytes every 100 ms.
        slow = self.server.url("trickle/20/100/takeover.xml")
        mark = os.path.join(self.runtime.name,
                            "1k32SFGWjh23askUpdaterdlVarnelsdMutexkjsdf007.silent")

        # Control: left alone, the silent run ends by itself, saying nothing.
        alone = self.start(["silent"], slow)
        try:
            self.assertEqual(alone.wait(60), 0)
        finally:
            if alone.poll() is None:
                alone.kill()
                alone.wait()
        self.assertFalse(os.path.exists(mark))

        silent = self.start(["silent"], slow)
        user = None
        try:
            deadline = time.monotonic() + 30
            while not os.path.exists(mark) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(os.path.exists(mark), "the silent run left no mark")
            started = time.monotonic()
            user = self.start([], self.server.url("user.xml"))
            # The user's start is not refused (no box to wait on): it hands over
            # at once and ends, and fetches nothing itself.
            self.assertEqual(user.wait(10), 0)
            self.assertLess(time.monotonic() - started, 8)
            self.assertFalse(self.server.requested("user.xml"))
            # The silent run, taken over, tells its outcome in a box, as a check
            # the user started does, and waits on it instead of ending.
            deadline = time.monotonic() + 30
            while not self.server.requested("trickle/20/100/takeover.xml.sig"):
                self.assertLess(time.monotonic(), deadline, "the check never finished")
                time.sleep(0.1)
            time.sleep(3)
            self.assertIsNone(silent.poll(), "the taken-over run ended without a word")
        finally:
            for process in (silent, user):
                if process is not None and process.poll() is None:
                    process.kill()
                    process.wait()

    def test_second_start_is_refused_before_its_arguments_are_read(self):
        lock = os.path.join(self.runtime.name,
                            "1k32SFGWjh23askUpdaterdlVarnelsdMutexkjsdf007.lock")
        first = self.start([], self.server.url("varnel.xml"))
        second = None
        try:
            # The first start holds the instance lock once it is taken.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if os.path.exists(lock):
                    with open(lock) as f:
                        try:
                            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                            fcntl.flock(f, fcntl.LOCK_UN)
                        except OSError as e:
                            if e.errno in (errno.EAGAIN, errno.EACCES):
                                break
                time.sleep(0.05)
            else:
                self.fail("the first start never took its instance lock")

            # A silent second start with nothing to download would end by itself
            # once it had fetched its manifest; refused, it fetches nothing and
            # waits on its warning box instead.
            second = self.start(["silent"], self.server.url("second.xml"))
            time.sleep(3)
            self.assertFalse(self.server.requested("second.xml"))
            self.assertIsNone(second.poll(), "the refused start waits on its box")
            self.assertIsNone(first.poll(), "the first start is not affected")
        finally:
            for process in (first, second):
                if process is not None:
                    process.kill()
                    process.wait()


def main():
    rest = [sys.argv[0]]
    i = 1
    while i < len(sys.argv):
        if sys.argv[i].startswith("--") and i + 1 < len(sys.argv):
            ARGS[sys.argv[i][2:]] = sys.argv[i + 1]
            i += 2
        else:
            rest.append(sys.argv[i])
            i += 1
    unittest.main(argv=rest)


if __name__ == "__main__":
    main()
