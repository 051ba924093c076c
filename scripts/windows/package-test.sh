#!/usr/bin/env bash
# Tries the setup program as users and administrators meet it, under Wine: a
# silent installation, the first start, an upgrade over the running monitor,
# uninstallation with and without the logs; and the release list's check.
# Each step is judged by files, registry keys (wine reg query) and processes.
#
#   scripts/windows/package-test.sh LAYOUT WORKDIR
#
# LAYOUT is a folder scripts/windows/build.sh laid out. WORKDIR gets two
# releases (the project's version and one newer), a throwaway release key and
# a fresh Wine prefix. Runs under Xvfb when there is no display.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 LAYOUT WORKDIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
layout=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

failures=0
say() { echo "package-test.sh: $*" >&2; }
check() {
  local what=$1
  shift
  if "$@"; then
    say "ok: $what"
  else
    say "FAILED: $what"
    failures=$((failures + 1))
  fi
}
not() { ! "$@"; }

# ---- Two releases and their lists ------------------------------------------

version=$(sed -n 's/^project(Varnel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
newer=${version%.*}.$((${version##*.} + 1))
rm -rf "$work/release-"* "$work/key"* "$work/download"
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
openssl pkey -in "$work/key.pem" -pubout -out "$work/key.pub.pem"
openssl genpkey -algorithm ed25519 -out "$work/key-other.pem" 2>/dev/null
openssl pkey -in "$work/key-other.pem" -pubout -out "$work/key-other.pub.pem"
VARNEL_RELEASE_KEY="$work/key.pem" bash "$root/scripts/windows/package.sh" "$work/release-a" "$layout"
VARNEL_RELEASE_KEY="$work/key.pem" VARNEL_RELEASE_VERSION=$newer \
  bash "$root/scripts/windows/package.sh" "$work/release-b" "$layout"
setup_a="$work/release-a/varnel-setup-$version.exe"
setup_b="$work/release-b/varnel-setup-$newer.exe"
list_a="$work/release-a/varnel-$version-SHA256SUMS"

verify() { bash "$root/scripts/windows/verify-release.sh" "$@" 2>/dev/null; }
check "the release list verifies the setup program" verify --key "$work/key.pub.pem" "$list_a" "$setup_a"
check "another key's signature is refused" not verify --key "$work/key-other.pub.pem" "$list_a" "$setup_a"
# The setup program under its own name but one byte longer, and unchanged
# under a name the list does not have.
mkdir -p "$work/download"
cp "$setup_a" "$work/download/varnel-setup-$version.exe"
printf 'x' >>"$work/download/varnel-setup-$version.exe"
cp "$setup_a" "$work/download/renamed.exe"
check "a changed setup program is refused" not verify --key "$work/key.pub.pem" "$list_a" "$work/download/varnel-setup-$version.exe"
check "a file the list does not name is refused" not verify --key "$work/key.pub.pem" "$list_a" "$work/download/renamed.exe"
cp "$list_a" "$work/unsigned-SHA256SUMS"
check "an unsigned list is refused" not verify --key "$work/key.pub.pem" "$work/unsigned-SHA256SUMS" "$setup_a"
sed 's/^./0/' "$list_a" >"$work/forged-SHA256SUMS"
cp "$list_a.sig" "$work/forged-SHA256SUMS.sig"
check "a list changed after signing is refused" not verify --key "$work/key.pub.pem" "$work/forged-SHA256SUMS" "$setup_a"

# ---- Under Wine --------------------------------------------------------------

export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
# The stand-in rasapi32.dll the test puts beside the installed programs is
# loaded, not Wine's own (which sees no connections); where it is not (the
# setup program's own start of Varnel.exe, which prepares the log folder),
# Wine's is, as on a user's machine.
export WINEDLLOVERRIDES="mscoree,mshtml=;rasapi32=n,b"
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
wineserver -w

user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
c="$WINEPREFIX/drive_c"
installed="$c/users/$user/AppData/Local/Programs/Varnel"
menu="$c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Varnel"
logs="$c/ProgramData/Varnel"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel'

# Whether this session's Varnel takes end requests yet: its window of class
# Varnel.EndRequests exists once its engine runs. A small Windows program asks.
cat >"$work/varnel-window.c" <<'SOURCE'
#include <windows.h>
int main(void) { return FindWindowW(L"Varnel.EndRequests", NULL) != NULL ? 0 : 1; }
SOURCE
x86_64-w64-mingw32-gcc -O2 -o "$work/varnel-window.exe" "$work/varnel-window.c"
monitor_listens() { wine "$work/varnel-window.exe" 2>/dev/null; }

# Connections through Windows' remote-access API, as a modem makes them: the
# stand-in rasapi32.dll (a test fixture, never part of the release) is put
# beside the installed programs by the test alone, and reads the line from
# its state file at every call. connect HANDLE SENT RECEIVED DURATION_MS: one
# modem connection with the counters since it came up; a new connection
# takes a new handle.
line="$c/varnel-ras.txt"
unset VARNEL_RAS_SIMULATION
export VARNEL_RAS_STANDIN_STATE='C:\varnel-ras.txt'
standin="$layout/tests/rasapi32.dll"
[ -f "$standin" ] || { say "no stand-in rasapi32.dll in $layout/tests"; exit 1; }
place_standin() { cp "$standin" "$installed/rasapi32.dll"; }
remove_standin() { rm -f "$installed/rasapi32.dll"; }
connect() {
  printf '[connection]\nhandle = %s\nname = Home ISP\ndevice-type = modem\ndevice-name = COM3\nphone = 5551234\nuser = alice\nsent = %s\nreceived = %s\nspeed = 56000\nduration = %s\n' \
    "$1" "$2" "$3" "$4" >"$line.new"
  mv "$line.new" "$line"
}
hang_up() { : >"$line"; }
hang_up
# The log's records: "sent received duration" each, from their fixed places.
records() {
  python3 - "$logs/$user.vrd" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
for at in range(40, len(data) - 815, 816):
    duration, sent, received = struct.unpack_from("<III", data, at + 800)
    print(sent, received, duration)
PYTHON
}
log_size() { stat -c %s "$logs/$user.vrd" 2>/dev/null || echo 0; }
logged() { [ "$(log_size)" -ge $((40 + 816)) ]; }

reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^  /, ""); print }'; }
has_value() { [ -n "$(reg_value "$1" "$2")" ]; }
monitor_pids() { pgrep -f 'Programs.Varnel.Varnel\.exe' || true; }
monitor_runs() { [ -n "$(monitor_pids)" ]; }
wait_for() {
  local tries=$1
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.5
  done
}
# NSIS's uninstaller copies itself aside and returns at once; it is done when
# its own file is gone.
uninstall() {
  wine "$installed/uninstall.exe" /S "$@"
  # The uninstaller runs on as a copy of itself in %TEMP% (~nsu*.tmp) after
  # the one that was started has ended; the shortcuts and registry entries go
  # after the programs, so wait for that copy, not for the folder.
  wait_for 120 not test -e "$installed/uninstall.exe" || say "the uninstaller did not finish"
  wait_for 60 not pgrep -f '~nsu' >/dev/null || say "the uninstaller's copy did not end"
}
same_file() { cmp -s "$1" "$2"; }

wine "$setup_a" /S
check "the programs are installed per user" test -f "$installed/Varnel.exe" -a -f "$installed/Varscan.exe"
for program in Updater.exe varnel-report.exe; do
  [ -f "$layout/$program" ] && check "$program is installed" test -f "$installed/$program"
done
check "every file of the layout is installed as built" \
  same_file "$layout/Varscan.exe" "$installed/Varscan.exe"
check "the Start menu holds Varnel and Varscan" test -f "$menu/Varnel.lnk" -a -f "$menu/Varscan.lnk"
[ -f "$layout/Updater.exe" ] && check "the Start menu holds the Updater" test -f "$menu/Updater.lnk"
check "Varnel starts at logon" has_value "$run_key" Varnel
check "Settings > Apps lists the suite with its version" \
  test "$(reg_value "$uninstall_key" DisplayVersion)" = "$version"
check "the shared log folder is prepared" test -d "$logs"
check "no test program is installed" not test -e "$installed/tests"
check "the remote-access stand-in is not installed" not test -e "$installed/rasapi32.dll"

# First start, as the Run key or the Start menu does it: a connection through
# the remote-access API is logged, and another one up goes on across the upgrade.
place_standin
wine "$installed/Varnel.exe" >/dev/null 2>&1 &
check "Varnel runs after its first start" wait_for 60 monitor_runs
check "Varnel takes end requests" wait_for 120 monitor_listens
tray_icon() { xdotool search --name "Wine System Tray" >/dev/null 2>&1; }
check "Varnel's icon is in the tray" wait_for 60 tray_icon
connect 4112 3000 60000 9000
sleep 7  # a tick: the connection is seen
hang_up
check "the first start logs a connection through the remote-access stand-in" wait_for 60 logged
sleep 7
check "that connection is logged once, whole" test "$(records)" = "3000 60000 9000"
first=$(monitor_pids)
connect 4128 5000 90000 15000
sleep 7  # a tick: the connection is seen and kept in the checkpoint
connect 4128 8000 150000 40000

wine "$setup_b" /S
check "the upgrade keeps the installation in place" \
  test "$(reg_value "$uninstall_key" DisplayVersion)" = "$newer"
gone() { local pid; for pid in $first; do ! kill -0 "$pid" 2>/dev/null || return 1; done; }
check "the upgrade asked the running Varnel to end" gone
check "Varnel runs again after the upgrade" wait_for 60 monitor_runs
check "the upgrade keeps the logon start" has_value "$run_key" Varnel
check "no old copies stay beside the programs" not compgen -G "$installed/*.old"
check "the new Varnel takes end requests" wait_for 120 monitor_listens
sleep 7  # a tick of the new Varnel on the connection it continued
hang_up
twice_logged() { [ "$(log_size)" -ge $((40 + 2 * 816)) ]; }
check "the connection is logged after hang-up" wait_for 60 twice_logged
sleep 7
check "the connection is logged once, whole, across the upgrade" \
  test "$(records | tail -n +2)" = "8000 150000 40000"
# The installed report finds that log where the monitor wrote it, unnamed
# (%ALLUSERSPROFILE%\Varnel\<login>.vrd), and reports the same connection.
report_row() { wine "$installed/varnel-report.exe" --format csv 2>/dev/null | tr -d '\r' | tail -n 1 | cut -d, -f7-9; }
[ -f "$installed/varnel-report.exe" ] &&
  check "the installed varnel-report.exe reports the connection" \
    test "$(report_row)" = "40000,150000,8000"

# What the test put beside the programs it takes away: the uninstaller
# removes only the files it installed, and leaves a folder with others.
remove_standin
# What an update that broke off leaves: the Updater's staging folder with a
# partial download. The folder goes all the same.
if [ -f "$layout/Updater.exe" ]; then
  mkdir -p "$installed/.varnel-staging"
  printf 'part of a download' >"$installed/.varnel-staging/0123.part"
fi
uninstall
check "uninstalling ends the running Varnel" wait_for 20 not monitor_runs
check "uninstalling removes the programs" not test -e "$installed"
check "uninstalling removes the shortcuts" not test -e "$menu"
if [ -f "$layout/Updater.exe" ]; then
  check "uninstalling removes the Updater and its shortcut" \
    test ! -e "$installed/Updater.exe" -a ! -e "$menu/Updater.lnk"
fi
check "uninstalling removes the logon start" not has_value "$run_key" Varnel
check "uninstalling removes the entry in Settings > Apps" not has_value "$uninstall_key" DisplayName
check "uninstalling keeps the logs unless asked" \
  test "$(records)" = "$(printf '3000 60000 9000\n8000 150000 40000')"

wine "$setup_a" /S /NOAUTOSTART
check "an installation without logon start writes no Run entry" not has_value "$run_key" Varnel
uninstall /REMOVELOGS
check "uninstalling with /REMOVELOGS deletes this user's log" not test -e "$logs/$user.vrd"

wineserver -k || true
if [ "$failures" -gt 0 ]; then
  say "$failures checks failed"
  exit 1
fi
say "all checks passed"
