// Font files for the text tests: glyphs of any size turned into the bytes
// of a font file, and the per-pixel rule that draws them, written plainly
// as the reference the toolkit's drawing must match.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "kelos2.h"

namespace kel_test {

struct TestGlyph {
    int code = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width x height, 1 = set

    bool at(int i, int j) const { return pixels[static_cast<size_t>(j) * width + i] != 0; }
};

inline int row_bytes_of(int width) { return width <= 8 ? 1 : (width + 7) / 8; }

// A glyph of random pixels.
inline TestGlyph random_glyph(int code, int width, int height, std::mt19937 &rng) {
    TestGlyph g{code, width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    for (uint8_t &p : g.pixels) p = static_cast<uint8_t>(rng() & 1);
    return g;
}

inline void put16(std::vector<uint8_t> &f, size_t at, int v) {
    f[at] = static_cast<uint8_t>(v & 0xFF);
    f[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The font file: 15 header bytes, T = 17, the 256-byte table, then the
// glyphs in the given order. Codes with no glyph point at offset 0. The
// unused bits past the width in each row's last byte are set, as a font
// may hold anything there.
inline std::vector<uint8_t> font_file(const std::vector<TestGlyph> &glyphs) {
    std::vector<uint8_t> f(17 + 256, 0);
    put16(f, 15, 17);
    for (const TestGlyph &g : glyphs) {
        size_t at = f.size();
        put16(f, 17 + 2 * static_cast<size_t>(g.code), static_cast<int>(at));
        int rb = row_bytes_of(g.width);
        f.resize(at + 4 + static_cast<size_t>(rb) * g.height, 0);
        put16(f, at, g.width);
        put16(f, at + 2, g.height);
        for (int j = 0; j < g.height; ++j)
            for (int k = 0; k < rb * 8; ++k)
                if (k >= g.width || g.at(k, j)) f[at + 4 + static_cast<size_t>(j) * rb + k / 8] |= 0x80 >> (k % 8);
    }
    return f;
}

// The plain rule: every pixel of the glyph cell inside the clip window,
// set pixels in text_color unless mode 1, clear pixels in text_background
// unless mode 0.
inline void reference_draw(std::vector<uint8_t> &screen, int stride, const TestGlyph &g, int x, int y) {
    for (int j = 0; j < g.height; ++j)
        for (int i = 0; i < g.width; ++i) {
            int px = x + i, py = y + j;
            if (px < clip_left || px > clip_right || py < clip_top || py > clip_bottom) continue;
            bool set = g.at(i, j);
            if (set && text_transparent != 1) screen[static_cast<size_t>(py) * stride + px] = text_color;
            if (!set && text_transparent != 0) screen[static_cast<size_t>(py) * stride + px] = text_background;
        }
}

}  // namespace kel_test
