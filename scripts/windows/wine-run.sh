#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, quietly, in a Wine prefix of
# the build's own (created on first use, about ten seconds), with DLLFOLDER (the
# Qt SDK's bin/) and the mingw runtime's folders on its PATH. CTest runs the
# Windows tests through it (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   scripts/windows/wine-run.sh DLLFOLDER PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_WINDOWS_BUILD_DIR:-$root/build-windows}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers on a fresh prefix: nothing here needs them. The
# stand-in rasapi32.dll beside a test program is loaded, not Wine's own.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;rasapi32=n}
[ $# -ge 2 ] || { echo "usage: $0 DLLFOLDER PROGRAM.exe [ARGUMENTS...]" >&2; exit 1; }
dlls=$1
shift
paths=()
for folder in "$dlls" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib; do
  paths+=("$(winepath -w "$folder" 2>/dev/null)")
done
WINEPATH=$(IFS=';'; echo "${paths[*]}")
export WINEPATH
exec wine "$@"
