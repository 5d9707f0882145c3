#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs them.
#
#   scripts/fuzz.sh --smoke           every target for a short, bounded time,
#                                     several at once
#   scripts/fuzz.sh TARGET SECONDS    one target (e.g. fuzz_pak) for longer
#   scripts/fuzz.sh --list            the targets
#
# Seeds are written by the toolkit's savers (build-fuzz/seeds/TARGET); what
# the fuzzer finds on top goes to build-fuzz/corpus/TARGET. Each target
# first replays the inputs that once failed it (fuzz/regressions/TARGET) and
# fuzzes with the dictionary of its format (fuzz/dict/); a crash, hang or
# leak it finds is copied into fuzz/regressions/TARGET, to be committed with
# the fix. The smoke run skips itself when clang's fuzzer runtime is not
# installed.
#
# libspng is built from Debian's source package with the fuzzers'
# instrumentation, so that fuzz_png reaches the decoder itself: fetched
# once with apt-get source into build-sources/libspng and kept there
# (debian_source in common.sh; the WebAssembly build takes the same tree).
# When the source cannot be had, the build says so and links the installed
# libspng.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

smoke_seconds=${KELOS2_FUZZ_SMOKE_SECONDS:-15}
build=build-fuzz

usage() { sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

have_fuzzer_runtime() {
    command -v clang++ >/dev/null 2>&1 || return 1
    echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' \
        | clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - >/dev/null 2>&1
}

build_targets() {
    local spng
    spng=$(debian_source libspng spng/spng.c)
    if [ -n "$spng" ]; then
        echo "libspng: built from Debian's source package $(cat "$kelos2_sources/libspng/package" 2>/dev/null) with the fuzzers' instrumentation"
    else
        echo "libspng: Debian's source package cannot be had ($kelos2_sources/libspng/fetch.log): fuzz_png links the installed libspng, uninstrumented"
    fi
    CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELOS2_SPNG_SOURCE="$spng" \
        -DKELOS2_FUZZ=ON -DKELOS2_WERROR=ON -DKELOS2_TESTS=OFF -DKELOS2_BENCH=OFF -DKELOS2_EXAMPLES=OFF >/dev/null
    cmake --build "$build" -j "$(jobs)" >/dev/null
    rm -rf "$build/seeds"
    "$build/bin/make_seeds" "$build/seeds"
}

targets() { (cd "$build/bin" && ls fuzz_* 2>/dev/null) | sort; }

# The dictionary files of a target's format(s): fuzz/dict/FORMAT.dict for
# fuzz_FORMAT, the library file's for the targets that read one, every
# dictionary for a target of every loader at once.
dictionaries_of() {
    local own="fuzz/dict/${1#fuzz_}.dict"
    case $1 in
        fuzz_library_directory | fuzz_kellib | fuzz_library_writer) echo fuzz/dict/library.dict ;;
        *) if [ -f "$own" ]; then echo "$own"; else ls fuzz/dict/*.dict; fi ;;
    esac
}

# Runs the target once on each input that once failed it.
replay_target() {
    local target=$1 inputs=()
    mapfile -t inputs < <(find "fuzz/regressions/$target" -type f ! -name '.*' 2>/dev/null | sort)
    [ ${#inputs[@]} -gt 0 ] || return 0
    sanitizer_env "$build/bin/$target" -timeout=10 -rss_limit_mb=2048 "${inputs[@]}" \
        > "$build/$target.replay.log" 2>&1 \
        || { tail -n 60 "$build/$target.replay.log"; echo "$target: an input of fuzz/regressions/$target fails again"; return 1; }
}

run_target() {
    local target=$1 seconds=$2
    local dict="$build/dict/$target.dict"
    mkdir -p "$build/corpus/$target" "$build/artifacts" "$build/dict" "fuzz/regressions/$target"
    # shellcheck disable=SC2046
    cat $(dictionaries_of "$target") > "$dict"
    replay_target "$target" || return 1
    if ! sanitizer_env "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -dict="$dict" -artifact_prefix="$build/artifacts/$target-" \
        "$build/corpus/$target" "$build/seeds/$target" > "$build/$target.log" 2>&1; then
        tail -n 60 "$build/$target.log"
        for found in "$build/artifacts/$target-"*; do
            [ -f "$found" ] && cp "$found" "fuzz/regressions/$target/" && echo "kept: fuzz/regressions/$target/${found##*/}"
        done
        echo "$target: FAILED"
        return 1
    fi
    echo "== $target: ${seconds}s $(grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$target.log" | tr '\n' ' ')"
}

case "${1:-}" in
    --smoke)
        if ! have_fuzzer_runtime; then
            echo "fuzz smoke: skipped (clang's fuzzer runtime is not installed)"
            exit 0
        fi
        build_targets
        # Several targets at once, each with its own log; the results are
        # shown in the order of the targets.
        mkdir -p "$build/smoke"
        rm -f "$build/smoke/"*
        # Half the cores, at most 6 (KELOS2_FUZZ_JOBS sets it).
        half=$(( $(jobs) / 2 ))
        parallel=${KELOS2_FUZZ_JOBS:-$(( half < 1 ? 1 : half > 6 ? 6 : half ))}
        for t in $(targets); do
            while [ "$(builtin jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
            ( if run_target "$t" "$smoke_seconds" > "$build/smoke/$t.out" 2>&1; then touch "$build/smoke/$t.passed"; fi ) &
        done
        wait
        status=0 passed=0 failed=0
        for t in $(targets); do
            cat "$build/smoke/$t.out"
            if [ -f "$build/smoke/$t.passed" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); status=1; fi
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
