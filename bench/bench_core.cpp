// Block puts and copies beside memcpy and a plain SSE2 blend of the same
// bytes. Each benchmark reports bytes per second over the visible pixels,
// so the figures compare directly.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstring>
#include <random>
#include <vector>

#include "kelos2.h"

namespace {

// Times block puts and screen copies against memcpy and a hand-written SSE2 loop working on the
// same pixels. One scene, built on first use, holds the screen, the source blocks and 256 random
// sprite places; every benchmark goes through scene(), which also points the toolkit back at that
// screen. The sprite baselines walk the precomputed visible rectangles while the toolkit calls get
// the raw positions, and both are credited with the same byte count. The zero-share benchmarks
// take their sources from a separate cache of blocks.
constexpr int W = 320, H = 200;

struct Rect {
    int dx, dy, sx, sy, w, h;
};

struct Scene {
    std::vector<uint8_t> screen = std::vector<uint8_t>(W * H);
    block sprite = nullptr;      // 64 x 64, about 40% colour 0
    block full = nullptr;        // 320 x 200, about 40% colour 0
    std::vector<std::pair<int, int>> positions;
    std::vector<Rect> rects;     // the visible part of the sprite at each position
    size_t sprite_bytes = 0;

    Scene() {
        // The member initialiser has already sized screen, so its buffer exists when the address
        // is handed over here.
        kelos2init(W, H, screen.data());
        std::mt19937 rng(7);
        sprite = kallocblock(64, 64);
        full = kallocblock(W, H);
        for (block b : {sprite, full}) {
            int n = kgetblockwidth(b) * kgetblockheight(b);
            // Pixels start 4 bytes into a block. The second arm gives 1 to 255, so colour 0 comes
            // only from the 40% draw.
            for (int i = 0; i < n; ++i) b[4 + i] = rng() % 100 < 40 ? 0 : static_cast<uint8_t>(1 + rng() % 255);
        }
        // x runs from -40 to 296 and y from -40 to 176, so at least 24 columns and 24 rows of the
        // sprite stay on screen and no rectangle is empty.
        std::uniform_int_distribution<int> px(-40, W - 24), py(-40, H - 24);
        for (int i = 0; i < 256; ++i) {
            int x = px(rng), y = py(rng);
            positions.emplace_back(x, y);
            int x0 = std::max(x, 0), y0 = std::max(y, 0);
            int x1 = std::min(x + 64, W), y1 = std::min(y + 64, H);
            // For x = -40 the visible columns are 0 to 23: x0 = 0, x1 = 24, sx = 40 and w = 24.
            rects.push_back({x0, y0, x0 - x, y0 - y, x1 - x0, y1 - y0});
            sprite_bytes += static_cast<size_t>(x1 - x0) * (y1 - y0);
        }
    }
};

// The scene, on its own screen whatever ran before (a benchmark may leave
// the toolkit drawing on a screen of its own that is gone).
Scene &scene() {
    static Scene s;
    kelos2init(W, H, s.screen.data());
    return s;
}

// The plain blend loop every transparent put is measured against.
void sse_blend(uint8_t *dst, const uint8_t *src, int n) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        // The loads are unaligned because a clipped row can start at any column.
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + i));
        // m is 0xFF where the source byte is 0, and 0 elsewhere. Under 0xFF the AND keeps the
        // destination and the OR adds nothing; under 0 the destination is cleared and the source
        // byte stands alone.
        __m128i m = _mm_cmpeq_epi8(s, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_or_si128(_mm_and_si128(m, d), s));
    }
    // Handles the last n % 16 pixels: a row of 24 takes one vector step and then 8 single bytes.
    for (; i < n; ++i)
        if (src[i]) dst[i] = src[i];
}

