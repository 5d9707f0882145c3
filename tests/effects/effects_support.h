// Helpers of the effects tests: blocks with known pixels, random clip
// windows and a screen comparison that names the first difference.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "kelos2.h"
#include "test_support.h"

namespace effects_test {

constexpr int W = 320, H = 200;

struct Window {
    int l, t, r, b;
    bool contains(int x, int y) const { return x >= l && x <= r && y >= t && y <= b; }
};

inline Window current_clip() { return {clip_left, clip_top, clip_right, clip_bottom}; }

// A block whose pixel (x, y) is 1 + (x + 16 * y) mod 255: never 0, and
// different for the columns and rows of small blocks.
inline block numbered_block(int w, int h) {
    block b = kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b[4 + y * w + x] = static_cast<uint8_t>(1 + (x + 16 * y) % 255);
    return b;
}

// A random clip window inside the screen.
inline Window random_window(std::mt19937 &rng) {
    std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1);
    int l = px(rng), r = px(rng), t = py(rng), b = py(rng);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    return {l, t, r, b};
}

using kel_test::same_pixels;

// Random screen contents, about a quarter of them 0.
inline void fill_screen(std::vector<uint8_t> &screen, std::mt19937 &rng) {
    for (auto &p : screen) p = rng() % 4 == 0 ? 0 : static_cast<uint8_t>(rng());
}

// One pixel's rule of a put: d is the surface's pixel, s the block's.
using Pixel = std::function<void(uint8_t &d, uint8_t s)>;

// The rules of the shade modes 0-4 through table t.
inline std::array<Pixel, 5> mode_rules(const uint8_t *t) {
    return {
        [t](uint8_t &d, uint8_t s) { d = t[s]; },
        [t](uint8_t &d, uint8_t s) {
            if (s) d = t[s];
        },
        [t](uint8_t &d, uint8_t s) {
            if (s) d = t[d];
        },
        [t](uint8_t &d, uint8_t s) {
            if (s) d = t[d * 256 + s];
        },
        [t](uint8_t &d, uint8_t s) {
            if (s) d = t[0];
        },
    };
}

}  // namespace effects_test
