#!/usr/bin/env bash
# Builds the Debian packages kelos2 (libraries and tools) and kelos2-dev
# (headers, pkg-config files, CMake package) with CPack into build-package/.
#
#   scripts/package.sh          build the two .deb files
#   scripts/package.sh --test   build them, install them, build and run the
#                               consumer program against the installed
#                               system files (tests/consumer/run.sh
#                               --system), and remove them again; needs root
#                               or sudo, and is skipped with a note without
#   scripts/package.sh --windows
#                               the Windows zip instead (64-bit, MinGW-w64):
#                               build-package-windows/kelos2-VERSION-windows-x86_64.zip
#                               with bin/ (kelos2.dll and the MinGW runtime
#                               DLLs), include/, lib/ (the import library
#                               libkelos2.dll.a and the CMake package) and
#                               the documentation; then tested: unpacked, a
#                               C program built against it with MinGW and
#                               run under Wine (tests/consumer/windows.sh)
#
# Exit status 0 on success, 1 when a step fails, 2 for bad arguments.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

test_after=0
windows=0
case "${1:-}" in
    "") ;;
    --test) test_after=1 ;;
    --windows) windows=1 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "usage: scripts/package.sh [--test | --windows]" >&2; exit 2 ;;
esac

if [ "$windows" -eq 1 ]; then
    ensure_packages $KELOS2_WINDOWS_PACKAGES cmake
    build=build-package-windows
    version=$(sed -n 's/^project(kelos2 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    name=kelos2-$version-windows-x86_64
    rm -rf "$build/stage" "$build/$name.zip"
    # The toolkit alone: the platform layer and the programs need SDL2 for
    # Windows, PNG needs libspng and zlib for it.
    cmake -S . -B "$build" --toolchain cmake/x86_64-w64-mingw32.cmake -DCMAKE_BUILD_TYPE=Release \
        -DKELOS2_PLATFORM=OFF -DKELOS2_PNG=OFF -DKELOS2_MODULES=OFF -DKELOS2_TOOLS=OFF \
        -DKELOS2_EXAMPLES=OFF -DKELOS2_TESTS=OFF -DKELOS2_BENCH=OFF -DKELOS2_WERROR=ON >/dev/null
    cmake --build "$build" -j "$(jobs)" >/dev/null
    cmake --install "$build" --prefix "$kelos2_root/$build/stage/$name" >/dev/null
    # No pkg-config files in a Windows tree.
    rm -rf "$build/stage/$name/lib/pkgconfig"
    (cd "$build/stage" && zip -q -r "../$name.zip" "$name")
    echo "== $build/$name.zip"
    unzip -l "$build/$name.zip" | awk 'NR > 3 && $4 != "" { print "   " $4 }' | grep -v '/$' | head -n 40
    tests/consumer/windows.sh "$build/$name.zip"
    exit 0
fi

ensure_packages $KELOS2_BUILD_PACKAGES $KELOS2_PACKAGE_PACKAGES
build=build-package
rm -f "$build"/*.deb
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DKELOS2_PACKAGING=ON \
    -DKELOS2_TESTS=OFF -DKELOS2_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(jobs)" >/dev/null
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
debs=("$build"/*.deb)
for deb in "${debs[@]}"; do
    echo "== $deb"
    dpkg-deb --field "$deb" Package Version Depends
done
[ "$test_after" -eq 1 ] || exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo="sudo -n"
    else
        echo "package test skipped: installing the packages needs root or sudo"
        exit 0
    fi
fi
if dpkg-query -W -f='${Status}' kelos2 2>/dev/null | grep -q "install ok installed"; then
    echo "package test skipped: a kelos2 package is installed on this machine already"
    exit 0
fi
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"; }
remove() { apt_get purge kelos2-dev kelos2 >/dev/null || true; }
trap remove EXIT
echo "== installing ${debs[*]}"
apt_get install --no-install-recommends "${debs[@]/#/./}" >/dev/null
tests/consumer/run.sh --system
