#!/usr/bin/env bash
# Installs what is missing (Debian's emscripten, and the native compiler
# and libraries of the tools that make the data files), builds the
# WebAssembly build in build-web/, and serves the pages of scrolldemo and
# bricks (a small game; its recorded game plays at
# bricks.html?arg=--replay&arg=demo.replay) from this machine on a local
# port with Python's http.server, printing the addresses. The port is the
# first argument, or a free one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

ensure_packages $KELOS2_BUILD_PACKAGES $KELOS2_WEB_PACKAGES
emcmake cmake -S . -B build-web >/dev/null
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
