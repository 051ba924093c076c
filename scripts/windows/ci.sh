#!/usr/bin/env bash
# CI's Windows step: the packages, the prepared SDK, a cross-build from a
# clean build folder and the core tests under Wine in a fresh Wine prefix
# (with Xvfb when there is no display), then the programs end to end
# (scripts/windows/e2e.sh, updater-e2e.sh) and the setup program
# (package-test.sh). Runs as
# root on a fresh machine.
#
# The prepared SDK is ../shared/windows-sdk beside the checkout (as CI lays
# it out), or the folder VARNEL_WINDOWS_SDK names. Without one the step fails:
# building Qt from source takes an hour and a half and is no CI step.
#
#   scripts/windows/ci.sh [OUTDIR]     (default out-windows-ci/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
outdir=${1:-$root/out-windows-ci}

say() { echo "ci.sh: $*" >&2; }
started=$SECONDS
lap() { say "$1 ($((SECONDS - started)) s)"; started=$SECONDS; }

sdk=${VARNEL_WINDOWS_SDK:-$root/../shared/windows-sdk}
if [ ! -f "$sdk/SHA256SUMS" ]; then
  say "no prepared Windows SDK at $sdk (a folder with the Qt archive and its SHA256SUMS)"
  say "set VARNEL_WINDOWS_SDK to one, or make one with scripts/windows/sdk.sh (hours, not for CI)"
  exit 1
fi
export VARNEL_WINDOWS_SDK
VARNEL_WINDOWS_SDK=$(cd "$sdk" && pwd)

bash "$root/scripts/install-deps.sh" --windows
lap "packages ready"

# The updater's core links OpenSSL's libcrypto (its Ed25519 verifier) and
# pugixml: the extras are built beside the prepared Qt, once per machine.
export VARNEL_WINDOWS_SDK_EXTRAS=${VARNEL_WINDOWS_SDK_EXTRAS:-all}
# A clean build folder and with it a fresh Wine prefix (build-windows-ci/wineprefix).
export VARNEL_WINDOWS_BUILD_DIR=${VARNEL_WINDOWS_BUILD_DIR:-$root/build-windows-ci}
rm -rf "$VARNEL_WINDOWS_BUILD_DIR" "$outdir"
bash "$root/scripts/windows/build.sh" "$outdir"
lap "cross-built into $outdir"
bash "$root/scripts/windows/test.sh" "$outdir"
lap "core tests passed under Wine"
bash "$root/scripts/windows/e2e.sh" "$outdir"
lap "Varnel.exe and Varscan.exe passed end to end under Wine"
bash "$root/scripts/windows/updater-e2e.sh" "$outdir"
lap "Updater.exe replaced a running Varscan.exe under Wine"
bash "$root/scripts/windows/package-test.sh" "$outdir" "$VARNEL_WINDOWS_BUILD_DIR/package"
lap "the setup program passed under Wine"
