#!/usr/bin/env bash
# Measures the toolkit beside its peers and writes docs/performance.md and
# docs/performance.png.
#
#   scripts/bench.sh           Release build in build-release/, both benchmark
#                              programs pinned to one core with repetitions,
#                              then the table and the chart
#   scripts/bench.sh --smoke   every row of kelos2_peers once, with its
#                              agreement check, in the given build (default
#                              build/); writes nothing
#
# KELOS2_BENCH_REPETITIONS (default 5) and KELOS2_BENCH_CORE (default: the
# last processor) tune the full run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kelos2_root"

if [ "${1:-}" = "--smoke" ]; then
    build=${2:-build}
    ensure_packages $KELOS2_BUILD_PACKAGES $KELOS2_PEER_PACKAGES
    cmake -S . -B "$build" -DKELOS2_BENCH_PEERS=ON >/dev/null
    cmake --build "$build" -j "$(jobs)" --target kelos2_peers
    "$build/bin/kelos2_peers" --smoke --benchmark_format=console > "$build/peers-smoke.log" 2>&1 \
        || { cat "$build/peers-smoke.log"; echo "peers smoke: FAILED"; exit 1; }
    grep '^check' "$build/peers-smoke.log"
    echo "peers smoke: every row agrees and runs"
    exit 0
fi

ensure_packages $KELOS2_BUILD_PACKAGES $KELOS2_PEER_PACKAGES $KELOS2_REPORT_PACKAGES

build=build-release
repetitions=${KELOS2_BENCH_REPETITIONS:-5}
core=${KELOS2_BENCH_CORE:-$(( $(jobs) - 1 ))}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELOS2_TESTS=OFF -DKELOS2_BENCH_PEERS=ON >/dev/null
cmake --build "$build" -j "$(jobs)" --target kelos2_bench kelos2_peers

run() {
    local program=$1 out=$2; shift 2
    echo "== $program on core $core, $repetitions repetitions"
    taskset -c "$core" "$build/bin/$program" --benchmark_repetitions="$repetitions" \
        --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json "$@"
}
run kelos2_peers "$build/peers.json"
run kelos2_bench "$build/bench.json"

mkdir -p docs
python3 scripts/bench_report.py "$build/peers.json" "$build/bench.json" docs/performance.md "$build/ratios.dat"
gnuplot <<GNUPLOT
set terminal pngcairo size 1100,650 font "sans,10"
set output "docs/performance.png"
set title "kelos2 time / fastest peer's time, per row (below 1: kelos2 is faster)"
set logscale y
set yrange [0.01:10]
set ylabel "kelos2 / best peer (log scale)"
set style fill solid 0.8 border -1
set boxwidth 0.7
set grid ytics
set xtics rotate by -35 left noenhanced
set bmargin 9
set rmargin 12
unset key
plot "$build/ratios.dat" using 1:2:xtic(3) with boxes lc rgb "#3b6ea8", 1 with lines lc rgb "#b03030" lw 2
GNUPLOT
echo "wrote docs/performance.md and docs/performance.png"
