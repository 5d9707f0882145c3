#!/usr/bin/env bash
# Installs what is missing, then builds and tests every target, each step in
# a build folder of its own, with warnings as errors:
#
#   suite      build-test/: the whole suite; in it the WebAssembly build
#              (build-test/web/, with PNG from libspng's and zlib's Debian
#              source packages in build-sources/), whose own suite runs
#              under node and whose pages the browser tests open; then the peers benchmark's
#              smoke (each row once, with its agreement check)
#   sanitizer  build-asan/: the whole suite under AddressSanitizer and
#              UndefinedBehaviorSanitizer (without the WebAssembly build)
#   portable   build-portable/: the whole suite with the portable forms of
#              the kernels only (KELOS2_SIMD=OFF) and of the save path
#              (KELOS2_SAVE_PORTABLE=ON)
#   arm64      build-arm64/: the suite cross-compiled for arm64 with the
#              platform layer, PNG and modules (Debian's arm64 packages,
#              installed beside the machine's own), run under qemu-user:
#              the toolkit's tests, the platform layer's and the example
#              programs' frames (the tests that run kellib, and the build
#              of the examples' data, take the build machine's tools from
#              build-host/); where the arm64 packages cannot be installed,
#              the toolkit's tests alone
#   windows    build-windows/: the toolkit's suite cross-compiled for 64-bit
#              Windows with MinGW-w64 (kelos2.dll), run under Wine with as
#              many Wine processes as the step's jobs; the tests of POSIX
#              facilities skip, and say so; then the Windows zip
#              (build-package-windows/, scripts/package.sh --windows)
#   release, debug
#              build-test-release/, build-test-debug/ with GCC and
#              build-test-clang-release/, build-test-clang-debug/ with
#              clang: built, not run
#   tsan       build-tsan/: the library and the thread test (loads and
#              saves in eight threads) under ThreadSanitizer, built alone
#   fuzz       build-fuzz/: every fuzz target's smoke run
#   packages   build-package/: the Debian packages, installed with a program
#              built against them (scripts/package.sh --test)
#
# Independent steps run side by side (KELOS2_STEPS at a time, by default a
# quarter of the processors, at least one); each one's output goes to
# build-logs/STEP.log. Ends with the result and time of each step and
# CTest's summary of each suite. Where a step's tools cannot be installed
# it is skipped, and says why. Folders that the README's commands use
# (build/, build-web/) are left alone.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

ensure_packages $KELOS2_BUILD_PACKAGES $KELOS2_TEST_PACKAGES $KELOS2_PEER_PACKAGES
# The WebAssembly build and the browser test.
web_skip=""
ensure_packages $KELOS2_WEB_PACKAGES || web_skip="emscripten could not be installed"
# Its puppeteer-core comes from npm's registry, asked first whether it
# answers (a few seconds at most) rather than left to npm ci's long retries;
# npm's own output goes to build-logs/npm-ci.log.
if [ -z "$web_skip" ]; then
    if ! { ensure_packages $KELOS2_BROWSER_TEST_PACKAGES && ensure_npm; }; then
        web_skip="not every tool of the browser test could be installed"
    elif ! npm_registry_answers; then
        if [ -f tests/web/node_modules/puppeteer-core/package.json ]; then
            echo "note: $npm_unreachable: the browser tests use tests/web/node_modules as it is"
        else
            web_skip="$npm_unreachable"
        fi
    elif ! { mkdir -p build-logs && (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit \
            --no-fund --loglevel=error) > build-logs/npm-ci.log 2>&1; }; then
        web_skip="npm ci failed in tests/web (its output: build-logs/npm-ci.log)"
    fi
fi
arm64_skip=""
ensure_packages $KELOS2_ARM64_PACKAGES || arm64_skip="the arm64 cross compiler or qemu-user could not be installed"
# The arm64 build's libraries from Debian's arm64 packages (multiarch); where
# they cannot be installed, the toolkit's suite alone, as "arm64_lean" says.
arm64_lean=""
arm64_modules=OFF
if [ -z "$arm64_skip" ]; then
    if ! ensure_arm64_packages $KELOS2_ARM64_LIBRARY_PACKAGES; then
        arm64_lean="Debian's arm64 packages ($KELOS2_ARM64_LIBRARY_PACKAGES) could not be installed"
        echo "note: $arm64_lean: the arm64 suite runs without the platform layer, PNG and the examples"
    elif ensure_arm64_packages $KELOS2_ARM64_MODULE_PACKAGES; then
        arm64_modules=ON
    else
        echo "note: $KELOS2_ARM64_MODULE_PACKAGES could not be installed: the arm64 build has no modules"
    fi
