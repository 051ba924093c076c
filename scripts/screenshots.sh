#!/usr/bin/env bash
# Builds the suite and photographs it under Xvfb, with trayer as the tray and
# the simulated connection service: the monitor's status window, tray menu and
# hints, Varscan with a sample log and its usage window, varnel-report's
# chart, and Updater.
# Usage: screenshots.sh [OUT_FOLDER]   (default: docs/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_BUILD_DIR:-$root/build}
out=${1:-$root/docs/screenshots}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target Varnel Varscan Updater varnel-report --parallel 2
mkdir -p "$out"
python3 "$root/tests/monitor/ui/tray_session.py" --bin "$build/bin" --out "$out"
python3 "$root/scripts/screenshot-programs.py" --bin "$build/bin" --out "$out"
