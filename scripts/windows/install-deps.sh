#!/usr/bin/env bash
# Installs the Debian 12 packages the Windows build needs: the mingw-w64 cross
# compiler (posix threads, which std::thread and Qt need), zlib for Windows,
# Wine to run the programs and their tests, and NSIS for the installer.
# Only what is missing is installed; runs as root or through sudo.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64 libz-mingw-w64-dev
  wine wine64 xvfb xauth
  # The end-to-end run's screenshots, clicks and their reading back.
  imagemagick xdotool tesseract-ocr
  nsis
  cmake ninja-build xz-utils dpkg-dev googletest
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
