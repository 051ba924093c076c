#!/usr/bin/env bash
# Builds the core libraries and their tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (no forms) and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_SANITIZE_BUILD_DIR:-$root/build-sanitize}
VARNEL_BUILD_DIR=$build "$root/scripts/build.sh" -DVARNEL_SANITIZE=ON -DVARNEL_BUILD_GUI=OFF \
  -DCMAKE_BUILD_TYPE=Debug
cd "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -L core
