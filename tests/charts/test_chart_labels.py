"""Draws varnel-report's usage chart at 800x400 and reads it back with OCR, as
a person would read it: the bars' labels are short period names (days of the
month, month names, years), never elided, and the title names the calendar
and the billing day."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

PROGRAM = None

DAY_2024_01_10 = 45301.0  # days since 1899-12-30
DAY_2022_01_15 = 44576.0


def ocr(path):
    """What tesseract reads in the picture, as a page and as scattered words, at
    its size and enlarged twice (as a reader would look closer): one reading
    alone is thrown by the bars' stripes now and then."""
    pictures = [path]
    if shutil.which("convert"):
        larger = path + ".2x.png"
        subprocess.run(["convert", path, "-resize", "200%", larger], check=True)
        pictures.append(larger)
    texts = []
    for picture in pictures:
        for mode in ("3", "11"):
            p = subprocess.run(["tesseract", picture, "stdout", "--psm", mode],
                               capture_output=True, text=True, check=True)
            texts.append(p.stdout)
    return "\n".join(texts)


class ChartLabels(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", LANGUAGE="")

    def draw(self, view, records, *options):
        log = os.path.join(self.dir, view + ".vrd")
        support.write_log(log, records)
        picture = os.path.join(self.dir, view + ".png")
        subprocess.run([PROGRAM, view, "--png", picture, "--width", "800", "--height", "400",
                        *options, log], check=True, capture_output=True, env=self.env)
        return ocr(picture)

    def check_not_elided(self, text):
        self.assertNotIn("\u2026", text)
        self.assertNotIn("...", text)
        self.assertNotIn("2024-\u2026", text)

    def test_daily_bars_are_labelled_by_day_with_the_month(self):
        # 160 days, a connection a day: more than the picture shows.
        records = [support.log_record(DAY_2024_01_10 + day + 0.5, duration_ms=3600000 + day * 1000,
                                      sent=1000 * (day % 7 + 1), received=50000 * (day % 5 + 1))
                   for day in range(160)]
        text = self.draw("daily", records)
        self.check_not_elided(text)
        self.assertIn("Gregorian calendar", text)
        # The latest 120 days run from late February to mid June.
        months = [m for m in ("Feb", "Mar", "Apr", "May", "Jun") if m in text]
        self.assertGreaterEqual(len(months), 3, text)
        self.assertIn("120 of 160 days", text)

    def test_monthly_bars_are_labelled_by_month_and_year(self):
        records = [support.log_record(DAY_2022_01_15 + 30.4 * month, duration_ms=7200000,
                                      sent=2000, received=90000 + month * 1000)
                   for month in range(30)]
        text = self.draw("monthly", records, "--billing-day", "15")
        self.check_not_elided(text)
        self.assertIn("billing day 15", text)
        self.assertTrue("2022" in text and "2023" in text and "2024" in text, text)

    def test_solar_hijri_days_name_their_calendar(self):
        records = [support.log_record(DAY_2024_01_10 + day + 0.5, duration_ms=3600000,
                                      sent=1000, received=50000) for day in range(90)]
        text = self.draw("daily", records, "--hijri")
        self.check_not_elided(text)
        self.assertIn("Solar Hijri calendar", text)


def main():
    global PROGRAM
    args = sys.argv[1:]
    PROGRAM = args[args.index("--program") + 1]
    if not shutil.which("tesseract"):
        print("tesseract is missing: install tesseract-ocr")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]])


if __name__ == "__main__":
    main()
