#!/usr/bin/env bash
# Renders the monitor's pictures and the application icons from their SVG
# sources. The PNGs are committed, so building never needs this; run it after
# editing an SVG (needs rsvg-convert from librsvg2-bin and ImageMagick).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
res=$root/monitor/ui/resources
icons=$root/dist/linux/icons

# The status window takes its shape from the picture's black pixels, so the
# soft edge of the outline is cut at half coverage and everything outside it
# becomes pure black; nothing inside may be pure black.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rsvg-convert "$res/background.svg" -o "$tmp/background.png"
convert "$tmp/background.png" -channel A -threshold 50% +channel \
  -background black -alpha remove -alpha off -define png:color-type=2 "$res/background.png"

for size in 16 22 24 32 48; do
  for name in tray-disconnected tray-connected; do
    rsvg-convert -w "$size" -h "$size" "$res/$name.svg" -o "$res/$name-$size.png"
  done
done
rsvg-convert "$res/close.svg" -o "$res/close.png"

for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$icons/hicolor/${size}x${size}/apps"
  for name in varnel varscan; do
    rsvg-convert -w "$size" -h "$size" "$icons/$name.svg" -o "$icons/hicolor/${size}x${size}/apps/$name.png"
  done
done
