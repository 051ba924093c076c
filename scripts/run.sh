#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts the connection monitor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
bin=${VARNEL_BUILD_DIR:-$root/build}/bin
if [ ! -x "$bin/Varnel" ]; then
  echo "Built programs in $bin:"; ls "$bin"
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<TXT
There is no display here, so the monitor cannot show its tray icon.
To try the suite without a desktop, under Xvfb with the simulated connection service:
  $root/scripts/try-under-xvfb.sh
TXT
  exit 0
fi
export ALLUSERSPROFILE=${ALLUSERSPROFILE:-$HOME/.local/share}
echo "Starting $bin/Varnel (logs in $ALLUSERSPROFILE/Varnel)"
exec "$bin/Varnel"
