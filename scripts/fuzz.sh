#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan inside) and
# runs each for SECONDS (default 60) from its seed corpus in fuzz/*/corpus/NAME.
# New inputs go to the build folder, never into the tree; a crash leaves its
# input in $build/artifacts and fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
CC=clang CXX=clang++ VARNEL_BUILD_DIR=$build "$root/scripts/build.sh" \
  -DVARNEL_FUZZ=ON -DVARNEL_BUILD_GUI=OFF -DVARNEL_BUILD_TESTS=OFF

mkdir -p "$build/artifacts"
shopt -s nullglob
fuzzers=("$build"/bin/fuzz_*)
[ ${#fuzzers[@]} -gt 0 ] || { echo "no fuzzers in $build/bin" >&2; exit 1; }
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  seeds=("$root"/fuzz/*/corpus/"$name")
  [ ${#seeds[@]} -eq 1 ] || { echo "$name: no seed corpus fuzz/*/corpus/$name" >&2; exit 1; }
  mkdir -p "$build/corpus/$name"
  echo "== $name: ${seconds} s from ${seeds[0]#"$root"/}"
  # The first folder receives what the run finds; the seed folder is only read.
  status=0
  "$fuzzer" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$build/corpus/$name" "${seeds[0]}" \
    >"$build/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$build/$name.log" >&2
    echo "$name failed (exit $status); its input is in $build/artifacts" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|INFO: seed corpus)' \
    "$build/$name.log" || true
done
