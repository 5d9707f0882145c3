// scrolldemo's frame composition (sky, band, 80 ground rows, figure, and
// the copy of the finished frame to the screen memory) in frames per
// second, beside memcpy of the same two full screens, its limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kelos2.h"
#include "parallax.h"

namespace {

constexpr size_t kScreenBytes = scrolldemo::kWidth * scrolldemo::kHeight;

struct Demo {
    std::vector<uint8_t> screen = std::vector<uint8_t>(kScreenBytes);
    block frame = kallocblock(scrolldemo::kWidth, scrolldemo::kHeight);
    block scene = kallocblock(scrolldemo::kWidth, scrolldemo::kHeight);
    block sprites[scrolldemo::kSprites] = {};
    scrolldemo::Parallax p;

    Demo() {
        std::mt19937 rng(68);
        for (size_t i = 0; i < kScreenBytes; ++i) scene[4 + i] = static_cast<uint8_t>(rng());
        // Figures of 64 x 70 pixels, about 60% of them transparent.
        for (int s = 0; s < scrolldemo::kFigureFrames; ++s) {
            sprites[s] = kallocblock(64, 70);
            for (int i = 0; i < 64 * 70; ++i) sprites[s][4 + i] = rng() % 10 < 6 ? 0 : static_cast<uint8_t>(1 + rng() % 255);
        }
        kelos2init(scrolldemo::kWidth, scrolldemo::kHeight, screen.data());
        scrolldemo::start(p, frame, scene, sprites);
    }
    ~Demo() {
        kfreeblock(frame);
        kfreeblock(scene);
        for (block &s : sprites) kfreeblock(s), s = nullptr;
    }
};

void BM_scrolldemo_frame(benchmark::State &state) {
    Demo d;
    for (auto _ : state) {
        scrolldemo::compose(d.p);
        kputblock(0, 0, d.frame, 0);
        benchmark::DoNotOptimize(d.screen.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kScreenBytes);
}
BENCHMARK(BM_scrolldemo_frame);

// The limit: two plain copies of a full screen per frame.
void BM_scrolldemo_memcpy_two_screens(benchmark::State &state) {
    std::vector<uint8_t> a(kScreenBytes, 1), b(kScreenBytes), c(kScreenBytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kScreenBytes);
        std::memcpy(c.data(), b.data(), kScreenBytes);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kScreenBytes);
}
BENCHMARK(BM_scrolldemo_memcpy_two_screens);

}  // namespace
