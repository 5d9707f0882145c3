#!/usr/bin/env bash
# Regenerates the pictures of docs/gallery/: hello, every screen of tour and
# the title and a game of bricks (from its recorded game), run headless
# (SDL's offscreen driver) and saved as PNG at 640 x 480, the 4:3 shape in
# which a 320 x 200 screen was seen.
#
#   scripts/gallery.sh [BUILD_DIR]    (default: build)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

case "${1:-}" in -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; exit 0 ;; esac
build=${1:-build}
ensure_packages $KELOS2_BUILD_PACKAGES imagemagick
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(jobs)" --target hello tour bricks >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
bin="$build/bin"
out=docs/gallery
mkdir -p "$out"
rm -f "$out"/*.png

to_png() { # BMP PNG: scaled with nearest-neighbour sampling, no time stamps
    convert "$1" -filter point -resize '640x480!' -strip -define png:exclude-chunks=date,time "$2"
    echo "wrote $2"
}

"$bin/hello" --frames 40 --screenshot "$tmp/hello.bmp" </dev/null >/dev/null
to_png "$tmp/hello.bmp" "$out/hello.png"
"$bin/tour" --list | while read -r number rest; do
    name=${rest%%:*}
    "$bin/tour" --screen "$number" --frames 40 --screenshot "$tmp/$name.bmp" </dev/null >/dev/null
    to_png "$tmp/$name.bmp" "$out/tour-$name.png"
done
mkdir "$tmp/bricks"
for f in bricks.spr title.pcx bricks.fnt demo.replay; do cp "$bin/$f" "$tmp/bricks/"; done
bricks=$(realpath "$bin/bricks")
(cd "$tmp/bricks" && "$bricks" --replay demo.replay </dev/null >/dev/null)
to_png "$tmp/bricks/title.bmp" "$out/bricks-title.png"
to_png "$tmp/bricks/play.bmp" "$out/bricks-play.png"
