#!/usr/bin/env bash
# The Windows programs end to end under Wine and Xvfb: Varnel.exe logs a
# simulated connection, the record matches the one the Linux Varnel writes for
# the same connection, and Varscan.exe shows it in both calendars (read back
# from screenshots with tesseract). The screenshots are kept in OUTDIR/e2e/.
#
#   scripts/windows/e2e.sh OUTDIR [LINUX_BIN]
#
# OUTDIR is what build.sh laid out; LINUX_BIN (default build/bin) holds the
# Linux Varnel for the comparison, which is skipped, and says so, without it.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 OUTDIR [LINUX_BIN]" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(cd "$1" && pwd)
linux_bin=${2:-$root/build/bin}
build=${VARNEL_WINDOWS_BUILD_DIR:-$root/build-windows}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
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
dial="$drive_c/varnel-dial.txt"
connection='[connection]
name = Home ISP
device-type = modem
device-name = COM3
phone = 5551234
user = alice
sent = 5000
received = 90000
speed = 56000
duration = 15000'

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
record_size=$((40 + 816))

# ---- Varnel.exe logs a connection -----------------------------------------
printf '%s\n' "$connection" >"$dial"
(cd "$out" && VARNEL_RAS_SIMULATION='C:\varnel-dial.txt' wine Varnel.exe >"$shots/varnel.log" 2>&1) &
pids+=($!)
wait_for_window "Wine System Tray" 60 || fail "Varnel.exe put no icon in the tray"
sleep 5  # a tick or two: the icon shows the connection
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
: >"$dial"  # hang up; the next tick logs the connection
wait_for_size "$log" 30 "$record_size" || fail "Varnel.exe wrote no record to $log"
say "Varnel.exe logged the connection: $(stat -c %s "$log") bytes"
kill "${pids[0]}" 2>/dev/null || true
wine taskkill /f /im Varnel.exe >/dev/null 2>&1 || true

# ---- The same connection on Linux -----------------------------------------
if [ -x "$linux_bin/Varnel" ]; then
  linux=$(mktemp -d)
  printf '%s\n' "$connection" >"$linux/dial.txt"
  # No display: the Linux monitor runs without windows and logs all the same.
  env -u DISPLAY -u WAYLAND_DISPLAY VARNEL_RAS_SIMULATION="$linux/dial.txt" \
    ALLUSERSPROFILE="$linux" "$linux_bin/Varnel" >"$linux/varnel.log" 2>&1 &
  pids+=($!)
  # Its log folder is made at start-up; then the same ticks as above.
  for ((i = 0; i < 60; ++i)); do
    [ -d "$linux/Varnel" ] && break
    sleep 0.5
  done
  sleep 5
  : >"$linux/dial.txt"
  linux_log="$linux/Varnel/$(id -un).vrd"
  wait_for_size "$linux_log" 30 "$record_size" || fail "the Linux Varnel wrote no record"
  kill "${pids[-1]}" 2>/dev/null || true
  # Byte for byte, but for the two clock readings: the header's last update
  # and the record's start, which are the moments each monitor ran.
  python3 - "$log" "$linux_log" <<'EOF' || fail "the records differ"
import sys
windows, linux = (open(p, "rb").read() for p in sys.argv[1:3])
assert len(windows) == len(linux) == 40 + 816, (len(windows), len(linux))
masked = lambda b: b[:32] + bytes(8) + bytes(8) + b[48:]
if masked(windows) != masked(linux):
    diff = [i for i in range(len(linux)) if masked(windows)[i] != masked(linux)[i]]
    sys.exit(f"differing bytes at {diff[:20]}")
EOF
  say "the record is the Linux build's, byte for byte but for the times"
  rm -rf "$linux"
else
  say "no Linux Varnel in $linux_bin: the comparison with its record is skipped"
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
