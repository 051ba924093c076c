#!/usr/bin/env bash
# Builds the suite and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the logic tests and the offscreen form tests. The end-to-end runs and
# the X11 tray session stay in the normal build: they drive the real programs
# through a preloaded probe and real timing, which the sanitizers slow past use.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_SANITIZE_BUILD_DIR:-$root/build-sanitize}
VARNEL_BUILD_DIR=$build "$root/scripts/build.sh" -DVARNEL_SANITIZE=ON -DVARNEL_BUILD_GUI=ON \
  -DCMAKE_BUILD_TYPE=Debug
cd "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -L '^(core|gui)$' -LE '^(e2e|x11)$'
