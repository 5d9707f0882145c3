#!/usr/bin/env bash
# Installs what is missing, builds scrolldemo and runs it in its asset
# folder, in a window. Where no display is available it runs headless (SDL's
# offscreen driver) for a few hundred frames and tells where it wrote the
# screenshot of the last one. Arguments go to scrolldemo.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

ensure_packages $KELOS2_BUILD_PACKAGES
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(jobs)" --target scrolldemo
cd build/bin

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec ./scrolldemo "$@"
fi

shot="$kelos2_root/build/scrolldemo-screenshot.bmp"
echo "No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set):"
echo "running scrolldemo headless for 300 frames."
echo
SDL_VIDEODRIVER=offscreen ./scrolldemo --frames 300 --screenshot "$shot" "$@" </dev/null
echo
echo "Screenshot of the last frame: $shot"
