#!/usr/bin/env bash
# Draws the application icon (the ball: green and red halves in a white rim) at every size
# the desktop asks for, into resources/icons/. The drawing matches resources/icons/zorvane.svg
# (same geometry, 64 units scaled by 16); run it again after changing either.
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT
convert -size 1024x1024 xc:none \
  -fill 'rgba(22,163,74,0.2)' -draw "path 'M 512,24 A 488,488 0 0 0 512,1000 Z'" \
  -fill 'rgba(220,38,38,0.2)' -draw "path 'M 512,24 A 488,488 0 0 1 512,1000 Z'" \
  -fill '#ffffff' -draw 'circle 512,512 512,48' \
  -fill '#16a34a' -draw "path 'M 512,96 A 416,416 0 0 0 512,928 Z'" \
  -fill '#dc2626' -draw "path 'M 512,96 A 416,416 0 0 1 512,928 Z'" \
  -fill 'rgba(255,255,255,0.4)' -draw 'ellipse 320,264 128,64 0,360' \
  "$big"
for size in 16 32 48 64 128 256; do
  convert "$big" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:zorvane-$size.png"
done
