// Shared fixtures of the test programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kelos2.h"

namespace kel_test {

// A 320 x 200 screen, initialised and cleared before each test, with the
// toolkit drawing on it.
class ScreenTest : public ::testing::Test {
protected:
    static constexpr int W = 320, H = 200;
    std::vector<uint8_t> screen = std::vector<uint8_t>(W * H, 0);

    void SetUp() override {
        ASSERT_EQ(kelos2init(W, H, screen.data()), 1);
        ksetcolor(0);
    }
    void TearDown() override { knormscreen(); }
    uint8_t &at(int x, int y) { return screen[static_cast<size_t>(y) * W + x]; }
};

// Owns a block for the length of a test.
struct BlockPtr {
    block b;
    explicit BlockPtr(block p) : b(p) {}
    ~BlockPtr() { kfreeblock(b); }
    BlockPtr(const BlockPtr &) = delete;
    BlockPtr &operator=(const BlockPtr &) = delete;
    operator block() const { return b; }
    int16_t width() const { return kgetblockwidth(b); }
    int16_t height() const { return kgetblockheight(b); }
    uint8_t *pixels() const { return b + 4; }
    uint8_t &at(int x, int y) const { return b[4 + y * width() + x]; }
};

// Fills a block's pixels with random colours, about zero_share of them 0.
inline void fill_random(block b, std::mt19937 &rng, double zero_share) {
    int n = kgetblockwidth(b) * kgetblockheight(b);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> c(1, 255);
    for (int i = 0; i < n; ++i) b[4 + i] = u(rng) < zero_share ? 0 : static_cast<uint8_t>(c(rng));
}

// Pixels where two pictures of the given width differ, with the first
// difference.
inline ::testing::AssertionResult same_pixels(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &got,
                                              int width = 320) {
    int n = 0, first = -1;
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != got[i]) {
            if (first < 0) first = static_cast<int>(i);
            ++n;
        }
    if (n == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << n << " pixels differ, first at (" << first % width << ", "
                                         << first / width << "): expected " << int{expected[first]} << ", got "
                                         << int{got[first]};
}

}  // namespace kel_test
