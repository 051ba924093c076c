#!/usr/bin/env bash
# The Windows programs end to end under Wine and Xvfb. Varnel.exe, with the
# stand-in rasapi32.dll beside it, logs connections made through Windows'
# remote-access API as a modem would make them (the stand-in's state file,
# rewritten by this script): one with its status window and tray read back
# from screenshots, one across a kill -9 and a restart of Varnel.exe, and one
# whose counters pass 2^32, across a restart too. Each is logged exactly once,
# whole, and the log equals the one the Linux Varnel writes for the same
# connections (fed the same numbers through its simulated service) byte for
# byte but for the clock readings. Varscan.exe then shows the log in both
# calendars (read back with tesseract). The screenshots are kept in OUTDIR/e2e/.
#
#   scripts/windows/e2e.sh OUTDIR [LINUX_BIN]
#
# OUTDIR is what build.sh laid out; LINUX_BIN (default build/bin) holds the
# Linux Varnel for the comparison, which is skipped, and says so, without it.
# The stand-in is a test fixture: it goes beside a copy of the programs, never
# into OUTDIR's release layout.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 OUTDIR [LINUX_BIN]" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(cd "$1" && pwd)
linux_bin=${2:-$root/build/bin}
build=${VARNEL_WINDOWS_BUILD_DIR:-$root/build-windows}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# The stand-in rasapi32.dll beside the programs is loaded, not Wine's own
# (which sees no connections); no simulated service stands in for it.
export WINEDLLOVERRIDES="mscoree,mshtml=;rasapi32=n"
unset VARNEL_RAS_SIMULATION
shots="$out/e2e"
rm -rf "$shots"
mkdir -p "$shots"
say() { echo "e2e.sh: $*" >&2; }
# What was on the screen when it failed is kept beside the other screenshots.
fail() {
  import -window root "$shots/failure.png" 2>/dev/null || true
  say "FAILED: $* (the screen: $shots/failure.png)"
  exit 1
}
started=$SECONDS
lap() { say "$1 ($((SECONDS - started)) s)"; started=$SECONDS; }

