#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs them.
#
#   scripts/fuzz.sh --smoke           every target for a short, bounded time
#   scripts/fuzz.sh TARGET SECONDS    one target (e.g. fuzz_pak) for longer
#   scripts/fuzz.sh --list            the targets
#
# Seeds are written by the toolkit's savers (build-fuzz/seeds/TARGET); what
# the fuzzer finds on top goes to build-fuzz/corpus/TARGET, crashes to
# build-fuzz/artifacts/. The smoke run skips itself when clang's fuzzer
# runtime is not installed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

smoke_seconds=${KELOS2_FUZZ_SMOKE_SECONDS:-15}
build=build-fuzz

usage() { sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

have_fuzzer_runtime() {
    command -v clang++ >/dev/null 2>&1 || return 1
    echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' \
        | clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - >/dev/null 2>&1
}

build_targets() {
    CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKELOS2_FUZZ=ON -DKELOS2_WERROR=ON -DKELOS2_TESTS=OFF -DKELOS2_BENCH=OFF -DKELOS2_EXAMPLES=OFF >/dev/null
    cmake --build "$build" -j "$(jobs)" >/dev/null
    rm -rf "$build/seeds"
    "$build/bin/make_seeds" "$build/seeds"
}

targets() { (cd "$build/bin" && ls fuzz_* 2>/dev/null) | sort; }

run_target() {
    local target=$1 seconds=$2
    mkdir -p "$build/corpus/$target" "$build/artifacts"
    echo "== $target: ${seconds}s"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" "$build/seeds/$target" \
        > "$build/$target.log" 2>&1 || { tail -n 60 "$build/$target.log"; echo "$target: FAILED"; return 1; }
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$target.log" | tr '\n' ' '
    echo
}

case "${1:-}" in
    --smoke)
        if ! have_fuzzer_runtime; then
            echo "fuzz smoke: skipped (clang's fuzzer runtime is not installed)"
            exit 0
        fi
        build_targets
        status=0 passed=0 failed=0
        for t in $(targets); do
            if run_target "$t" "$smoke_seconds"; then passed=$((passed + 1)); else failed=$((failed + 1)); status=1; fi
        done
        echo "fuzz smoke: $passed passed, $failed failed"
        exit $status
        ;;
    --list)
        build_targets >/dev/null
        targets
        ;;
    -h|--help|"")
        usage
        ;;
    *)
        [ $# -eq 2 ] || { usage >&2; exit 2; }
        have_fuzzer_runtime || { echo "clang's fuzzer runtime is not installed (clang, libclang-rt-14-dev)" >&2; exit 1; }
        build_targets
        [ -x "$build/bin/$1" ] || { echo "no such target: $1 (see --list)" >&2; exit 2; }
        run_target "$1" "$2"
        ;;
esac
