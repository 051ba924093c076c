#!/usr/bin/env bash
# Runs the Windows core tests laid out by build.sh under Wine: each
# OUTDIR/tests/*_tests.exe in a Wine prefix of the build's own, quietly. Fails
# when any test program fails; prints each program's time.
#
#   scripts/windows/test.sh OUTDIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
tests=$(cd "$1/tests" && pwd)
build=${VARNEL_WINDOWS_BUILD_DIR:-$root/build-windows}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# The stand-in rasapi32.dll beside the tests is loaded, not Wine's own.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;rasapi32=n}

# Windows need a display under Wine: without one, a private X server.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null && [ -z "${VARNEL_UNDER_XVFB:-}" ]; then
  VARNEL_UNDER_XVFB=1 exec xvfb-run -a "$0" "$@"
fi

started=$SECONDS
# The prefix is made on first use; done here so no test's time includes it.
wineboot --init >/dev/null 2>&1 || true
echo "test.sh: Wine prefix $WINEPREFIX ready ($((SECONDS - started)) s)"

# The updater's transfer and worker tests talk to the same loopback server as
# on Linux; a Windows program under Wine cannot start the host's python3, so it
# is started here and named to them in the environment. As on Linux, each test
# program gets a server of its own: a fresh folder, request log and state.
served=
server=
start_server() {
  served=$(mktemp -d)
  mkdir -p "$served/root"
  # The server ends when its standard input closes: a pipe this script holds open.
  mkfifo "$served/hold"
  exec 9<>"$served/hold"
  python3 "$root/tests/updater/http_server.py" --root "$served/root" --log "$served/requests.log" \
    --lifetime 3600 >"$served/port" <"$served/hold" &
  server=$!
  for _ in $(seq 100); do grep -q '^PORT ' "$served/port" && break; sleep 0.1; done
  VARNEL_TEST_HTTP_PORT=$(awk '/^PORT / { print $2 }' "$served/port")
  VARNEL_TEST_HTTP_ROOT=$(winepath -w "$served/root")
  VARNEL_TEST_HTTP_LOG=$(winepath -w "$served/requests.log")
  export VARNEL_TEST_HTTP_PORT VARNEL_TEST_HTTP_ROOT VARNEL_TEST_HTTP_LOG
}
stop_server() {
  [ -n "$server" ] || return 0
  exec 9>&-
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$served"
  server=
}
trap stop_server EXIT

# Known failures on Windows (tests/windows/known-failures.txt), left out by name.
known="$root/tests/windows/known-failures.txt"
left_out() {
  [ -f "$known" ] || return 0
  awk -v program="$1" '$1 == program { printf "%s%s", sep, $2; sep = ":" }' "$known"
}

failed=()
for program in "$tests"/*_tests.exe; do
  name=$(basename "$program" .exe)
  began=$SECONDS
  filter=()
  skipped=$(left_out "$name")
  if [ -n "$skipped" ]; then
    filter=("--gtest_filter=-$skipped")
    echo "test.sh: $name leaves out its known failures on Windows: $skipped"
  fi
  start_server
  # The tests' folder is the current one: the stand-in DLLs beside a program
  # are found there.
  if (cd "$tests" && wine "$program" --gtest_brief=1 "${filter[@]}" >"$tests/$name.log" 2>&1); then
    echo "test.sh: $name passed ($((SECONDS - began)) s)"
  else
    echo "test.sh: $name FAILED ($((SECONDS - began)) s), its output:"
    cat "$tests/$name.log"
    failed+=("$name")
  fi
  stop_server
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}"
  exit 1
fi
echo "test.sh: all passed ($((SECONDS - started)) s)"
