#!/usr/bin/env bash
# Runs the shell commands of the README as written, in a scratch folder
# whose build/ holds the programs and data files of the build under test:
#
#   readme_commands.sh README.md BUILD_DIR
#
# Each ```sh block runs in order, starting in the scratch folder; "cd DIR"
# lines move within the block. Every other line must exit with 0, except a
# line whose comment says it runs "until a key is pressed": that one must
# still be running after a few seconds (standard input is not a terminal,
# so the program begins at once). Commands that build, install or run the
# whole suite themselves are listed as skipped, with the reason.
set -uo pipefail

readme=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kelos2-readme-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/build/bin"
for f in "$build"/bin/*; do ln -s "$f" "$work/build/bin/"; done
ln -s "$build/lib" "$work/build/lib"
export SDL_VIDEODRIVER=offscreen

# Why a command is not run here, or nothing when it is.
skip_reason() {
    case "$1" in
        scripts/test.sh*) echo "the whole suite, which this test is part of" ;;
        scripts/demo.sh*) echo "builds in the source tree and opens a window; the scrolldemo commands are run instead" ;;
        scripts/fuzz.sh*) echo "scripts/test.sh runs the fuzz smoke" ;;
        scripts/bench.sh*) echo "timing runs in a Release build of its own; scripts/test.sh runs its smoke" ;;
        scripts/web.sh*) echo "builds in the source tree and serves the page until stopped; the web.* tests open the page instead" ;;
        emcmake\ *) echo "the WebAssembly build, which this build makes in web/ for the web.* tests" ;;
        python3\ -m\ http.server*) echo "serves until stopped; the web.* tests serve the page themselves" ;;
        cmake\ *|ctest*|cd\ build\ \&\&\ ctest*) echo "the build itself, in which this test runs" ;;
        *kelos2_bench*) echo "timing runs, not run by the suite" ;;
        sudo\ *|apt*) echo "installs packages" ;;
        cc\ *) echo "builds against an installed toolkit; the install.consumer test builds its program so" ;;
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
            reason=$(skip_reason "$cmd")
            if [ -n "$reason" ]; then
                echo "skipped: $cmd  ($reason)"
                continue
            fi
            if [[ "$cmd" == cd\ * ]]; then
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
