#!/usr/bin/env bash
# For a machine without a display: runs the whole suite under Xvfb with the
# simulated connection service (the monitor in a tray, a connection dialled,
# logged and hung up; the viewer on a sample log; the updater) and leaves
# screenshots of what a user would see.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
out=${1:-$root/build/try-under-xvfb}
"$root/scripts/screenshots.sh" "$out"
echo
echo "Screenshots of the session are in $out:"
ls -1 "$out"
