// Block effects beside memcpy of the bytes they write: kresize of a
// 320 x 200 picture to 640 x 400 and to 160 x 100, kputblock_shade of a
// 64 x 64 sprite beside kputblock's transparent put of it, and kremap of a
// 320 x 200 block. Every figure is in destination pixels per second
// (items_per_second), so the lines compare directly.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kelos2.h"

namespace {

// Measures resizing, shading and remapping of blocks against memcpy of as many bytes as the effect
// has destination pixels. The source blocks, target surfaces, shade table and palettes are built
// once, from a fixed seed, and shared by the benchmarks through pictures(), which sets the toolkit
// up on the shared screen again at each call. The resize benchmarks then redirect drawing to a
// surface with ksetscreen and return with knormscreen after the timed loop; the sprite benchmarks
// draw on the screen itself.
struct Pictures {
    std::vector<uint8_t> screen = std::vector<uint8_t>(320 * 200);
    block picture = nullptr;  // 320 x 200, about 40% colour 0
    block sprite = nullptr;   // 64 x 64, about 40% colour 0
    block large = nullptr;    // 640 x 400 surface
    block small = nullptr;    // 160 x 100 surface
    std::vector<uint8_t> table = std::vector<uint8_t>(65536);
    std::vector<palette_entry> from = std::vector<palette_entry>(256), to = std::vector<palette_entry>(256);

    Pictures() {
        kelos2init(320, 200, screen.data());
        std::mt19937 rng(7);
        picture = kallocblock(320, 200);
        sprite = kallocblock(64, 64);
        large = kallocblock(640, 400);
        small = kallocblock(160, 100);
        for (block b : {picture, sprite}) {
            const int n = kgetblockwidth(b) * kgetblockheight(b);
            for (int i = 0; i < n; ++i) b[4 + i] = rng() % 100 < 40 ? 0 : static_cast<uint8_t>(1 + rng() % 255);
        }
        for (auto &v : table) v = static_cast<uint8_t>(rng());
        // Components stay within 0 to 63. A braced list is evaluated left to right, so the fixed
        // seed gives the same palettes in each run.
        for (auto *p : {&from, &to})
            for (auto &e : *p) e = {static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64),
                                    static_cast<uint8_t>(rng() % 64)};
    }
};

// The pictures, on their own screen whatever ran before (a benchmark may
// leave the toolkit drawing on a screen of its own that is gone).
Pictures &pictures() {
    static Pictures p;
    kelos2init(320, 200, p.screen.data());
    return p;
}

// Any width other than 640 gets the 160 x 100 block, so the registered sizes must match one of the
// two surfaces. The pictures() call in here runs kelos2init again, so this belongs before a
// ksetscreen, as in BM_kresize, where it is the argument.
block surface_of(int64_t width) { return width == 640 ? pictures().large : pictures().small; }

void BM_memcpy_resize_bytes(benchmark::State &state) {
    block dst = surface_of(state.range(0));
    // 640 x 400 gives 256000 bytes and 160 x 100 gives 16000, the pixel area that follows the
    // first 4 bytes of the chosen block.
    const size_t n = static_cast<size_t>(state.range(0) * state.range(1));
    std::vector<uint8_t> src(n, 1);
    for (auto _ : state) {
        std::memcpy(dst + 4, src.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_memcpy_resize_bytes)->Args({640, 400})->Args({160, 100});

void BM_kresize(benchmark::State &state) {
    Pictures &p = pictures();
    const auto w = static_cast<int16_t>(state.range(0)), h = static_cast<int16_t>(state.range(1));
    const auto transparent = static_cast<int16_t>(state.range(2));
    ksetscreen(surface_of(w));
    for (auto _ : state) {
        // The far corner is the last pixel, 639, 399 on the large surface, hence the - 1.
        kresize(0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1), p.picture, transparent);
        benchmark::ClobberMemory();
    }
    // The sprite benchmarks below do not call knormscreen themselves, so the surface is given up
    // here.
    knormscreen();
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_kresize)->ArgNames({"w", "h", "transparent"})->Args({640, 400, 0})->Args({160, 100, 0})
    ->Args({640, 400, 1})->Args({160, 100, 1});

void BM_kresize_shade(benchmark::State &state) {
    Pictures &p = pictures();
    const auto mode = static_cast<int16_t>(state.range(0));
    ksetscreen(p.large);
    for (auto _ : state) {
        kresize_shade(0, 0, 639, 399, p.picture, p.table.data(), mode);
        benchmark::ClobberMemory();
    }
    knormscreen();
    state.SetItemsProcessed(state.iterations() * 640 * 400);
}
// Runs the modes 0 to 4 separately; each arrives as state.range(0).
BENCHMARK(BM_kresize_shade)->ArgName("mode")->DenseRange(0, 4);

void BM_memcpy_sprite_bytes(benchmark::State &state) {
    Pictures &p = pictures();
    for (auto _ : state) {
        // At (100, 50) the sprite covers columns 100 to 163 and rows 50 to 113, wholly on screen,
        // so all 4096 pixels count. The toolkit's sprite puts below use the same place.
        for (int r = 0; r < 64; ++r) std::memcpy(&p.screen[(50 + r) * 320 + 100], p.sprite + 4 + r * 64, 64);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_memcpy_sprite_bytes);

void BM_kputblock_transparent_sprite(benchmark::State &state) {
    Pictures &p = pictures();
    for (auto _ : state) {
        kputblock(100, 50, p.sprite, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_kputblock_transparent_sprite);

void BM_kputblock_shade_sprite(benchmark::State &state) {
    Pictures &p = pictures();
    const auto mode = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        kputblock_shade(100, 50, p.sprite, p.table.data(), mode);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_kputblock_shade_sprite)->ArgName("mode")->DenseRange(0, 4);

void BM_memcpy_remap_bytes(benchmark::State &state) {
    Pictures &p = pictures();
    for (auto _ : state) {
        std::memcpy(p.screen.data(), p.picture + 4, 320 * 200);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 320 * 200);
}
BENCHMARK(BM_memcpy_remap_bytes);

void BM_kremap(benchmark::State &state) {
    Pictures &p = pictures();
    for (auto _ : state) {
        kremap(p.from.data(), p.picture, p.to.data());
        benchmark::ClobberMemory();
    }
    // The block passed in sets the count: 64000 pixels a pass, the same as the memcpy above.
    state.SetItemsProcessed(state.iterations() * 320 * 200);
}
BENCHMARK(BM_kremap);

}  // namespace
