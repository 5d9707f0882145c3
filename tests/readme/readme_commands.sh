#!/usr/bin/env bash
# Runs the shell commands of the README as written, in a scratch folder
# whose build/ holds the programs and data files of the build under test:
#
#   readme_commands.sh README.md BUILD_DIR
#
# Each ```sh block runs in order, starting in the scratch folder; "cd DIR"
# lines move within the block and "export" lines set variables for the rest
# of it. HOME is a folder of the scratch folder (installs into $HOME stay
# there), examples/ is the source tree's, and "cmake --install build"
# installs the build under test. Every other line must exit with 0, except a
# line whose comment says it runs "until a key is pressed": that one must
# still be running after a few seconds (standard input is not a terminal,
# so the program begins at once). Commands that build or run the whole suite,
# or install packages, are listed as skipped, with the reason.
set -uo pipefail

readme=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kelos2-readme-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/build/bin" "$work/home"
for f in "$build"/bin/*; do ln -s "$f" "$work/build/bin/"; done
ln -s "$build/lib" "$work/build/lib"
# What cmake --install reads of a build folder: the install script (which
# names the build's own files) and the cache.
for f in cmake_install.cmake CMakeCache.txt; do ln -s "$build/$f" "$work/build/$f"; done
ln -s "$(cd "$(dirname "$readme")" && pwd)/examples" "$work/examples"
export SDL_VIDEODRIVER=offscreen HOME="$work/home"
# A build under the sanitizers installs libraries that only programs built
# with them can load: there "cc" adds KELOS2_README_CFLAGS.
if [ -n "${KELOS2_README_CFLAGS:-}" ]; then
    mkdir -p "$work/cc"
    printf '#!/bin/sh\nexec %s %s "$@"\n' "$(command -v cc)" "$KELOS2_README_CFLAGS" > "$work/cc/cc"
    chmod +x "$work/cc/cc"
    export PATH="$work/cc:$PATH"
fi

# Why a command is not run here, or nothing when it is.
skip_reason() {
    case "$1" in
        scripts/test.sh*) echo "the whole suite, which this test is part of" ;;
        scripts/demo.sh*) echo "builds in the source tree and opens a window; the scrolldemo commands are run instead" ;;
        scripts/fuzz.sh*) echo "scripts/test.sh runs the fuzz smoke" ;;
        scripts/bench.sh*) echo "timing runs in a Release build of its own; scripts/test.sh runs its smoke" ;;
        scripts/web.sh*) echo "builds in the source tree and serves the page until stopped; the web.* tests open the page instead" ;;
        emcmake\ *) echo "the WebAssembly build, which this build makes in web/ for the web.* tests" ;;
        x86_64-w64-mingw32-gcc\ *) echo "a program of your own against the unpacked Windows zip; the windows step builds and runs one (tests/consumer/windows.sh)" ;;
        python3\ -m\ http.server*) echo "serves until stopped; the web.* tests serve the page themselves" ;;
        cmake\ --install\ build\ *) ;;
        cmake\ *|ctest*|cd\ build\ \&\&\ ctest*) echo "the build itself, in which this test runs" ;;
        *kelos2_bench*) echo "timing runs, not run by the suite" ;;
        sudo\ *|apt*) echo "installs packages" ;;
    esac
}

failures=0 ran=0
block=0
in_block=0
lines=()

run_block() {
    (
        cd "$work" || exit 1
        status=0
        for line in "${lines[@]}"; do
            cmd=${line%%  #*}
            cmd=${cmd%"${cmd##*[![:space:]]}"}
            [ -z "$cmd" ] && continue
            [[ "$cmd" == \#* ]] && continue
            reason=$(skip_reason "$cmd")
            if [ -n "$reason" ]; then
                echo "skipped: $cmd  ($reason)"
                continue
            fi
            if [[ "$cmd" == cd\ * || "$cmd" == export\ * ]]; then
                eval "$cmd" || { echo "FAILED: $cmd"; status=1; break; }
                continue
            fi
            echo "run: $cmd"
            if [[ "$line" == *"until a key is pressed"* ]]; then
                timeout 5 bash -c "$cmd" </dev/null >"$work/out" 2>&1
                rc=$?
                if [ $rc -ne 124 ]; then
                    echo "FAILED (ended with $rc instead of running until a key): $cmd"
                    cat "$work/out"
                    status=1
                fi
            else
                timeout 120 bash -c "$cmd" </dev/null >"$work/out" 2>&1
                rc=$?
                if [ $rc -ne 0 ]; then
                    echo "FAILED (exit $rc): $cmd"
                    cat "$work/out"
                    status=1
                fi
            fi
        done
        exit $status
    )
}

while IFS= read -r line || [ -n "$line" ]; do
    if [ $in_block -eq 0 ]; then
        if [ "$line" = '```sh' ]; then
            in_block=1
            lines=()
        fi
        continue
    fi
    if [ "$line" = '```' ]; then
        in_block=0
        block=$((block + 1))
        ran=$((ran + 1))
        run_block || failures=$((failures + 1))
        continue
    fi
    lines+=("$line")
done <"$readme"

echo "$ran blocks, $failures with failures"
[ $ran -gt 0 ] && [ $failures -eq 0 ]
