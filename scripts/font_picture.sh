#!/usr/bin/env bash
# Draws the built-in 8 x 8 font into docs/font.png with the fontsheet tool:
#   scripts/font_picture.sh             the built-in font
#   scripts/font_picture.sh FONT OUT    a font file into the picture OUT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

ensure_packages $KELOS2_BUILD_PACKAGES imagemagick
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target fontsheet -j "$(jobs)" >/dev/null

tmp=$(mktemp --suffix=.ppm)
trap 'rm -f "$tmp"' EXIT
if [ $# -eq 2 ]; then
    build/bin/fontsheet "$tmp" "$1"
    out=$2
else
    build/bin/fontsheet "$tmp"
    out=docs/font.png
fi
convert "$tmp" -strip "$out"
echo "wrote $out"
