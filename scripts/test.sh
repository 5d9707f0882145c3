#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice:
# once in a normal build (build/) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), both with warnings as errors;
# then the peers benchmark's smoke (each row once, with its agreement check),
# the fuzz smoke run (build-fuzz/), and the Debian packages, installed with a
# program built against them (scripts/package.sh --test). Ends with CTest's
# summary of each.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

ensure_packages $KELOS2_BUILD_PACKAGES $KELOS2_TEST_PACKAGES $KELOS2_PEER_PACKAGES
# The WebAssembly build and the browser test: where these cannot be
# installed the test is skipped, and says why.
web_tools=yes
ensure_packages $KELOS2_WEB_PACKAGES || web_tools=no
ensure_packages $KELOS2_BROWSER_TEST_PACKAGES && ensure_npm &&
    (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) ||
    web_tools=no
[ "$web_tools" = yes ] || echo "note: not every tool of the browser test could be installed: it will be skipped"

run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null || return 1
    cmake --build "$dir" -j "$(jobs)" || { echo "build failed in $dir" > "$dir/ctest.log"; return 1; }
    (cd "$dir" && ctest --output-on-failure -j "$(jobs)" --timeout 600 --no-tests=error) | tee "$dir/ctest.log"
}

status=0
run_suite build -DKELOS2_WERROR=ON -DKELOS2_BENCH_PEERS=ON || status=1
# Every row of the peers benchmark once, with its agreement check.
if [ -x scripts/bench.sh ]; then
    scripts/bench.sh --smoke build || status=1
fi
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan -DKELOS2_WERROR=ON -DKELOS2_SANITIZE=ON -DKELOS2_BENCH=OFF || status=1

if [ -x scripts/fuzz.sh ]; then
    scripts/fuzz.sh --smoke || status=1
fi

# The Debian packages: built, installed, the consumer program built and run
# against them, removed again.
package_result="passed"
mkdir -p build-package
scripts/package.sh --test 2>&1 | tee build-package/test.log || { package_result="FAILED"; status=1; }

echo
echo "== summary =="
for dir in build build-asan; do
    line=$(grep -E 'tests passed|tests failed' "$dir/ctest.log" | tail -n 1 || true)
    echo "$dir: ${line:-no result}"
    # Why tests were skipped (CTest itself only says that they were).
    grep -h '^SKIPPED: ' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u | sed "s|^|$dir: |" || true
done
echo "Debian packages and consumer: $package_result"
exit $status