# A private X server for the windows; the programs and it end with the script.
display=:$((60 + RANDOM % 200))
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pids=()
cleanup() {
  # A monitor asked to end early, before its handler is up, is made to.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 1
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
# Wine processes of this prefix left from an earlier run (the tests' desktop
# with its tray) hold on to that run's display; they end, so that the tray
# comes up on this one.
wineserver -k 2>/dev/null || true
wineboot --init >/dev/null 2>&1 || true

drive_c="$WINEPREFIX/drive_c"
user=$(wine cmd /c echo %USERNAME% 2>/dev/null | tr -d '\r')
log="$drive_c/ProgramData/Varnel/$user.vrd"
rm -rf "$drive_c/ProgramData/Varnel"

# The programs as the installer lays them out, with the stand-in beside them.
app="$build/e2e-app"
rm -rf "$app"
mkdir -p "$app"
cp -al "$out/." "$app/"
rm -rf "$app/tests" "$app/e2e"
cp "$out/tests/rasapi32.dll" "$app/" || fail "no stand-in rasapi32.dll in $out/tests"

# One description of the line for both monitors: the stand-in's state file
# for Varnel.exe, the simulated service's file for the Linux Varnel (which
# skips the handle, a key it does not know).
state="$drive_c/varnel-ras.txt"
export VARNEL_RAS_STANDIN_STATE='C:\varnel-ras.txt'
linux=
[ -x "$linux_bin/Varnel" ] && linux=$(mktemp -d)
# line HANDLE SENT RECEIVED DURATION_MS: one modem connection up, its
# counters since it came up; with no arguments, none (hung up).
line() {
  local text=
  if [ $# -gt 0 ]; then
    text="[connection]
handle = $1
name = Home ISP
device-type = modem
device-name = COM3
phone = 5551234
user = alice
sent = $2
received = $3
speed = 56000
duration = $4"
  fi
  printf '%s\n' "$text" >"$state.new"
  mv "$state.new" "$state"
  if [ -n "$linux" ]; then
    printf '%s\n' "$text" >"$linux/dial.txt.new"
    mv "$linux/dial.txt.new" "$linux/dial.txt"
  fi
}
# Two ticks of a hidden monitor (5 s each): both monitors saw the line as it is.
settle() { sleep 11; }
records_of() { echo $((($(stat -c %s "$1" 2>/dev/null || echo 40) - 40) / 816)); }

# Waits up to $2 seconds for the file $1 to hold at least $3 bytes.
wait_for_size() {
  local i
  for ((i = 0; i < $2 * 2; ++i)); do
    [ -f "$1" ] && [ "$(stat -c %s "$1")" -ge "$3" ] && return 0
    sleep 0.5
  done
  return 1
}
# Waits up to $2 seconds for a window whose name matches $1.
wait_for_window() {
  local i
  for ((i = 0; i < $2; ++i)); do
    xdotool search --name "$1" >/dev/null 2>&1 && return 0
    sleep 1
  done
  return 1
}
# Waits for log $1 to hold $2 records, then a tick more: none follows.
expect_records() {
  wait_for_size "$1" 30 $((40 + 816 * $2)) || fail "$1 holds $(records_of "$1") records, not $2"
  sleep 6
  [ "$(records_of "$1")" -eq "$2" ] || fail "$1 holds $(records_of "$1") records, not $2"
}

# Whether Varnel's engine runs: its window of class Varnel.EndRequests (never
# shown, so no X window) exists then. The tray, Wine's desktop's, outlives a
# killed Varnel and tells nothing of a restart. A small Windows program asks.
cat >"$build/varnel-window.c" <<'SOURCE'
#include <windows.h>
int main(void) { return FindWindowW(L"Varnel.EndRequests", NULL) != NULL ? 0 : 1; }
SOURCE
x86_64-w64-mingw32-gcc -O2 -o "$build/varnel-window.exe" "$build/varnel-window.c"
varnel_pids() { pgrep -f 'e2e-app.Varnel\.exe' || true; }
start_varnel() {
  local i
  (cd "$app" && exec wine "$app/Varnel.exe" >>"$shots/varnel.log" 2>&1) &
  pids+=($!)
  disown $!  # its kill -9 is this script's doing, not news for its output
  for ((i = 0; i < 60; ++i)); do
    wine "$build/varnel-window.exe" 2>/dev/null && return 0
    sleep 1
  done
  fail "Varnel.exe did not start"
}
# What a crash or the task manager's End task does: no end request, no
# checkpoint written on the way out.
kill_varnel() {
  local pid i
  for pid in $(varnel_pids); do kill -9 "$pid" 2>/dev/null || true; done
  for ((i = 0; i < 20; ++i)); do
    [ -z "$(varnel_pids)" ] && return 0
    sleep 0.5
  done
  fail "Varnel.exe outlived kill -9"
}

# ---- The Linux Varnel beside it, on the same line ---------------------------
line
if [ -n "$linux" ]; then
  # No display: the Linux monitor runs without windows and logs all the same.
  env -u DISPLAY -u WAYLAND_DISPLAY VARNEL_RAS_SIMULATION="$linux/dial.txt" \
    ALLUSERSPROFILE="$linux" "$linux_bin/Varnel" >"$linux/varnel.log" 2>&1 &
  pids+=($!)
  linux_log="$linux/Varnel/$(id -un).vrd"
else
  say "no Linux Varnel in $linux_bin: the comparison with its records is skipped"
fi

# ---- A connection, its status window and its tray ---------------------------
start_varnel
wait_for_window "Wine System Tray" 60 || fail "Varnel.exe put no icon in the tray"
lap "Varnel.exe started"
# Traffic from the first second: the line comes up with bytes counted.
line 4112 5000 90000 15000
settle
import -window root "$shots/varnel-tray.png"
# The icon's menu, and from it the status window (Wine's tray is no picture of
# Windows' own; the menu and the window are Varnel's).
tray=$(xdotool search --name "Wine System Tray" | head -1)
xdotool mousemove --window "$tray" 10 10 click 3
sleep 2
import -window root "$shots/varnel-menu.png"
xdotool key r
sleep 3
import -window root "$shots/varnel-status.png"
# The window opens in the middle of the screen; tesseract reads its light text
# on blue best in grey, enlarged.
convert "$shots/varnel-status.png" -gravity center -crop 440x260+0+0 +repage \
  -colorspace Gray -resize 300% "$shots/varnel-status.big.png"
tesseract "$shots/varnel-status.big.png" - 2>/dev/null >"$shots/varnel-status.txt" || true
for cell in "Home.{0,3}SP" "5551234" "00:00:15" "87.89 KB"; do
  grep -qE "$cell" "$shots/varnel-status.txt" ||
    fail "Varnel.exe's status window does not show /$cell/ (read: $shots/varnel-status.txt)"
done
line  # hung up: the next tick logs the connection
expect_records "$log" 1
lap "Varnel.exe logged a connection through the remote-access stand-in"

# ---- kill -9 while a connection is up, and a restart ------------------------
line 4128 1000 2000 1000
settle  # seen coming up: the checkpoint holds it
line 4128 20000 300000 60000
settle
kill_varnel
line 4128 30000 400000 90000
start_varnel
settle
line 4128 35000 450000 120000
settle
line
expect_records "$log" 2
lap "a connection across a kill -9 and a restart is logged once"

# ---- Counters past 2^32, across a restart -----------------------------------
line 4144 3000 4000 2000
settle
line 4144 4294960000 5000 3000000
settle
# Past 2^32 sent: RAS_STATS holds the low 32 bits. The part a record holds
# is logged, and the rest goes on across the restart.
line 4144 $((4294967296 + 7000)) 6000 3010000
settle
expect_records "$log" 3
kill_varnel
line 4144 $((4294967296 + 9000)) 7000 3020000
start_varnel
settle
line
expect_records "$log" 4
kill_varnel
lap "a connection past 2^32 is logged once, in the parts a record holds"

# Each record's counters: what the connections counted, once each.
python3 - "$log" <<'CHECK' || fail "Varnel.exe's records are not the connections' counters"
import struct, sys
data = open(sys.argv[1], "rb").read()
# (duration, sent, received) of each record.
got = [struct.unpack_from("<III", data, at + 800) for at in range(40, len(data), 816)]
want = [(15000, 5000, 90000), (120000, 35000, 450000), (3000000, 4294960000, 5000),
        (20000, 4294967296 + 9000 - 4294960000, 2000)]
assert got == want, got
CHECK

# ---- The same connections on Linux ------------------------------------------
if [ -n "$linux" ]; then
  expect_records "$linux_log" 4
  kill "${pids[0]}" 2>/dev/null || true
  # Byte for byte, but for the clock readings: the header's last update and
  # each record's start, the moments each monitor ran.
  python3 - "$log" "$linux_log" <<'CHECK' || fail "the records differ"
import sys
windows, linux = (open(p, "rb").read() for p in sys.argv[1:3])
assert len(windows) == len(linux) == 40 + 4 * 816, (len(windows), len(linux))
def masked(b):
    b = bytearray(b)
    b[32:40] = bytes(8)
    for at in range(40, len(b), 816):
        b[at:at + 8] = bytes(8)
    return bytes(b)
if masked(windows) != masked(linux):
    diff = [i for i in range(len(linux)) if masked(windows)[i] != masked(linux)[i]]
    sys.exit(f"differing bytes at {diff[:20]}")
CHECK
  say "the records are the Linux build's, byte for byte but for the times"
  rm -rf "$linux"
fi

# ---- Varscan.exe shows it, in both calendars ------------------------------
(cd "$out" && wine Varscan.exe "$(winepath -w "$log")" >"$shots/varscan.log" 2>&1) &
pids+=($!)
wait_for_window "Varnel Viewer" 60 || fail "Varscan.exe showed no window"
sleep 4
window=$(xdotool search --name "Varnel Viewer" | tail -1)
import -window "$window" "$shots/varscan.png"
# The calendar button sits in the window's top right corner.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH - 50)) 16 click 1
sleep 2
import -window "$window" "$shots/varscan-hijri.png"

read_back() { convert "$1" -resize 200% "$1.big.png" && tesseract "$1.big.png" - 2>/dev/null; }
gregorian=$(read_back "$shots/varscan.png")
hijri=$(read_back "$shots/varscan-hijri.png")
printf '%s\n' "$gregorian" >"$shots/varscan.txt"
printf '%s\n' "$hijri" >"$shots/varscan-hijri.txt"
year=$(date +%Y)
# OCR may read a grid line beside a cell as a letter, or an I as an l: "Home
# ISP" as "HomelISP" or "HomelSP".
for cell in "Home.{0,3}SP" "5551234" "COM3" "alice" "00:00:15" "56000bps" "$year"; do
  grep -qE "$cell" <<<"$gregorian" || fail "Varscan.exe does not show /$cell/ (read: $shots/varscan.txt)"
done
# The Solar Hijri year runs 621 or 622 years behind.
grep -qE "\b($((year - 622))|$((year - 621)))\b" <<<"$hijri" ||
  fail "Varscan.exe shows no Solar Hijri year (read: $shots/varscan-hijri.txt)"
say "Varscan.exe shows the record in both calendars"

# ---- varnel-report.exe reports it, as the Linux varnel-report does --------
kill "${pids[-1]}" 2>/dev/null || true
wine taskkill /f /im Varscan.exe >/dev/null 2>&1 || true
win_log=$(winepath -w "$log")
# Redirected to a file, the report's bytes as they are: no "\r" is added.
report_exe() { (cd "$out" && wine varnel-report.exe "$@"); }
views=("list --format csv" "list --format json" "list --format openmetrics" "daily"
  "daily --hijri --format csv" "monthly --billing-day 5" "yearly --format json" "yearly --hijri")
if [ -x "$linux_bin/varnel-report" ]; then
  for view in "${views[@]}" "list" "list --hijri"; do
    name=$(tr ' ' '_' <<<"$view")
    # shellcheck disable=SC2086 # the view's words are the options
    report_exe $view "$win_log" >"$shots/report-$name.windows" 2>"$shots/report-$name.err" ||
      fail "varnel-report.exe $view failed: $(cat "$shots/report-$name.err")"
    # shellcheck disable=SC2086
    LC_ALL=C.UTF-8 "$linux_bin/varnel-report" $view "$log" >"$shots/report-$name.linux"
  done
  for view in "${views[@]}"; do
    name=$(tr ' ' '_' <<<"$view")
    cmp -s "$shots/report-$name.windows" "$shots/report-$name.linux" ||
      fail "varnel-report.exe $view differs from Linux: $(diff "$shots/report-$name.linux" \
        "$shots/report-$name.windows" | head -20)"
  done
  # The text list writes a connection's start as the system's locale writes a
  # date and time ("12/13/2026 7:55:58 PM" in Windows' English, "13 Dec 2026
  # 19:55:58" in Linux's C locale): that column names the same moment, and
  # the rest of each line is the same, byte for byte.
  for name in list list_--hijri; do
    python3 - "$shots/report-$name.windows" "$shots/report-$name.linux" <<'PYEOF' ||
import datetime, re, sys

def split(line):
    found = re.match(r"(.*?\S)(  +)(.*)$", line)
    return (found.group(1), found.group(3)) if found else (line, "")

def moment(text):
    clock = re.search(r"(\d{1,2}):(\d\d):(\d\d)(?: ([AP]M))?$", text)
    if not clock:
        return text
    hour = int(clock.group(1)) % 12 if clock.group(4) else int(clock.group(1))
    hour += 12 if clock.group(4) == "PM" else 0
    day = text[: clock.start()].strip()
    for form in ("%d %b %Y", "%m/%d/%Y"):
        try:
            day = datetime.datetime.strptime(day, form).date().isoformat()
        except ValueError:
            pass
    return (day, hour, clock.group(2), clock.group(3))

windows, linux = (open(p, encoding="utf-8").read().splitlines() for p in sys.argv[1:3])
assert len(windows) == len(linux), (len(windows), len(linux))
for w, l in zip(windows, linux):
    (w_start, w_rest), (l_start, l_rest) = split(w), split(l)
    assert w_rest == l_rest, (w, l)
    if set(w_start) == {"-"}:  # the rule under the titles, as wide as the column
        assert set(l_start) == {"-"}, l_start
        continue
    assert moment(w_start) == moment(l_start), (w_start, l_start)
PYEOF
      fail "varnel-report.exe's $name differs from Linux beyond the start's format"
  done
  # A path outside the ANSI code page reaches the report whole (the wide
  # command line), and the log's user named by it is written as UTF-8.
  persian_folder="$drive_c/$(printf '\xd8\xaf\xd8\xa7\xd8\xaf\xd9\x87')"  # داده
  persian_log="$persian_folder/$(printf '\xd8\xb1\xd8\xb6\xd8\xa7').vrd"  # رضا.vrd
  mkdir -p "$persian_folder"
  cp "$log" "$persian_log"
  report_exe --format openmetrics "$(winepath -w "$persian_log")" >"$shots/report-persian.windows" \
    2>"$shots/report-persian.err" || fail "varnel-report.exe cannot read $persian_log: $(cat "$shots/report-persian.err")"
  LC_ALL=C.UTF-8 "$linux_bin/varnel-report" --format openmetrics "$persian_log" >"$shots/report-persian.linux"
  cmp -s "$shots/report-persian.windows" "$shots/report-persian.linux" ||
    fail "varnel-report.exe's report of a log with a Persian name differs from Linux"
  grep -q "log_user=\"$(printf '\xd8\xb1\xd8\xb6\xd8\xa7')\"" "$shots/report-persian.windows" ||
    fail "varnel-report.exe does not name the Persian log's user ($shots/report-persian.windows)"
  rm -rf "$persian_folder"
  grep -q "Home ISP" "$shots/report-list.windows" ||
    fail "varnel-report.exe does not list the connection ($shots/report-list.windows)"
  say "varnel-report.exe's reports are the Linux ones: ${#views[@]} byte for byte, the text lists but for the locale's start format"
else
  say "no Linux varnel-report in $linux_bin: the comparison with its output is skipped"
fi

# The chart, drawn without a window under Wine, read back: its titles with
# the calendar, its bars' names, the day and the time on its axes.
report_exe daily --png 'C:\varnel-chart.png' "$win_log" >/dev/null 2>"$shots/report-png.err" ||
  fail "varnel-report.exe --png failed: $(cat "$shots/report-png.err")"
cp "$drive_c/varnel-chart.png" "$shots/report-chart.png"
chart=$(read_back "$shots/report-chart.png")
printf '%s\n' "$chart" >"$shots/report-chart.txt"
# Its axes: the day's 4.0 GiB (most of it the connection past 2^32) under a
# scale to 6.00GB, its 52 minutes under one to an hour.
for word in "Bytes per day, Gregorian calendar" "Connected time per day" "Received" "Sent" \
  "$(LC_ALL=C date +'%b %-d')" "6.00GB" "01:00:00"; do
  grep -qF "$word" <<<"$chart" ||
    fail "varnel-report.exe's chart does not show \"$word\" (read: $shots/report-chart.txt)"
done
say "varnel-report.exe drew the chart under Wine"

# ---- varnel-report.exe in a console window --------------------------------
# Without a file named, the current user's log below %ALLUSERSPROFILE%; the
# text reaches the console as UTF-16 (WriteConsoleW), so Persian shows too.
# A wider console than the default 80 columns, so a list row fits on a line.
wine reg add 'HKCU\Console' /v WindowSize /t REG_DWORD /d 0x00200078 /f >/dev/null 2>&1
wine reg add 'HKCU\Console' /v ScreenBufferSize /t REG_DWORD /d 0x012c0078 /f >/dev/null 2>&1
console_shot() {
  local shot=$1 language=$2 i
  wineserver -k 2>/dev/null || true
  (cd "$out" && LANG=$language wine wineconsole cmd /k \
    "varnel-report.exe list && varnel-report.exe monthly --hijri" >/dev/null 2>&1) &
  pids+=($!)
  for ((i = 0; i < 30; ++i)); do
    sleep 1
    import -window root "$shot"
    convert "$shot" -crop 1024x260+0+0 +repage -negate -resize 200% "$shot.big.png"
    tesseract "$shot.big.png" - 2>/dev/null >"$shot.txt" || true
    # cmd's prompt (the layout's folder, whatever its name) comes back once
    # both reports are written; no line of theirs ends in ">".
    grep -qE ">[[:space:]]*$" "$shot.txt" && return 0
  done
  return 1
}
console_shot "$shots/report-console.png" en_US.UTF-8 ||
  fail "varnel-report.exe's report did not show in the console (read: $shots/report-console.png.txt)"
# Tesseract reads the console's leading 0 of a duration as 6 now and then.
for cell in "Home.{0,3}SP" "5551234" "[06]0:00:15" "87.89KiB" "Total"; do
  grep -qE "$cell" "$shots/report-console.png.txt" ||
    fail "varnel-report.exe's console does not show /$cell/ (read: $shots/report-console.png.txt)"
done
# Tesseract here reads no Persian: that screenshot is for people to look at.
console_shot "$shots/report-console-fa.png" fa_IR.UTF-8 ||
  fail "varnel-report.exe's Persian report did not show in the console"
say "varnel-report.exe reports in a console window ($shots/report-console.png, report-console-fa.png)"
