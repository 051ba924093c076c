#!/usr/bin/env bash
# Installs the Debian 12 packages the suite needs to build, test and run.
# Only what is missing is installed; runs as root or through sudo.
# With --windows, also what the Windows cross-build and its tests under Wine need.
set -euo pipefail

if [ "${1:-}" = "--windows" ]; then
  "$(dirname "$0")/windows/install-deps.sh"
fi

packages=(
  build-essential cmake ninja-build pkg-config git file
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins qt6-charts-dev qt6-svg-dev libqt6opengl6-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  libcurl4-openssl-dev libpugixml-dev libssl-dev openssl libicu-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-tidy
  xvfb xauth trayer x11-utils imagemagick xdotool librsvg2-bin fonts-dejavu-extra tesseract-ocr
  dbus python3 python3-prometheus-client iproute2 curl procps valgrind dpkg-dev faketime
  network-manager network-manager-openvpn openvpn
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run as root or install sudo: missing ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