fi
windows_skip=""
ensure_packages $KELOS2_WINDOWS_PACKAGES || windows_skip="the MinGW-w64 cross compiler or Wine could not be installed"
[ -z "$web_skip" ] || echo "note: $web_skip: the browser tests will be skipped"
# Debian's source packages that builds compile themselves, fetched once
# into build-sources/ before the steps and shared by them: libspng for the
# fuzz build, libspng and zlib for PNG in the WebAssembly build.
web_png=()
if [ -z "$web_skip" ]; then
    ensure_packages $KELOS2_SOURCE_PACKAGES || true
    web_spng=$(debian_source libspng spng/spng.c)
    web_zlib=$(debian_source zlib inflate.c)
    if [ -n "$web_spng" ] && [ -n "$web_zlib" ]; then
        web_png=(-DKELOS2_WEB_SPNG_SOURCE="$web_spng" -DKELOS2_WEB_ZLIB_SOURCE="$web_zlib")
    else
        echo "note: Debian's libspng or zlib source package cannot be had (build-sources/*/fetch.log): the WebAssembly build has no PNG"
    fi
fi

logs=build-logs
mkdir -p "$logs"
rm -f "$logs"/*.result

# Processors: the steps side by side share them.
steps_at_once=${KELOS2_STEPS:-$(( $(jobs) / 4 ))}
[ "$steps_at_once" -ge 1 ] || steps_at_once=1
step_jobs=$(( $(jobs) / steps_at_once ))
[ "$step_jobs" -ge 2 ] || step_jobs=2

# suite DIR CMAKE_OPTIONS...: configures, builds and runs CTest in DIR.
suite() {
    local dir=$1; shift
    rm -f "$dir/ctest.log"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELOS2_WERROR=ON "$@" >/dev/null || return 1
    cmake --build "$dir" -j "$step_jobs" || { echo "build failed in $dir" > "$dir/ctest.log"; return 1; }
    (cd "$dir" && ctest --output-on-failure -j "$step_jobs" --timeout 600 --no-tests=error) > "$dir/ctest.log" 2>&1
    local rc=$?
    grep -E 'tests passed|tests failed' "$dir/ctest.log" | tail -n 1
    [ $rc -eq 0 ] || { tail -n 60 "$dir/ctest.log"; return 1; }
}

# build_only DIR BUILD_TYPE: configures and builds, runs nothing.
build_only() {
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE="$2" -DKELOS2_WERROR=ON -DKELOS2_WEB_TESTS=OFF >/dev/null &&
        cmake --build "$1" -j "$step_jobs" >/dev/null
}

step_suite() {
    suite build-test -DKELOS2_BENCH_PEERS=ON "${web_png[@]}" || return 1
    scripts/bench.sh --smoke build-test
}
step_sanitizer() {
    sanitizer_env suite build-asan -DKELOS2_SANITIZE=ON -DKELOS2_BENCH=OFF
}
step_portable() { suite build-portable -DKELOS2_SIMD=OFF -DKELOS2_SAVE_PORTABLE=ON -DKELOS2_WEB_TESTS=OFF -DKELOS2_BENCH=OFF; }
step_arm64() {
    if [ -n "$arm64_skip" ]; then
        echo "SKIPPED: $arm64_skip"
        return 77
    fi
    # kellib for the tests that make library files, run by the arm64
    # programs under qemu-user as programs of the build machine, and the
    # tools that make the examples' data files.
    cmake -S . -B build-host -DCMAKE_BUILD_TYPE=Release -DKELOS2_TESTS=OFF -DKELOS2_BENCH=OFF \
        -DKELOS2_EXAMPLES=OFF -DKELOS2_WERROR=ON >/dev/null || return 1
    cmake --build build-host -j "$step_jobs" --target kellib mkassets kelconv kelfont >/dev/null || return 1
    local features=(-DKELOS2_MODULES="$arm64_modules")
    if [ -n "$arm64_lean" ]; then
        echo "note: $arm64_lean: without the platform layer, PNG and the examples"
        features=(-DKELOS2_PLATFORM=OFF -DKELOS2_PNG=OFF -DKELOS2_EXAMPLES=OFF)
    fi
    # The platform layer's tests and the examples' in SDL's offscreen video
    # and dummy audio drivers.
    SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy suite build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake \
        "${features[@]}" -DKELOS2_TOOLS=OFF -DKELOS2_BENCH=OFF -DKELOS2_HOST_TOOLS="$kelos2_root/build-host/bin"
}
step_windows() {
    if [ -n "$windows_skip" ]; then
        echo "SKIPPED: $windows_skip"
        return 77
    fi
    # A Wine prefix of the step's own, made once, with one Wine server kept
    # running for the whole suite (otherwise each program starts its own,
    # and programs started at the same moment race to make the prefix).
    local wine_dir=/usr/lib/wine rc=0
    export WINEPREFIX="$kelos2_root/build-windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
    mkdir -p build-windows
    "$wine_dir/wineserver64" -p 2>/dev/null || true  # one may be running already
    "$wine_dir/wine64" wineboot --init >/dev/null 2>&1 || true
    suite build-windows --toolchain cmake/x86_64-w64-mingw32.cmake -DKELOS2_PLATFORM=OFF -DKELOS2_PNG=OFF \
        -DKELOS2_MODULES=OFF -DKELOS2_TOOLS=OFF -DKELOS2_EXAMPLES=OFF -DKELOS2_BENCH=OFF || rc=1
    # On a loaded machine a Wine program now and then loses its server
    # ("wine client error", or an end with no output at all): the tests that
    # failed run once more, alone, and the step says so; a test that fails
    # again fails the step.
    if [ "$rc" -ne 0 ] && grep -q 'tests failed' build-windows/ctest.log; then
        echo "some tests failed under Wine ($(grep -cE '\(Failed\)|\(SEGFAULT\)|\(Subprocess' build-windows/ctest.log) of them); running them once more, alone:"
        (cd build-windows && ctest --rerun-failed --output-on-failure --timeout 600) > build-windows/ctest-rerun.log 2>&1 &&
            rc=0
        grep -E 'tests passed|tests failed' build-windows/ctest-rerun.log | tail -n 1
        [ "$rc" -eq 0 ] || tail -n 60 build-windows/ctest-rerun.log
    fi
    "$wine_dir/wineserver64" -k || true
    # The Windows zip, and a program built against it run under Wine.
    scripts/package.sh --windows || rc=1
    return $rc
}
step_release() {
    build_only build-test-release Release && CC=clang CXX=clang++ build_only build-test-clang-release Release
}
step_debug() { build_only build-test-debug Debug && CC=clang CXX=clang++ build_only build-test-clang-debug Debug; }
# Only what the thread test needs: no platform layer, tools or examples.
step_tsan() {
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELOS2_WERROR=ON -DKELOS2_TSAN=ON -DKELOS2_PLATFORM=OFF \
        -DKELOS2_TOOLS=OFF -DKELOS2_EXAMPLES=OFF -DKELOS2_BENCH=OFF -DKELOS2_WEB_TESTS=OFF >/dev/null || return 1
    cmake --build build-tsan -j "$step_jobs" --target test_threads || return 1
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/bin/test_threads
}
step_fuzz() { [ ! -x scripts/fuzz.sh ] || scripts/fuzz.sh --smoke; }
step_packages() { scripts/package.sh --test; }

# The steps, longest first so that the short ones fill in behind them.
steps=(suite sanitizer arm64 windows portable fuzz packages tsan release debug)

# run_step NAME: runs step_NAME into its log and leaves "STATUS SECONDS" in
# build-logs/NAME.result (STATUS: passed, FAILED or skipped).
run_step() {
    local name=$1 start rc=0 result
    start=$(date +%s)
    "step_$name" > "$logs/$name.log" 2>&1 || rc=$?
    case $rc in 0) result=passed ;; 77) result=skipped ;; *) result=FAILED ;; esac
    echo "$result $(( $(date +%s) - start ))" > "$logs/$name.result"
    echo "[$(date +%H:%M:%S)] $name: $result in $(( $(date +%s) - start )) s"
}

ci_start=$(date +%s)
echo "Running ${#steps[@]} steps, $steps_at_once at a time with $step_jobs jobs each (output in $logs/)"
running=0
for name in "${steps[@]}"; do
    if [ "$running" -ge "$steps_at_once" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    echo "[$(date +%H:%M:%S)] $name: started"
    run_step "$name" &
    running=$((running + 1))
done
wait || true

status=0
echo
echo "== summary =="
for name in "${steps[@]}"; do
    read -r result seconds < "$logs/$name.result" || { result=FAILED seconds=0; }
    printf '%-10s %-8s %5d s\n' "$name" "$result" "$seconds"
    [ "$result" != FAILED ] || { status=1; echo "           (its output: $logs/$name.log)"; }
    if [ "$result" = skipped ]; then
        grep -h '^SKIPPED: ' "$logs/$name.log" | sed 's/^/           /' || true
    fi
done
echo "all steps: $(( $(date +%s) - ci_start )) s"
for dir in build-test build-asan build-portable build-arm64 build-windows; do
    [ -f "$dir/ctest.log" ] || continue
    line=$(grep -E 'tests passed|tests failed' "$dir/ctest.log" | tail -n 1 || true)
    echo "$dir: ${line:-no result}"
    # Why tests were skipped (CTest itself only says that they were).
    grep -h '^SKIPPED: ' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u | sed "s|^|$dir: |" || true
done
[ -z "$web_skip" ] || echo "browser tests: skipped ($web_skip)"
exit $status
