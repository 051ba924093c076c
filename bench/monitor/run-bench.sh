#!/bin/sh
# Runs the monitor's tick benchmarks and counts the instructions of one tick
# with callgrind (repeatable, unlike timings on a shared machine).
# Usage: bench/monitor/run-bench.sh BUILD_DIR
set -eu
build=${1:?usage: $0 BUILD_DIR}
bench="$build/bin/monitor_tick_bench"
"$bench"
if command -v valgrind >/dev/null; then
    out=$(mktemp -d)
    for ticks in 1000 2000; do
        valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.$ticks" \
            "$bench" --ticks=$ticks >/dev/null 2>"$out/log.$ticks"
    done
    total() { sed -n 's/^summary: //p' "$out/cg.$1"; }
    # The difference of two runs leaves out set-up and the first tick.
    echo "callgrind: $(( ($(total 2000) - $(total 1000)) / 1000 )) instructions per tick" \
         "(Linux service, 50 links, one PPP)"
    rm -rf "$out"
fi
