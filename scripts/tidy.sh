#!/usr/bin/env bash
# Runs the checks of .clang-tidy over the tree's own C++ sources, using the
# compile commands of a configured build (build/, or $VARNEL_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_BUILD_DIR:-$root/build}
[ -f "$build/compile_commands.json" ] || "$root/scripts/build.sh"
# The build's own -Werror is for the compiler; here only the listed checks count.
run-clang-tidy -quiet -p "$build" -j "$(nproc)" -extra-arg=-Wno-error \
  "^$root/(common|logs|charts|gui|monitor|viewer|updater|platform|report|tests|bench|fuzz)/.*\.cpp\$"
