// Helpers of the drawing tests: small pictures as text, and plain
// per-pixel references that the drawing calls are compared against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kelos2.h"
#include "test_support.h"

namespace draw_test {

constexpr int W = 320, H = 200;

struct Window {
    int l, t, r, b;
    bool contains(int x, int y) const { return x >= l && x <= r && y >= t && y <= b; }
};

inline Window current_clip() { return {clip_left, clip_top, clip_right, clip_bottom}; }

// Columns x0..x1 of rows y0..y1 of the screen as text, one line per row:
// '.' for colour 0, '#' for colour 15, the digits 1-9 for colours 1-9,
// 'a', 'b', 'c' for 253, 254, 255 and '?' for anything else.
inline std::string picture(const std::vector<uint8_t> &screen, int x0, int y0, int x1, int y1) {
    std::string s;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const uint8_t c = screen[static_cast<size_t>(y) * W + x];
            char ch = '?';
            if (c == 0) ch = '.';
            else if (c == 15) ch = '#';
            else if (c >= 1 && c <= 9) ch = static_cast<char>('0' + c);
            else if (c >= 253) ch = static_cast<char>('a' + (c - 253));
            s += ch;
        }
        s += '\n';
    }
    return s;
}

// Joins picture rows given one per string.
inline std::string rows(std::initializer_list<const char *> lines) {
    std::string s;
    for (const char *l : lines) (s += l) += '\n';
    return s;
}

// The pixels of the line walk from the closed form: pixel k lies k steps
// along the major axis and floor(k * m / n) steps along the minor one.
inline std::vector<std::pair<int, int>> reference_line(int x1, int y1, int x2, int y2) {
    const int dx = x2 - x1, dy = y2 - y1;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    std::vector<std::pair<int, int>> px;
    if (ax >= ay) {
        for (int k = 0; k <= ax; ++k) px.emplace_back(x1 + sx * k, y1 + sy * static_cast<int>(int64_t{k} * ay / ax));
    } else {
        for (int k = 0; k <= ay; ++k) px.emplace_back(x1 + sx * static_cast<int>(int64_t{k} * ax / ay), y1 + sy * k);
    }
    return px;
}

// A random clip window inside the screen, occasionally empty.
inline Window random_window(std::mt19937 &rng) {
    std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1);
    int l = px(rng), r = px(rng), t = py(rng), b = py(rng);
    if (rng() % 8 != 0) {
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
    }
    return {l, t, r, b};
}

// The 4-connected region of the seed's colour inside the window, found by a
// plain breadth-first search, filled with color.
inline void reference_flood(std::vector<uint8_t> &pic, int sx, int sy, Window w, uint8_t color) {
    if (!w.contains(sx, sy)) return;
    const uint8_t target = pic[static_cast<size_t>(sy) * W + sx];
    if (target == color) return;
    std::deque<std::pair<int, int>> queue{{sx, sy}};
    pic[static_cast<size_t>(sy) * W + sx] = color;
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
        for (int i = 0; i < 4; ++i) {
            if (!w.contains(nx[i], ny[i])) continue;
            uint8_t &p = pic[static_cast<size_t>(ny[i]) * W + nx[i]];
            if (p != target) continue;
            p = color;
            queue.emplace_back(nx[i], ny[i]);
        }
    }
}

// Keeps the pixels of drawn inside the window and those of before outside
// it: what a clipped drawing must give when drawn is the unclipped one.
inline std::vector<uint8_t> masked(const std::vector<uint8_t> &before, const std::vector<uint8_t> &drawn, Window w) {
    std::vector<uint8_t> out = before;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (w.contains(x, y)) out[static_cast<size_t>(y) * W + x] = drawn[static_cast<size_t>(y) * W + x];
    return out;
}

// Number of pixels where two screens differ, with the first difference.
inline ::testing::AssertionResult same_screen(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &got) {
    int n = 0, first = -1;
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != got[i]) {
            if (first < 0) first = static_cast<int>(i);
            ++n;
        }
    if (n == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << n << " pixels differ, first at (" << first % W << ", " << first / W
                                         << "): expected " << int{expected[first]} << ", got " << int{got[first]};
}

}  // namespace draw_test
