"""The real programs in the user's language: under a Persian locale the three
windowed programs show Persian texts laid out right to left, with their
designed controls mirrored; under an English locale they are exactly as
designed. varnel-report speaks Persian to people, while its CSV, JSON and
OpenMetrics output stays byte for byte what it is in any other locale."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

LOCALE_VARIABLES = ("LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES")


def locale_env(env, lang, lc_all=None):
    env = dict(env)
    for name in LOCALE_VARIABLES:
        env.pop(name, None)
    env["LANG"] = lang
    if lc_all:
        env["LC_ALL"] = lc_all
    return env


PERSIAN = [("LANG", "fa_IR.UTF-8", None), ("LC_ALL", "en_US.UTF-8", "fa_IR.UTF-8")]
ENGLISH = [("LANG", "en_US.UTF-8", None), ("LC_ALL", "fa_IR.UTF-8", "en_GB.UTF-8")]

# Per program: what to do before the dump, its window, controls placed by the
# form's design at x with their English and Persian texts, and controls that
# stay at their designed x in both directions.
PROGRAMS = [
    {
        "program": "Varnel",
        # The status window is hidden until asked for.
        "steps": {"en": ["trigger &Restore Status"], "fa": ["trigger نمایش &وضعیت"]},
        "window": "Form1",
        "controls": [
            ("Label3", 40, "Connection Name:", "نام اتصال:"),
            ("Label9", 210, "Device Type:", "نوع دستگاه:"),
        ],
        "title": ("Varnel v2.2", "وارنل نسخهٔ ۲٫۲"),
        # Drawn over the background picture's own close spot and clock box.
        "kept": [("SpeedButton3", 355), ("Label1", 207)],
    },
    {
        "program": "Varscan",
        "steps": {"en": [], "fa": []},
        "window": "Form1",
        "controls": [
            ("Button1", 8, "&Open", "&گشودن"),
            ("Button4", 73, "Make a &Query", "ساخت &پرس‌وجو"),
            ("Button3", 643, "&Hijri Date", "تاریخ &هجری"),
            ("Edit1", 618, None, None),
            ("StringGrid1", 8, None, None),
        ],
        "title": ("Varnel Viewer", "نمایشگر وارنل"),
    },
    {
        "program": "Updater",
        "steps": {"en": [], "fa": []},
        "window": "UpdateForm",
        "controls": [
            ("Button1", 25, "Check for &Update", "&به‌روزرسانی"),
            ("Button2", 145, "&Close", "&بستن"),
            ("Label1", 16, "Overal Progress:", "پیشرفت کل:"),
            ("Bar1", 16, None, None),
        ],
        "title": ("Varnel Update", "به‌روزرسانی وارنل"),
    },
]


class WindowLanguageTest(unittest.TestCase):
    def setUp(self):
        self.box = support.Sandbox()

    def tearDown(self):
        self.box.close()

    def dump(self, program, steps, env):
        path = os.path.join(self.box.root, program + ".dump")
        if os.path.exists(path):
            os.remove(path)
        script = self.box.script(program + ".txt",
                                 ["wait 300", *steps, "wait 300", "dump " + path, "quit"])
        env["VARNEL_PROBE_" + program] = script
        process = self.box.start(os.path.join(support.ARGS["bin"], program), env=env)
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        state = support.read_dump(path)
        self.assertIsNotNone(state, program + " wrote no dump")
        return state

    def test_windows_follow_the_locale(self):
        for case in PROGRAMS:
            for language, variants in (("fa", PERSIAN), ("en", ENGLISH)):
                for variable, lang, lc_all in variants:
                    with self.subTest(program=case["program"], language=language, by=variable):
                        env = locale_env(self.box.env(), lang, lc_all)
                        state = self.dump(case["program"], case["steps"][language], env)
                        self.check(case, language, state)

    def check(self, case, language, state):
        persian = language == "fa"
        window = case["window"]
        direction, (_, _, width, _) = state["places"][window]
        self.assertEqual(direction, "rtl" if persian else "ltr")
        self.assertEqual(state["widgets"][window][2], case["title"][1 if persian else 0])
        for name, designed_x, english, farsi in case["controls"]:
            key = window + "/" + name
            _, (x, _, w, _) = state["places"][key]
            expected_x = width - designed_x - w if persian else designed_x
            self.assertEqual(x, expected_x, key)
            if english is not None:
                self.assertEqual(state["widgets"][key][2], farsi if persian else english, key)
        for name, designed_x in case.get("kept", []):
            key = window + "/" + name
            self.assertEqual(state["places"][key][1][0], designed_x, key)

    def test_viewer_table_titles_follow_the_locale(self):
        log = os.path.join(self.box.root, "alice.vrd")
        subprocess.run([sys.executable, os.path.join(support.ARGS["source"], "scripts",
                                                     "sample-log.py"), log, "alice"], check=True)
        for language, lang, titles in (("fa", "fa_IR.UTF-8", ("زمان شروع", "نام اتصال")),
                                       ("en", "en_US.UTF-8", ("Start Time", "Con. Name"))):
            with self.subTest(language=language):
                path = os.path.join(self.box.root, "viewer.dump")
                env = locale_env(self.box.env(), lang)
                env["VARNEL_PROBE_Varscan"] = self.box.script(
                    "viewer.txt", ["wait 300", "click Form1/Button3", "wait 300",
                                   "dump " + path, "quit"])
                process = self.box.start(os.path.join(support.ARGS["bin"], "Varscan"), [log], env=env)
                process.wait(timeout=60)
                state = support.read_dump(path)
                self.assertEqual(tuple(state["headers"]["Form1/StringGrid1"][1:3]), titles)
                # A Solar Hijri start reads in one set of digits: Persian ones
                # under Persian, ASCII ones otherwise.
                start = state["rows"]["Form1/StringGrid1"][0][1]
                persian_digits = sum("\u06f0" <= ch <= "\u06f9" for ch in start)
                ascii_digits = sum(ch.isascii() and ch.isdigit() for ch in start)
                if language == "fa":
                    self.assertEqual((ascii_digits, persian_digits > 10), (0, True), start)
                else:
                    self.assertEqual((persian_digits, ascii_digits > 10), (0, True), start)
                os.remove(path)


class ReportLanguageTest(unittest.TestCase):
    """varnel-report as a process, without the probe."""

    @classmethod
    def setUpClass(cls):
        cls.box = support.Sandbox()
        cls.log = os.path.join(cls.box.root, "alice.vrd")
        subprocess.run([sys.executable, os.path.join(support.ARGS["source"], "scripts",
                                                     "sample-log.py"), cls.log, "alice"], check=True)
        cls.report = os.path.join(support.ARGS["bin"], "varnel-report")

    @classmethod
    def tearDownClass(cls):
        cls.box.close()

    def run_report(self, args, lang, lc_all=None):
        env = locale_env(os.environ, lang, lc_all)
        env["HOME"] = self.box.home
        result = subprocess.run([self.report, *args], env=env, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_machine_output_is_the_same_in_every_locale(self):
        for view in ("list", "daily", "monthly", "yearly"):
            for form in ("csv", "json", "openmetrics"):
                if form == "openmetrics" and view != "list":
                    continue
                for calendar in ([], ["--hijri"]):
                    args = [view, "--format", form, *calendar, self.log]
                    with self.subTest(args=" ".join(args[:-1])):
                        reference = self.run_report(args, "C")
                        self.assertTrue(reference)
                        for lang, lc_all in (("fa_IR.UTF-8", None), ("en_US.UTF-8", "fa_IR.UTF-8"),
                                             ("en_US.UTF-8", None)):
                            self.assertEqual(self.run_report(args, lang, lc_all), reference)

    def test_texts_for_people_follow_the_locale(self):
        cases = [
            (["--help"], "fa_IR.UTF-8", "کاربرد: varnel-report [VIEW] [OPTIONS] [FILE...]\n"),
            (["--help"], "en_US.UTF-8", "Usage: varnel-report [VIEW] [OPTIONS] [FILE...]\n"),
            (["daily", self.log], "fa_IR.UTF-8", "دوره"),
            (["daily", self.log], "en_US.UTF-8", "Period"),
            (["list", self.log], "fa_IR.UTF-8", "زمان شروع"),
            (["list", self.log], "en_US.UTF-8", "Start Time"),
        ]
        for args, lang, start in cases:
            with self.subTest(args=args[0], lang=lang):
                self.assertTrue(self.run_report(args, lang).decode().startswith(start))
        english_totals = self.run_report(["daily", self.log], "en_US.UTF-8").decode()
        persian_totals = self.run_report(["daily", self.log], "fa_IR.UTF-8").decode()
        self.assertIn("\nTotal ", english_totals)
        self.assertIn("\nمجموع ", persian_totals)

    def test_chart_titles_follow_the_locale(self):
        pictures = {}
        for lang in ("C", "en_US.UTF-8", "fa_IR.UTF-8"):
            path = os.path.join(self.box.root, f"usage-{lang}.png")
            self.run_report(["daily", "--png", path, self.log], lang)
            with open(path, "rb") as f:
                pictures[lang] = f.read()
            self.assertTrue(pictures[lang].startswith(b"\x89PNG"))
        self.assertEqual(pictures["en_US.UTF-8"], pictures["C"])
        self.assertNotEqual(pictures["fa_IR.UTF-8"], pictures["C"])

    def test_errors_follow_the_locale_and_keep_their_exit_status(self):
        short = os.path.join(self.box.root, "short.vrd")
        with open(short, "wb") as f:
            f.write(b"VRD")
        cases = [
            (["--bogus"], 2,
             "varnel-report: unknown option '--bogus'\n"
             "Try 'varnel-report --help' for more information.\n",
             "varnel-report: گزینهٔ ناشناخته '--bogus'\n"
             "برای آگاهی بیشتر 'varnel-report --help' را ببینید.\n"),
            (["--from", "1403-13-01", "--hijri"], 2,
             "varnel-report: --from '1403-13-01' is no Solar Hijri day YYYY-MM-DD\n",
             "varnel-report: --from '1403-13-01' روز هجری شمسی به شکل YYYY-MM-DD نیست\n"),
            ([short], 1,
             f"varnel-report: {short}: not a log file (shorter than the 40-byte header)\n",
             f"varnel-report: {short}: پروندهٔ لاگ نیست (کوتاه‌تر از سرآیند ۴۰ بایتی)\n"),
        ]
        for args, status, english, persian in cases:
            for lang, lc_all, expected in (("C", None, english), ("en_US.UTF-8", None, english),
                                           ("en_US.UTF-8", "fa_IR.UTF-8", persian),
                                           ("fa_IR.UTF-8", None, persian)):
                with self.subTest(args=args[0], lang=lang, lc_all=lc_all):
                    env = locale_env(os.environ, lang, lc_all)
                    env["HOME"] = self.box.home
                    result = subprocess.run([self.report, *args], env=env, capture_output=True,
                                            timeout=60)
                    self.assertEqual(result.returncode, status)
                    self.assertTrue(result.stderr.decode().startswith(expected),
                                    result.stderr.decode())


if __name__ == "__main__":
    support.main()
