#!/usr/bin/env bash
# Builds the monitor and photographs it under Xvfb with trayer as the tray:
# docs/screenshots/status-window.png, tray-menu.png, tray-hint.png and
# tray-not-connected.png. Uses the simulated connection service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_BUILD_DIR:-$root/build}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target Varnel --parallel 2
mkdir -p "$root/docs/screenshots"
python3 "$root/tests/monitor/ui/tray_session.py" --bin "$build/bin" --out "$root/docs/screenshots"
