// Text and fades. 8 x 8 text, transparent and opaque, with the built-in
// font and with a loaded 8 x 8 font, per character, beside a plain loop
// that tests each glyph bit and writes each pixel; one fade step over all
// 256 entries beside a plain loop over the 768 components.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kelos2.h"

namespace {

constexpr int W = 320, H = 200;

struct TextScene {
    std::vector<uint8_t> screen = std::vector<uint8_t>(W * H, 17);
    std::string line;                       // 40 characters: one screen row of cells
    std::vector<uint8_t> glyphs;            // 256 x 8 bytes: the built-in font as drawn
    std::vector<uint8_t> font;              // the same glyphs 0-127 as a font file

    TextScene() {
        kelos2init(W, H, screen.data());
        std::mt19937 rng(5);
        for (int i = 0; i < 40; ++i) line += static_cast<char>(33 + rng() % 94);
        // The built-in glyphs, read back from the surface.
        ktexttransparent(2);
        ktextcolor(1);
        ktextbackground(0);
        glyphs.resize(256 * 8);
        for (int c = 0; c < 256; ++c) {
            koutchar(static_cast<int16_t>(c), 0, 0, nullptr);
            for (int r = 0; r < 8; ++r) {
                uint8_t bits = 0;
                for (int k = 0; k < 8; ++k) bits = static_cast<uint8_t>(bits | (screen[r * W + k] ? 0x80 >> k : 0));
                glyphs[c * 8 + r] = bits;
            }
        }
        font.assign(17 + 256 + 128 * 12, 0);
        font[15] = 17;
        for (int c = 0; c < 128; ++c) {
            size_t at = 17 + 256 + static_cast<size_t>(c) * 12;
            font[17 + 2 * c] = static_cast<uint8_t>(at & 0xFF);
            font[18 + 2 * c] = static_cast<uint8_t>(at >> 8);
            font[at] = 8;
            font[at + 2] = 8;
            std::memcpy(&font[at + 4], &glyphs[static_cast<size_t>(c) * 8], 8);
        }
        std::fill(screen.begin(), screen.end(), 17);
    }
};

TextScene &text_scene() {
    static TextScene s;
    return s;
}

// items_per_second counts characters: 1e9 / items_per_second is the time
// of one character in nanoseconds.

// The plain way: one bit test and one pixel write at a time, clipped per pixel.
void plain_text(TextScene &s, int x, int y, const std::string &text, bool opaque, uint8_t fg, uint8_t bg) {
    for (unsigned char c : text) {
        const uint8_t *g = &s.glyphs[static_cast<size_t>(c) * 8];
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) {
                int px = x + k, py = y + r;
                if (px < clip_left || px > clip_right || py < clip_top || py > clip_bottom) continue;
                if (g[r] & (0x80 >> k))
                    s.screen[static_cast<size_t>(py) * W + px] = fg;
                else if (opaque)
                    s.screen[static_cast<size_t>(py) * W + px] = bg;
            }
        x += 8;
    }
}

void run_text(benchmark::State &state, bool opaque, bool loaded) {
    TextScene &s = text_scene();
    kelos2init(W, H, s.screen.data());  // this scene's screen, whatever ran before
    ktexttransparent(opaque ? 2 : 0);
    ktextcolor(200);
    ktextbackground(3);
    kfont f = loaded ? s.font.data() : nullptr;
    int y = 0;
    for (auto _ : state) {
        kouttextxy(0, static_cast<int16_t>(y), f, s.line.c_str());
        y = (y + 8) % H;
    }
    benchmark::DoNotOptimize(s.screen.data());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.line.size()));
}

void run_plain_text(benchmark::State &state, bool opaque) {
    TextScene &s = text_scene();
    kelos2init(W, H, s.screen.data());  // this scene's screen, whatever ran before
    int y = 0;
    for (auto _ : state) {
        plain_text(s, 0, y, s.line, opaque, 200, 3);
        y = (y + 8) % H;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.line.size()));
}

void BM_text_builtin_transparent(benchmark::State &state) { run_text(state, false, false); }
void BM_text_builtin_opaque(benchmark::State &state) { run_text(state, true, false); }
void BM_text_loaded8x8_transparent(benchmark::State &state) { run_text(state, false, true); }
void BM_text_loaded8x8_opaque(benchmark::State &state) { run_text(state, true, true); }
void BM_text_plain_per_pixel_transparent(benchmark::State &state) { run_plain_text(state, false); }
void BM_text_plain_per_pixel_opaque(benchmark::State &state) { run_plain_text(state, true); }
BENCHMARK(BM_text_builtin_transparent);
BENCHMARK(BM_text_builtin_opaque);
BENCHMARK(BM_text_loaded8x8_transparent);
BENCHMARK(BM_text_loaded8x8_opaque);
BENCHMARK(BM_text_plain_per_pixel_transparent);
BENCHMARK(BM_text_plain_per_pixel_opaque);

struct Palettes {
    std::array<palette_entry, 256> a{}, b{};
    Palettes() {
        std::mt19937 rng(9);
        for (int i = 0; i < 256; ++i) {
            a[i] = {static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64)};
            b[i] = {static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64)};
        }
    }
};

// The plain loop: each of the 768 components compared and stepped.
void plain_fade_between(palette_entry *current, const palette_entry *target) {
    uint8_t *c = &current[0].red;
    const uint8_t *t = &target[0].red;
    for (int i = 0; i < 768; ++i) {
        if (c[i] > t[i])
            --c[i];
        else if (c[i] < t[i])
            ++c[i];
    }
}

// Both move a towards b and back so that every step has work to do.
void BM_fade_between_once_256(benchmark::State &state) {
    Palettes p;
    std::array<palette_entry, 256> target_a = p.a;
    bool forward = true;
    int k = 0;
    for (auto _ : state) {
        kfade_between_once(0, 255, p.a.data(), forward ? p.b.data() : target_a.data());
        benchmark::ClobberMemory();
        if (++k == 64) k = 0, forward = !forward;
    }
    state.SetBytesProcessed(state.iterations() * 768);
}

void BM_fade_plain_loop_768(benchmark::State &state) {
    Palettes p;
    std::array<palette_entry, 256> target_a = p.a;
    bool forward = true;
    int k = 0;
    for (auto _ : state) {
        plain_fade_between(p.a.data(), forward ? p.b.data() : target_a.data());
        benchmark::ClobberMemory();
        if (++k == 64) k = 0, forward = !forward;
    }
    state.SetBytesProcessed(state.iterations() * 768);
}
BENCHMARK(BM_fade_between_once_256);
BENCHMARK(BM_fade_plain_loop_768);

}  // namespace