void BM_memcpy_sprite(benchmark::State &state) {
    Scene &s = scene();
    for (auto _ : state) {
        for (const Rect &r : s.rects)
            for (int row = 0; row < r.h; ++row)
                std::memcpy(&s.screen[(r.dy + row) * W + r.dx], s.sprite + 4 + (r.sy + row) * 64 + r.sx, r.w);
        // Makes the compiler assume the screen is read here, so the copies cannot be dropped as
        // dead stores.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.sprite_bytes));
}

void BM_sse_blend_sprite(benchmark::State &state) {
    Scene &s = scene();
    for (auto _ : state) {
        for (const Rect &r : s.rects)
            for (int row = 0; row < r.h; ++row)
                sse_blend(&s.screen[(r.dy + row) * W + r.dx], s.sprite + 4 + (r.sy + row) * 64 + r.sx, r.w);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.sprite_bytes));
}

void BM_kputblock_sprite(benchmark::State &state) {
    Scene &s = scene();
    const int32_t mode = static_cast<int32_t>(state.range(0));
    knormscreen();
    for (auto _ : state) {
        for (auto [x, y] : s.positions) kputblock(static_cast<int16_t>(x), static_cast<int16_t>(y), s.sprite, mode);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.sprite_bytes));
}

void BM_memcpy_screen(benchmark::State &state) {
    Scene &s = scene();
    for (auto _ : state) {
        std::memcpy(s.screen.data(), s.full + 4, W * H);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * W * H);
}

void BM_sse_blend_screen(benchmark::State &state) {
    Scene &s = scene();
    for (auto _ : state) {
        sse_blend(s.screen.data(), s.full + 4, W * H);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * W * H);
}

void BM_kputblock_screen(benchmark::State &state) {
    Scene &s = scene();
    const int32_t mode = static_cast<int32_t>(state.range(0));
    knormscreen();
    for (auto _ : state) {
        kputblock(0, 0, s.full, mode);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * W * H);
}

// Full-screen transparent puts at several shares of colour 0, from none to
// all, with the share in percent as the argument: the blend has no branch on
// the pixels, so the share must not matter.
block screen_with_zero_share(int percent) {
    // One slot for each percentage from 0 to 100. A block is built on first request and then
    // reused, since Google Benchmark may call a benchmark function several times while it settles
    // the iteration count.
    static block blocks[101] = {};
    if (blocks[percent] == nullptr) {
        std::mt19937 rng(static_cast<unsigned>(percent));
        block b = kallocblock(W, H);
        // The draw is 0 to 99, so percent 0 never yields colour 0 and percent 100 yields nothing
        // else.
        for (int i = 0; i < W * H; ++i)
            b[4 + i] = static_cast<int>(rng() % 100) < percent ? 0 : static_cast<uint8_t>(1 + rng() % 255);
        blocks[percent] = b;
    }
    return blocks[percent];
}

void BM_sse_blend_share(benchmark::State &state) {
    Scene &s = scene();
    block b = screen_with_zero_share(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        sse_blend(s.screen.data(), b + 4, W * H);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * W * H);
}

void BM_kputblock_transparent_share(benchmark::State &state) {
    // Only the side effect is wanted: the toolkit must be on the scene's screen before the puts.
    scene();
    block b = screen_with_zero_share(static_cast<int>(state.range(0)));
    knormscreen();
    for (auto _ : state) {
        kputblock(0, 0, b, 1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * W * H);
}

void BM_kcopyscreen_screen(benchmark::State &state) {
    Scene &s = scene();
    knormscreen();
    for (auto _ : state) {
        kcopyscreen(0, 0, W - 1, H - 1, s.full, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * W * H);
}

}  // namespace

BENCHMARK(BM_memcpy_sprite);
BENCHMARK(BM_sse_blend_sprite);
BENCHMARK(BM_kputblock_sprite)->ArgName("mode")->Arg(0)->Arg(1);
BENCHMARK(BM_memcpy_screen);
BENCHMARK(BM_sse_blend_screen);
BENCHMARK(BM_kputblock_screen)->ArgName("mode")->Arg(0)->Arg(1);
BENCHMARK(BM_kcopyscreen_screen);
BENCHMARK(BM_sse_blend_share)->ArgName("zero_percent")->Arg(0)->Arg(40)->Arg(90)->Arg(100);
BENCHMARK(BM_kputblock_transparent_share)->ArgName("zero_percent")->Arg(0)->Arg(40)->Arg(90)->Arg(100);
