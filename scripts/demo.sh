#!/usr/bin/env bash
# Installs what is missing, builds scrolldemo and runs it in its asset
# folder, in a window. Where no display is available it runs headless (SDL's
# offscreen driver) for a few hundred frames and tells where it wrote the
# screenshot of the last one. Arguments go to scrolldemo.
#
# One line per step: the configure and build output goes to
# build/demo-build.log, shown whole only when they fail. build/ is
# configured as the README's commands configure it (Release), so that
# the README's install after this script builds on the same files.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

ensure_packages $KELOS2_BUILD_PACKAGES
mkdir -p build
log=build/demo-build.log
printf 'Building scrolldemo in build/ (Release; output in %s) ... ' "$log"
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j "$(jobs)" --target scrolldemo; } \
        >"$log" 2>&1; then
    echo "failed"
    cat "$log" >&2
    echo "(the build's whole output, as above: $log)" >&2
    exit 1
fi
echo "done"
cd build/bin

# True when the display named by WAYLAND_DISPLAY or DISPLAY answers; sets
# why_not otherwise. A cheap look before the window is opened.
display_reachable() {
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        local sock="$WAYLAND_DISPLAY"
        [[ "$sock" == /* ]] || sock="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$sock"
        [ -S "$sock" ] && return 0
    fi
    if [ -z "${DISPLAY:-}" ]; then
        why_not="neither DISPLAY nor WAYLAND_DISPLAY names a display that answers"
        [ -n "${WAYLAND_DISPLAY:-}" ] || why_not="neither DISPLAY nor WAYLAND_DISPLAY is set"
        return 1
    fi
    why_not="the X display $DISPLAY cannot be reached"
    if command -v xdpyinfo >/dev/null 2>&1; then
        timeout 5 xdpyinfo >/dev/null 2>&1
        return
    fi
    # Without xdpyinfo: the server's socket, on this machine or over TCP.
    local host="${DISPLAY%:*}" number="${DISPLAY##*:}"
    number="${number%%.*}"
    [[ "$number" =~ ^[0-9]+$ ]] || return 1
    if [ -z "$host" ] || [ "$host" = unix ]; then
        [ -S "/tmp/.X11-unix/X$number" ] || grep -q "@/tmp/.X11-unix/X$number\$" /proc/net/unix 2>/dev/null
        return
    fi
    timeout 3 bash -c 'exec 3<>"/dev/tcp/$1/$2"' probe "$host" "$((6000 + number))" 2>/dev/null
}

why_not=""
if display_reachable; then
    exec ./scrolldemo "$@"
fi

shot="$kelos2_root/build/scrolldemo-screenshot.bmp"
echo "No display is available ($why_not): running scrolldemo headless for 300 frames."
SDL_VIDEODRIVER=offscreen ./scrolldemo --frames 300 --screenshot "$shot" "$@" </dev/null
echo "Screenshot of the last frame: $shot"
