#!/usr/bin/env bash
# Tests the Windows zip (scripts/package.sh --windows) as a user would:
# unpacked into a fresh folder, the consumer program (consumer.c, the
# toolkit alone) built against it with MinGW-w64 in two ways, and each run
# under Wine from a folder of its own with the DLLs of the zip's bin/
# beside it:
#   1. plain gcc -std=c99 -I include -L lib -lkelos2 (the import library);
#   2. a CMake project with find_package(kelos2 CONFIG) from the zip's
#      lib/cmake/kelos2, and the project's MinGW toolchain file.
#
#   windows.sh ZIP
#
# Exit status 0 when both builds ran and passed, 1 otherwise.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: windows.sh ZIP" >&2; exit 2; }
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

work=$(mktemp -d "${TMPDIR:-/tmp}/kelos2-windows-consumer.XXXXXX")
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wine=/usr/lib/wine/wine64
cleanup() {
    /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
(cd "$work" && unzip -q "$zip")
tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'kelos2-*')
[ -f "$tree/include/kelos2.h" ] && [ -f "$tree/bin/kelos2.dll" ] && [ -f "$tree/lib/libkelos2.dll.a" ] ||
    { echo "windows consumer: the zip lacks the header, the DLL or the import library" >&2; exit 1; }

cc=x86_64-w64-mingw32-gcc
warn="-std=c99 -pedantic-errors -Wall -Wextra -Werror"
status=0
# run NAME EXE: runs the program under Wine in a folder with the zip's DLLs.
run() {
    local dir="$work/run-$1"
    mkdir -p "$dir"
    cp "$2" "$tree"/bin/*.dll "$dir/"
    if (cd "$dir" && "$wine" "./$(basename "$2")"); then
        echo "windows consumer ($1): passed"
    else
        echo "windows consumer ($1): FAILED" >&2
        status=1
    fi
}

"$cc" $warn -DKELOS2_CONSUMER_TOOLKIT_ONLY -I"$tree/include" "$here/consumer.c" -o "$work/consumer-plain.exe" \
    -L"$tree/lib" -lkelos2
run plain "$work/consumer-plain.exe"

mkdir -p "$work/project"
cat > "$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(kelos2_windows_consumer LANGUAGES C)
set(CMAKE_C_STANDARD 99)
find_package(kelos2 0.1 CONFIG REQUIRED)
add_executable(consumer "$here/consumer.c")
target_compile_definitions(consumer PRIVATE KELOS2_CONSUMER_TOOLKIT_ONLY)
target_compile_options(consumer PRIVATE -Wall -Wextra -pedantic-errors -Werror)
target_link_libraries(consumer PRIVATE kelos2::kelos2)
CMAKE
cmake -S "$work/project" -B "$work/project/build" --toolchain "$root/cmake/x86_64-w64-mingw32.cmake" \
    -Dkelos2_DIR="$tree/lib/cmake/kelos2" >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/project/build" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; exit 1; }
run cmake "$work/project/build/consumer.exe"
exit $status
