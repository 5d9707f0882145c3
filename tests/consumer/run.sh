#!/usr/bin/env bash
# Builds the consumer program (consumer.c) against an installed kelos2 in the
# three ways a user would, and runs each build headless:
#   1. its own CMake project with find_package(kelos2 CONFIG);
#   2. cc with the flags of pkg-config --cflags --libs kelos2-platform;
#   3. plain cc -std=c99 -I -L -l.
#
#   run.sh --build BUILD_DIR   install BUILD_DIR into a fresh temporary prefix
#                              first, then move the prefix elsewhere: the
#                              three builds run from the moved tree (its
#                              CMake package and pkg-config files must not
#                              depend on where it was installed)
#   run.sh --system            use what is installed on the system (a .deb);
#                              its pkg-config files must give the plain
#                              flags of a library in the system's folders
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

    # The CMake package and the pkg-config files must not name the build
    # machine's folders, nor the prefix they were installed into: the prefix
    # is moved, and every build is made from there.
    if grep -rlF -e "$build_dir" -e "$(cd "$here/../.." && pwd)" -e "$prefix" "$prefix" \
            --include='*.cmake' --include='*.pc'; then
        echo "FAILED: installed package files name the build or source folder or the prefix" >&2
        exit 1
    fi
    moved="$work/moved"
    mv "$prefix" "$moved"
    lib=$moved/${lib#"$prefix"/}

    echo "-- pkg-config (the moved tree): building"
    export PKG_CONFIG_PATH="$lib/pkgconfig"
    # Every folder the files name is the moved tree's: the prefix the tree
    # itself, libdir and includedir in it.
    real_moved=$(cd "$moved" && pwd -P)
    for pc in kelos2 kelos2-platform; do
        for variable in prefix libdir includedir; do
            dir=$(pkg-config --variable="$variable" "$pc")
            real=$(cd "$dir" 2>/dev/null && pwd -P) || { echo "FAILED: $pc.pc's $variable $dir is no folder" >&2; exit 1; }
            case "$variable:$real" in
                prefix:"$real_moved"|libdir:"$real_moved"/*|includedir:"$real_moved"/*) ;;
                *) echo "FAILED: $pc.pc's $variable is $dir, not in the moved tree $moved" >&2; exit 1 ;;
            esac
        done
    done
    flags=$(pkg-config --cflags --libs kelos2-platform)
    # As the README links it: the run path is pkg-config's libdir.
    # shellcheck disable=SC2086
    $cc $warn $extra "$here/consumer.c" -o "$work/consumer-pkgconfig" $flags \
        -Wl,-rpath,"$(pkg-config --variable=libdir kelos2)"
    run_one pkg-config "$work/consumer-pkgconfig"
    unset PKG_CONFIG_PATH

    echo "-- cc -I -L -l (the moved tree): building"
    # shellcheck disable=SC2086
    $cc $warn $extra -I"$moved/include" "$here/consumer.c" -o "$work/consumer-plain" \
        -L"$lib" -lkelos2_platform -lkelos2 -Wl,-rpath,"$lib"
    run_one plain "$work/consumer-plain"

    cmake_way -DCMAKE_PREFIX_PATH="$moved"
else
    # A library in the system's folders needs no -I or -L.
    flags=$(pkg-config --cflags --libs kelos2 | xargs)
    [ "$flags" = "-lkelos2" ] || { echo "FAILED: pkg-config --cflags --libs kelos2 gives \"$flags\", not -lkelos2" >&2; exit 1; }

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
