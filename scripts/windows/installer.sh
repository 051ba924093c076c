#!/usr/bin/env bash
# Makes the Windows installer from the folder build.sh laid out, and tries it
# under Wine in a prefix of its own: installed unattended with and without the
# logon start, the Run key as chosen, and an uninstall that leaves nothing of
# the programs and no Run value behind.
#
#   scripts/windows/installer.sh OUTDIR     (the installer: build-windows/Varnel-setup.exe)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(cd "$1" && pwd)
build=${VARNEL_WINDOWS_BUILD_DIR:-$root/build-windows}
mkdir -p "$build"
setup="$build/Varnel-setup.exe"
version=$(sed -n 's/^project(Varnel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
makensis -V2 -WX -DSOURCE="$out" -DOUTFILE="$setup" -DVERSION="$version" \
  "$root/dist/windows/varnel.nsi"
echo "installer.sh: $setup ($(du -h "$setup" | cut -f1))"

export WINEPREFIX
WINEPREFIX=$(mktemp -d)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineboot --init >/dev/null 2>&1 || true
folder="$WINEPREFIX/drive_c/Program Files/Varnel"
fail() { echo "installer.sh: FAILED: $*" >&2; exit 1; }
run_value() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v Varnel 2>/dev/null |
    tr -d '\r' | awk '$1 == "Varnel" { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

wine "$setup" /S /NOAUTOSTART
wineserver -w
[ -f "$folder/Varnel.exe" ] && [ -f "$folder/platforms/qwindows.dll" ] ||
  fail "the programs were not installed"
[ ! -e "$folder/tests" ] || fail "the tests were installed"
[ -z "$(run_value)" ] || fail "/NOAUTOSTART still wrote the Run value"
wine "$setup" /S
wineserver -w
[ "$(run_value)" = '"C:\Program Files\Varnel\Varnel.exe"' ] ||
  fail "the Run value is \"$(run_value)\""
# The uninstaller copies itself aside and returns at once; the copy does the
# work, so the check waits for every process of the prefix to end.
wine "$folder/Uninstall.exe" /S
wineserver -w
[ -z "$(run_value)" ] || fail "the uninstaller left the Run value"
[ ! -e "$folder/Varnel.exe" ] || fail "the uninstaller left the programs"
echo "installer.sh: installs, starts at logon as chosen, uninstalls cleanly"
