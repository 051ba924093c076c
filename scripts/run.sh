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
if [ -z "${ALLUSERSPROFILE:-}" ]; then
  # A log folder of this user's own rather than the machine's shared one: only
  # the user may read it, and the monitor leaves an existing folder as it is.
  export ALLUSERSPROFILE=$HOME/.local/share
  (umask 077 && mkdir -p "$ALLUSERSPROFILE/Varnel")
  # An earlier run left it open to everyone.
  if [ -O "$ALLUSERSPROFILE/Varnel" ] && [ ! -L "$ALLUSERSPROFILE/Varnel" ]; then
    chmod 700 "$ALLUSERSPROFILE/Varnel"
  fi
fi
log="$ALLUSERSPROFILE/Varnel/$(id -un).vrd"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Varnel runs without windows by itself without a display, and logs as usual.
  cat <<TXT
There is no display here: Varnel runs in the foreground without windows and
logs every connection that ends into
  $log
Read that log with Varscan on a machine with a display ("Varscan $log"),
or here under Xvfb: $root/scripts/try-under-xvfb.sh shows the whole suite.
To keep the monitor running without a desktop, see "Without a desktop" in the README.
Stop it with Ctrl+C (a connection still up then is not logged).
TXT
  exec "$bin/Varnel"
fi
echo "Starting $bin/Varnel (logs in $log)"
exec "$bin/Varnel"
