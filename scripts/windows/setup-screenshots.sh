#!/usr/bin/env bash
# Takes the pictures of the setup program's pages that the README shows: its
# pages in English as a first installation meets them, the installation mode
# page in Persian (Windows' display language taken from LANG under Wine), and
# the uninstaller's question about the logs. Each run uses a fresh Wine prefix.
#
#   scripts/windows/setup-screenshots.sh SETUP.exe OUTDIR
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 SETUP.exe OUTDIR" >&2; exit 2; }
setup=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$(mkdir -p "$2" && cd "$2" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The setup's window once it has drawn, by its title.
window_of() {
  local id tries=60
  while [ $tries -gt 0 ]; do
    id=$(xdotool search --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { sleep 1.5; echo "$id"; return 0; }
    sleep 0.5
    tries=$((tries - 1))
  done
  echo "setup-screenshots.sh: no window titled '$1'" >&2
  return 1
}
shoot() { import -window "$1" "$out/$2.png"; echo "$out/$2.png"; }
next() { xdotool key --window "$1" Return; sleep 1.5; }

fresh_prefix() {
  export WINEPREFIX="$work/prefix"
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver -w
}

fresh_prefix
wine "$setup" >/dev/null 2>&1 &
id=$(window_of "Varnel Setup")
shoot "$id" windows-setup-welcome
next "$id"
shoot "$id" windows-setup-mode
next "$id"
next "$id"
shoot "$id" windows-setup-components
next "$id"
sleep 3
shoot "$id" windows-setup-finish
# Leave the finish page without starting the monitor.
xdotool key --window "$id" space
next "$id"
wineserver -w

user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
wine "$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/Varnel/uninstall.exe" >/dev/null 2>&1 &
id=$(window_of "Varnel Uninstall")
shoot "$id" windows-uninstall-logs
xdotool key --window "$id" Escape
wineserver -k || true

fresh_prefix
LANG=fa_IR.UTF-8 LC_ALL=fa_IR.UTF-8 wine "$setup" >/dev/null 2>&1 &
id=$(window_of "Varnel")
next "$id"
shoot "$id" windows-setup-mode-fa
