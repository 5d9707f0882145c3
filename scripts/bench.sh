#!/usr/bin/env bash
# Measures the toolkit beside its peers and writes docs/performance.md and
# docs/performance.png.
#
#   scripts/bench.sh           Release build in build-release/, both benchmark
#                              programs pinned to one core, their repetitions
#                              interleaved at random (each repetition of each
#                              entry runs at its own random place in the run,
#                              so that a slow spell of the machine spreads over
#                              all entries instead of striking one), then the
#                              table with medians and spreads, and the chart
#   scripts/bench.sh --smoke   every row of kelos2_peers once, with its
#                              agreement check, in the given build (default
#                              build/); writes nothing
#
# KELOS2_BENCH_REPETITIONS (default 15), KELOS2_BENCH_MIN_TIME (seconds per
# repetition, default 0.05) and KELOS2_BENCH_CORE (default: the last
# processor) tune the full run.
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
repetitions=${KELOS2_BENCH_REPETITIONS:-15}
min_time=${KELOS2_BENCH_MIN_TIME:-0.05}
core=${KELOS2_BENCH_CORE:-$(( $(jobs) - 1 ))}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELOS2_TESTS=OFF -DKELOS2_BENCH_PEERS=ON >/dev/null
cmake --build "$build" -j "$(jobs)" --target kelos2_bench kelos2_peers

run() {
    local program=$1 out=$2; shift 2
    echo "== $program on core $core, $repetitions repetitions interleaved at random"
    taskset -c "$core" "$build/bin/$program" --benchmark_repetitions="$repetitions" \
        --benchmark_enable_random_interleaving=true --benchmark_min_time="$min_time" \
        --benchmark_display_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json "$@"
}
run kelos2_peers "$build/peers.json"
run kelos2_bench "$build/bench.json"

mkdir -p docs
python3 scripts/bench_report.py "$build/peers.json" "$build/bench.json" docs/performance.md "$build/ratios.dat"
# One horizontal bar per row: the median of kelos2 / best peer, with the
# spread of that ratio over the repetitions (lowest to highest) as a line
# through the bar's end; the labels take the left margin, the picture grows
# with the number of rows.
rows=$(wc -l < "$build/ratios.dat")
gnuplot <<GNUPLOT
set terminal pngcairo size 1100,$(( 140 + 20 * rows )) font "sans,10"
set output "docs/performance.png"
set title "kelos2 time / fastest peer's time: median per row, the line its lowest to highest (left of 1: kelos2 is faster)"
set logscale x
set xrange [0.005:4]
set yrange [$rows - 0.3:-0.7]
set xlabel "kelos2 / best peer (log scale)"
set style fill solid 0.8 border -1
set grid xtics
set ytics noenhanced nomirror
set lmargin 40
set rmargin 4
unset key
set arrow from 1, graph 0 to 1, graph 1 nohead lc rgb "#b03030" lw 2
plot "$build/ratios.dat" using (sqrt(0.005 * \$2)):1:(0.005):2:(\$1 - 0.35):(\$1 + 0.35):ytic(3) with boxxyerror lc rgb "#3b6ea8", \
     "" using 2:1:4:5 with xerrorbars lc rgb "#202020" pt 0
GNUPLOT
echo "wrote docs/performance.md and docs/performance.png"
