#!/usr/bin/env bash
# Builds the consumer program (consumer.c) against an installed kelos2 in the
# three ways a user would, and runs each build headless:
#   1. its own CMake project with find_package(kelos2 CONFIG);
#   2. cc with the flags of pkg-config --cflags --libs kelos2-platform;
#   3. plain cc -std=c99 -I -L -l.
#
#   run.sh --build BUILD_DIR   install BUILD_DIR into a fresh temporary prefix
#                              first; the CMake build then runs after the
#                              prefix has been moved elsewhere (it must not
#                              depend on where it was installed)
#   run.sh --system            use what is installed on the system (a .deb)
#
# The --build run also checks that every installed tool has its manual page
# and answers --help.
#
# Environment: CC (default cc), KELOS2_CONSUMER_CFLAGS (extra compile and
# link flags, e.g. the sanitizers of the build under test).
# Exit status 0 when every build ran and passed, 1 otherwise.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cc=${CC:-cc}
extra=${KELOS2_CONSUMER_CFLAGS:-}
warn="-std=c99 -pedantic-errors -Wall -Wextra -Werror"

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; }

case "${1:-}" in
    --build) [ $# -eq 2 ] || { usage >&2; exit 2; }; mode=build; build_dir=$(cd "$2" && pwd) ;;
    --system) [ $# -eq 1 ] || { usage >&2; exit 2; }; mode=system ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/kelos2-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

# Runs one build of the consumer in a folder of its own.
run_one() {
    local what=$1 program=$2
    mkdir -p "$work/run-$what"
    echo "-- $what: running"
    (cd "$work/run-$what" && "$program" </dev/null) || { echo "FAILED: the $what build of the consumer" >&2; exit 1; }
    [ -s "$work/run-$what/consumer.pak" ] && [ -s "$work/run-$what/consumer.bmp" ] \
        || { echo "FAILED: the $what build wrote no consumer.pak or consumer.bmp" >&2; exit 1; }
}

cmake_way() {
    local prefix_args=("$@")
    echo "-- find_package: configuring and building"
    CC=$cc cmake -S "$here" -B "$work/cmake" -DCMAKE_BUILD_TYPE=Debug "${prefix_args[@]}" \
        -DCMAKE_C_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >"$work/cmake.log" 2>&1 \
        && cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 \
        || { cat "$work/cmake.log" >&2; echo "FAILED: the CMake build of the consumer" >&2; exit 1; }
    run_one find_package "$work/cmake/consumer"
}

if [ "$mode" = build ]; then
    prefix="$work/prefix"
    echo "-- installing $build_dir into a temporary prefix"
    cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 \
        || { cat "$work/install.log" >&2; echo "FAILED: cmake --install" >&2; exit 1; }
    lib=$(dirname "$(find "$prefix" -name 'libkelos2.so' | head -n 1)")
    [ -d "$lib" ] || { echo "FAILED: no libkelos2.so under the prefix" >&2; exit 1; }
    # Every installed tool has its manual page and answers --help.
    for tool in "$prefix"/bin/*; do
        [ -e "$tool" ] || continue
        name=$(basename "$tool")
        [ -f "$prefix/share/man/man1/$name.1" ] || { echo "FAILED: no manual page for $name" >&2; exit 1; }
        "$tool" --help >/dev/null || { echo "FAILED: $name --help" >&2; exit 1; }
        # ... and uses the installed library, with no copy of the toolkit of its own.
        readelf -d "$tool" | grep -q 'NEEDED.*\[libkelos2\.so' \
            || { echo "FAILED: $name does not link libkelos2.so" >&2; exit 1; }
        if nm --defined-only "$tool" 2>/dev/null | grep -Eq ' T (setlib|klistlib|kloadpcx|ksavefile)$'; then
            echo "FAILED: $name holds a copy of the toolkit's calls" >&2
            exit 1
        fi
    done

    echo "-- pkg-config: building"
    flags=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs kelos2-platform)
    # shellcheck disable=SC2086
    $cc $warn $extra "$here/consumer.c" -o "$work/consumer-pkgconfig" $flags -Wl,-rpath,"$lib"
    run_one pkg-config "$work/consumer-pkgconfig"

    echo "-- cc -I -L -l: building"
    # shellcheck disable=SC2086
    $cc $warn $extra -I"$prefix/include" "$here/consumer.c" -o "$work/consumer-plain" \
        -L"$lib" -lkelos2_platform -lkelos2 -Wl,-rpath,"$lib"
    run_one plain "$work/consumer-plain"

    # The CMake package must not name the build machine's folders, nor the
    # prefix it was installed into: move the prefix, then build from there.
    if grep -rlF -e "$build_dir" -e "$(cd "$here/../.." && pwd)" "$prefix" --include='*.cmake' --include='*.pc'; then
        echo "FAILED: installed package files name the build or source folder" >&2
        exit 1
    fi
    mv "$prefix" "$work/moved"
    cmake_way -DCMAKE_PREFIX_PATH="$work/moved"
else
    echo "-- pkg-config: building"
    flags=$(pkg-config --cflags --libs kelos2-platform)
    # shellcheck disable=SC2086
    $cc $warn $extra "$here/consumer.c" -o "$work/consumer-pkgconfig" $flags
    run_one pkg-config "$work/consumer-pkgconfig"

    echo "-- cc -l: building"
    # shellcheck disable=SC2086
    $cc $warn $extra "$here/consumer.c" -o "$work/consumer-plain" -lkelos2_platform -lkelos2
    run_one plain "$work/consumer-plain"

    cmake_way
fi
echo "consumer: all three builds passed"
