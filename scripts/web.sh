#!/usr/bin/env bash
# Installs what is missing (Debian's emscripten, and the native compiler
# and libraries of the tools that make the data files), fetches libspng's
# and zlib's sources for PNG (scripts/common.sh, debian_source), builds the
# WebAssembly build in build-web/, and serves the pages of scrolldemo and
# bricks (a small game; its recorded game plays at
# bricks.html?arg=--replay&arg=demo.replay) from this machine on a local
# port with Python's http.server, printing the addresses. The port is the
# first argument, or a free one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

ensure_packages $KELOS2_BUILD_PACKAGES $KELOS2_WEB_PACKAGES $KELOS2_SOURCE_PACKAGES
# PNG in the pages: libspng and zlib compiled with emcc from Debian's
# source packages (build-sources/), where they can be had.
png=(-DKELOS2_PNG=OFF)
spng=$(debian_source libspng spng/spng.c)
zlib=$(debian_source zlib inflate.c)
if [ -n "$spng" ] && [ -n "$zlib" ]; then
    png=(-DKELOS2_PNG=ON -DKELOS2_SPNG_SOURCE="$spng" -DKELOS2_ZLIB_SOURCE="$zlib")
else
    echo "note: Debian's libspng or zlib source package cannot be had ($kelos2_sources/*/fetch.log): the pages have no PNG"
fi
emcmake cmake -S . -B build-web "${png[@]}" >/dev/null
cmake --build build-web -j "$(jobs)" --target scrolldemo bricks

port=${1:-}
if [ -z "$port" ]; then
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi
echo
echo "scrolldemo: http://127.0.0.1:$port/scrolldemo.html"
echo "bricks:     http://127.0.0.1:$port/bricks.html   (its recorded game: bricks.html?arg=--replay&arg=demo.replay)"
echo "Ctrl-C stops the server."
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/bin
