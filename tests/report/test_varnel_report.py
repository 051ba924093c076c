"""Runs the real varnel-report on logs written here byte by byte and reads
every output format back with real parsers: Python's csv and json, and the
Prometheus client's OpenMetrics and text-format parsers."""

import csv
import io
import json
import os
import pwd
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

from prometheus_client.openmetrics.parser import text_string_to_metric_families as openmetrics
from prometheus_client.parser import text_string_to_metric_families as prometheus_text

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

PROGRAM = None

DAY_2024_03_20 = 45371.0  # days since 1899-12-30


def record(start, name, device_name=b"ttyS0", duration=60000, sent=100, received=1000, **fields):
    return support.log_record(start, name=name, device_name=device_name, duration_ms=duration,
                              sent=sent, received=received, **fields)


def write_log(path, records, login=b"alice", tail=b""):
    support.write_log(path, records, user=login, last_update=DAY_2024_03_20, tail=tail)


# Names a log may hold that each format must carry safely, and the text they
# stand for (bytes that are no UTF-8 as U+FFFD).
HOSTILE = [
    (b"Home ISP", "Home ISP"),
    (b"a\x1b[31mred\x1b[0m", "a\x1b[31mred\x1b[0m"),
    (b'say "hi", ok', 'say "hi", ok'),
    (b"two\nlines", "two\nlines"),
    (b"caf\xe9", "caf\ufffd"),
    (b"csi\xc2\x9b2J", "csi\x9b2J"),
    (b"back\\slash", "back\\slash"),
    ("\u0627\u06cc\u0631\u0627\u0646".encode(), "\u0627\u06cc\u0631\u0627\u0646"),
]


def without_controls(text, keep):
    """What CSV and OpenMetrics, which have no escape for them, carry instead of
    control characters."""
    return "".join("\ufffd" if (ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f) and c not in keep
                   else c for c in text)


class ReportProgramTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnel-report-")
        self.log = os.path.join(self.dir, "alice.vrd")
        records = [record(DAY_2024_03_20 - 1 + 0.25 + i / 100.0, name)
                   for i, (name, _) in enumerate(HOSTILE)]
        records.append(record(DAY_2024_03_20 + 0.5, b"Big", duration=0xFFFFFFFF,
                              sent=0xFFFFFFFF, received=0xFFFFFFFF))
        records.append(record(float("nan"), b"Undated"))
        write_log(self.log, records, tail=b"\x5a" * 100)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_report(self, *args, env=None):
        environment = dict(os.environ, LC_ALL="C")
        environment.update(env or {})
        return subprocess.run([PROGRAM] + list(args), capture_output=True, env=environment,
                              timeout=60)

    def assertNoTerminalControls(self, data):
        text = data.decode("utf-8")  # also: the output is valid UTF-8
        for c in text:
            code = ord(c)
            if c in "\n\r\t":
                continue
            self.assertFalse(code < 0x20 or 0x7f <= code <= 0x9f, repr(text))

    def test_csv_list_parses_back(self):
        p = self.run_report("--format", "csv", "--hijri", self.log)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNoTerminalControls(p.stdout)
        rows = list(csv.DictReader(io.StringIO(p.stdout.decode("utf-8"), newline="")))
        self.assertEqual(list(rows[0].keys()),
                         ["start", "connection", "user", "phone", "device_type", "device_name",
                          "duration_ms", "received_bytes", "sent_bytes", "speed_bps"])
        self.assertEqual([r["connection"] for r in rows[:len(HOSTILE)]],
                         [without_controls(shown, "\t\r\n") for _, shown in HOSTILE])
        self.assertEqual(rows[0]["start"], "1402-12-29T06:00:00")
        big = rows[len(HOSTILE)]
        self.assertEqual(big["start"], "1403-01-01T12:00:00")
        self.assertEqual(int(big["duration_ms"]), 0xFFFFFFFF)
        self.assertEqual(rows[-1]["start"], "")
        self.assertEqual(len(rows), len(HOSTILE) + 2)

    def test_dash_reads_standard_input_from_a_file_or_a_pipe(self):
        expected = self.run_report("daily", "--format", "csv", self.log).stdout
        with open(self.log, "rb") as f:
            p = subprocess.run([PROGRAM, "daily", "--format", "csv", "-"], stdin=f,
                               capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, expected)
        # Through a pipe, in pieces smaller than a record.
        with open(self.log, "rb") as f:
            data = f.read()
        feeder = subprocess.Popen([PROGRAM, "daily", "--format", "csv", "-"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        for i in range(0, len(data), 300):
            feeder.stdin.write(data[i:i + 300])
            feeder.stdin.flush()
        out, err = feeder.communicate(timeout=60)
        self.assertEqual(feeder.returncode, 0, err)
        self.assertEqual(out, expected)
        # A folder on standard input is refused like any unreadable log.
        fd = os.open(self.dir, os.O_RDONLY)
        try:
            p = subprocess.run([PROGRAM, "-"], stdin=fd, capture_output=True, timeout=60)
        finally:
            os.close(fd)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"varnel-report: -: standard input cannot be read", p.stderr)

    def test_manual_page_renders_every_quote_and_names_itself(self):
        page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "report",
                            "varnel-report.1")
        if not shutil.which("man") or not shutil.which("lexgrog"):
            self.skipTest("man or lexgrog missing")
        shown = subprocess.run(["man", "-l", page], capture_output=True, timeout=60,
                               env=dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")).stdout
        text = re.sub(rb"\x08.", b"", shown).decode()  # no overstrikes
        self.assertIn('{"periods": [...], "total": {...}}', text)
        self.assertIn('{"connections": [...]}', text)
        whatis = subprocess.run(["lexgrog", page], capture_output=True, text=True, timeout=60)
        self.assertEqual(whatis.returncode, 0, whatis.stderr)
        self.assertIn("varnel-report - usage reports", whatis.stdout)

    def test_a_reader_that_goes_away_ends_the_report_quietly(self):
        big = os.path.join(self.dir, "big.vrd")
        write_log(big, [record(DAY_2024_03_20 + i / 1000, b"Office") for i in range(5000)])
        for view in (["--format", "csv"], [], ["daily"]):
            reader = subprocess.Popen([PROGRAM] + view + [big], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
            reader.stdout.readline()
            reader.stdout.close()  # as `| head -1` does
            err = reader.stderr.read()
            self.assertEqual(reader.wait(timeout=60), 0, (view, err))
            self.assertEqual(err, b"", view)
        # A full disk is still an error.
        if os.path.exists("/dev/full"):
            with open("/dev/full", "wb") as full:
                p = subprocess.run([PROGRAM, "--format", "csv", big], stdout=full,
                                   stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(p.returncode, 1)
            self.assertIn(b"cannot write the report", p.stderr)

    def test_the_text_list_streams_and_stops_when_its_reader_goes_away(self):
        # The log comes through a pipe that stays open: the first lines must
        # arrive before the report has seen the end of its log.
        one = record(DAY_2024_03_20 + 0.5, b"Office")
        report = subprocess.Popen([PROGRAM, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL="C"))
        more = threading.Event()

        def feed():
            try:
                report.stdin.write(support.log_header(b"alice", DAY_2024_03_20) + one * 2000)
                report.stdin.flush()
                more.wait(60)
                for _ in range(1000):
                    report.stdin.write(one * 100)
                    report.stdin.flush()
            except (BrokenPipeError, ValueError):
                pass

        feeder = threading.Thread(target=feed)
        feeder.start()
        try:
            ready, _, _ = select.select([report.stdout], [], [], 60)
            self.assertTrue(ready, "no line before the end of the log")
            lines = [report.stdout.readline() for _ in range(3)]
            self.assertTrue(lines[0].startswith(b"Start Time"), lines)
            self.assertTrue(lines[1].startswith(b"----"), lines)
            self.assertIn(b"Office", lines[2])
            report.stdout.close()  # as `| head -3` does, in the middle of the list
            # More of the log: at its next write the report finds its reader
            # gone and stops, without waiting for the end of its input.
            more.set()
            self.assertEqual(report.wait(timeout=60), 0)
            self.assertEqual(report.stderr.read(), b"")
        finally:
            more.set()
            report.kill()
            feeder.join(60)
            for stream in (report.stdin, report.stderr):
                try:
                    stream.close()
                except BrokenPipeError:
                    pass

    def test_csv_summaries_parse_back_oldest_first(self):
        p = self.run_report("daily", "--format", "csv", self.log)
        rows = list(csv.DictReader(io.StringIO(p.stdout.decode("utf-8"), newline="")))
        self.assertEqual([r["period"] for r in rows], ["2024-03-19", "2024-03-20"])
        self.assertEqual(int(rows[0]["connections"]), len(HOSTILE))
        self.assertEqual(int(rows[1]["received_bytes"]), 0xFFFFFFFF)

    def test_json_parses_back(self):
        p = self.run_report("--format", "json", self.log)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNoTerminalControls(p.stdout)
        connections = json.loads(p.stdout)["connections"]
        self.assertEqual([c["connection"] for c in connections[:len(HOSTILE)]],
                         [shown for _, shown in HOSTILE])
        self.assertIsNone(connections[-1]["start"])
        self.assertEqual(connections[len(HOSTILE)]["sent_bytes"], 0xFFFFFFFF)

        p = self.run_report("monthly", "--format", "json", self.log, self.log)
        summary = json.loads(p.stdout)
        self.assertEqual(summary["periods"][0]["period"], "2024-03")
        total = summary["total"]
        self.assertEqual(total["connections"], 2 * (len(HOSTILE) + 1))
        self.assertEqual(total["received_bytes"], 2 * (0xFFFFFFFF + 1000 * len(HOSTILE)))
        self.assertIsInstance(total["duration_ms"], int)

    def test_openmetrics_parses_back_with_both_prometheus_parsers(self):
        p = self.run_report("--format", "openmetrics", self.log)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNoTerminalControls(p.stdout)
        text = p.stdout.decode("utf-8")
        families = {f.name: f for f in openmetrics(text)}
        self.assertEqual(set(families), {"varnel_connections", "varnel_connected_seconds",
                                         "varnel_received_bytes", "varnel_sent_bytes"})
        for family in families.values():
            self.assertEqual(family.type, "counter")
        samples = {s.labels["connection"]: s for s in families["varnel_connections"].samples}
        expected = {without_controls(shown, "\n") for _, shown in HOSTILE} | {"Big", "Undated"}
        self.assertEqual(set(samples), expected)
        self.assertTrue(all(s.labels["log_user"] == "alice" for s in samples.values()))
        seconds = {s.labels["connection"]: s.value
                   for s in families["varnel_connected_seconds"].samples}
        self.assertAlmostEqual(seconds["Big"], 4294967.295)
        received = {s.labels["connection"]: s.value
                    for s in families["varnel_received_bytes"].samples}
        self.assertEqual(received["Big"], 0xFFFFFFFF)

        # The node exporter's textfile collector reads the older text format.
        values = {(s.name, s.labels["connection"]): s.value
                  for f in prometheus_text(text) for s in f.samples}
        self.assertEqual(values[("varnel_sent_bytes_total", "Big")], 0xFFFFFFFF)
        self.assertEqual(values[("varnel_connections_total", 'say "hi", ok')], 1)

    def test_text_output_shows_no_terminal_controls(self):
        for view in ("list", "daily", "monthly", "yearly"):
            p = self.run_report(view, "--hijri", self.log)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertNoTerminalControls(p.stdout)
        p = self.run_report("list", self.log)
        self.assertIn(b"a\\x1b[31mred\\x1b[0m", p.stdout)
        self.assertIn(b"1193:02:47", p.stdout)
        p = self.run_report("monthly", self.log)
        self.assertIn(b"1 connection has a start that is no date", p.stdout)

    def test_errors_and_exit_statuses(self):
        missing = os.path.join(self.dir, "missing.vrd")
        p = self.run_report("monthly", "--format", "csv", missing, self.log)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"missing.vrd: No such file or directory", p.stderr)
        self.assertIn(b"2024-03,", p.stdout)

        for args in (["--billing-day", "0"], ["--hijri", "--from", "1403-13-01"],
                     ["--nonsense"]):
            p = self.run_report(*args)
            self.assertEqual(p.returncode, 2, args)
            self.assertEqual(p.stdout, b"")
            self.assertIn(b"--help", p.stderr)

        p = self.run_report("--help")
        self.assertEqual(p.returncode, 0)
        self.assertTrue(p.stdout.startswith(b"Usage: varnel-report"))
        p = self.run_report("--version")
        self.assertEqual(p.returncode, 0)
        self.assertTrue(p.stdout.startswith(b"varnel-report "))

    def test_png_draws_the_usage_chart_without_a_display(self):
        picture = os.path.join(self.dir, "usage.png")
        env = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}
        p = self.run_report("monthly", "--png", picture, "--width", "640", "--height", "320",
                            self.log, env=env)
        if p.returncode == 2 and b"built without charts" in p.stderr:
            self.skipTest("this build draws no charts")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, b"")
        with open(picture, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (640, 320))
        p = self.run_report("daily", "--png", picture, self.log, env=env)
        with open(picture, "rb") as f:
            self.assertEqual(struct.unpack(">II", f.read(24)[16:24]), (800, 400))
        p = self.run_report("daily", "--png", os.path.join(self.dir, "no", "usage.png"),
                            self.log, env=env)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"the chart could not be written", p.stderr)

    def test_chart_module_comes_from_the_programs_own_folder_only(self):
        module = os.path.join(os.path.dirname(PROGRAM), "varnel-report-chart.so")
        if not os.path.exists(module):
            self.skipTest("this build draws no charts")
        # The lists start without the chart stack: nothing of Qt's drawing is
        # linked into the program itself.
        needed = subprocess.run(["readelf", "-d", PROGRAM], capture_output=True,
                                check=True).stdout
        for library in (b"Qt6Gui", b"Qt6Widgets", b"Qt6Charts"):
            self.assertNotIn(library, needed)

        # A copy of the program without its module: the chart is refused at
        # once, naming the module, and the list views still work. A module
        # planted in the current folder or on the library path is not taken.
        lone = os.path.join(self.dir, "installed")
        planted = os.path.join(self.dir, "planted")
        os.makedirs(lone)
        os.makedirs(planted)
        shutil.copy2(PROGRAM, lone)
        shutil.copy2(module, planted)
        program = os.path.join(lone, os.path.basename(PROGRAM))
        picture = os.path.join(self.dir, "usage.png")
        p = subprocess.run([program, "daily", "--png", picture, self.log], capture_output=True,
                           cwd=planted, timeout=60,
                           env=dict(os.environ, LC_ALL="C", LD_LIBRARY_PATH=planted,
                                    QT_PLUGIN_PATH=planted, DISPLAY=""))
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(p.stdout, b"")
        self.assertIn(b"varnel-report: --png cannot draw: the chart module cannot be loaded: "
                      + os.path.join(lone, "varnel-report-chart.so").encode(), p.stderr)
        self.assertFalse(os.path.exists(picture))
        p = subprocess.run([program, "--format", "csv", self.log], capture_output=True,
                           cwd=planted, timeout=60, env=dict(os.environ, LC_ALL="C"))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(b",Home ISP,", p.stdout)

        # The module beside the copy draws.
        shutil.copy2(module, lone)
        p = subprocess.run([program, "daily", "--png", picture, self.log], capture_output=True,
                           timeout=60, env=dict(os.environ, LC_ALL="C", DISPLAY=""))
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(picture, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_without_files_reads_the_current_users_log(self):
        folder = os.path.join(self.dir, "profile", "Varnel")
        os.makedirs(folder)
        login = pwd.getpwuid(os.geteuid()).pw_name
        write_log(os.path.join(folder, login + ".vrd"), [record(DAY_2024_03_20, b"Mine")])
        write_log(os.path.join(folder, "someone.vrd"), [record(DAY_2024_03_20, b"Theirs")])
        env = {"ALLUSERSPROFILE": os.path.join(self.dir, "profile")}
        p = self.run_report("--format", "csv", env=env)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(b",Mine,", p.stdout)
        self.assertNotIn(b"Theirs", p.stdout)
        # Another user's planted FIFO in the shared folder: skipped, the run succeeds.
        os.mkfifo(os.path.join(folder, "planted.vrd"))
        p = self.run_report("--all-users", "--format", "json", env=env)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(b"planted.vrd: skipped: not a regular file", p.stderr)
        users = [c["log_user"] for c in json.loads(p.stdout)["connections"]]
        # someone.vrd is the runner's file: it counts only when that is root's.
        self.assertEqual(users, sorted([login, "someone"] if os.geteuid() == 0 else [login]))


def main():
    global PROGRAM
    args = sys.argv[1:]
    PROGRAM = args[args.index("--program") + 1]
    unittest.main(argv=[sys.argv[0]])


if __name__ == "__main__":
    main()
