// The row kernels on every vector path: the transparent and opaque copies
// give the plain per-pixel rule's bytes on each, for every row length and
// alignment, and so does kputblock through them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/rows.h"
#include "core/simd.h"
#include "kelos2.h"
#include "simd_paths.h"
#include "test_support.h"

namespace {

class RowPaths : public kel_test::OnEveryPath<> {};
KEL_TEST_ON_EVERY_PATH(RowPaths);

// Zeros come only from zero_percent: with 0 the bytes are 1 to 255, with 100 they are all zero.
// Destinations are made with 0 percent, so a colour 0 that was wrongly copied changes a byte and
// shows.
std::vector<uint8_t> random_bytes(std::mt19937 &rng, size_t n, int zero_percent) {
    std::vector<uint8_t> v(n);
    for (uint8_t &b : v) b = static_cast<int>(rng() % 100) < zero_percent ? 0 : static_cast<uint8_t>(1 + rng() % 255);
    return v;
}

TEST_P(RowPaths, TransparentRowsAreThePerPixelRuleAtEveryLengthAndAlignment) {
    std::mt19937 rng(5);
    for (int zeros : {0, 40, 100}) {
        for (size_t n = 0; n <= 200; ++n) {
            for (size_t offset = 0; offset < 4; ++offset) {
                // Eight spare bytes surround the row. The destination begins at offset + 2, at
                // most 5, so at least three bytes follow its end, and comparing the whole vector
                // catches a write before or behind the row. Source and destination also start at
                // different offsets.
                const std::vector<uint8_t> src = random_bytes(rng, n + 8, zeros);
                std::vector<uint8_t> dst = random_bytes(rng, n + 8, 0), expected = dst;
                for (size_t i = 0; i < n; ++i)
                    if (src[offset + i] != 0) expected[offset + 2 + i] = src[offset + i];
                kel::copy_row_transparent(dst.data() + offset + 2, src.data() + offset, n);
                ASSERT_EQ(dst, expected) << "n " << n << ", offset " << offset;
            }
        }
    }
}

TEST_P(RowPaths, RectanglesWithEqualStridesAreCopiedAsOneRow) {
    std::mt19937 rng(6);
    for (auto [w, h] : {std::pair{320, 200}, std::pair{7, 3}, std::pair{33, 1}, std::pair{1, 50}}) {
        const size_t n = static_cast<size_t>(w) * h;
        const std::vector<uint8_t> src = random_bytes(rng, n, 40);
        // The strides equal the width, so there are no gaps between rows and the whole rectangle
        // can be treated as w * h consecutive bytes, which is how the expected picture is built.
        std::vector<uint8_t> dst = random_bytes(rng, n, 0), expected = dst, opaque(n);
        for (size_t i = 0; i < n; ++i)
            if (src[i] != 0) expected[i] = src[i];
        kel::copy_rect_transparent(dst.data(), w, src.data(), w, static_cast<size_t>(w), static_cast<size_t>(h));
        EXPECT_EQ(dst, expected) << w << " x " << h;
        kel::copy_rect_opaque(opaque.data(), w, src.data(), w, static_cast<size_t>(w), static_cast<size_t>(h));
        EXPECT_EQ(opaque, src) << w << " x " << h;
    }
}

TEST_P(RowPaths, ClippedPutsOfRandomBlocksAreThePerPixelRule) {
    std::mt19937 rng(7);
    constexpr int W = 320, H = 200;
    std::vector<uint8_t> screen(W * H);
    ASSERT_EQ(kelos2init(W, H, screen.data()), 1);
    for (int i = 0; i < 300; ++i) {
        const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 40);
        kel_test::BlockPtr b(kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h)));
        const std::vector<uint8_t> px = random_bytes(rng, static_cast<size_t>(w) * h, 40);
        std::copy(px.begin(), px.end(), b.pixels());
        const int l = static_cast<int>(rng() % 100), t = static_cast<int>(rng() % 60);
        // Left is at most 99 and right at most 99 + 100 + 119 = 318; top is at most 59 and bottom
        // at most 59 + 60 + 79 = 198. The window is thus never empty and always on the screen.
        kclip(static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(l + 100 + rng() % 120),
              static_cast<int16_t>(t + 60 + rng() % 80));
        // x runs from -90 to 309 and y from -40 to 219, so blocks of up to 90 x 40 cross each edge
        // of the window or miss it altogether.
        const int x = static_cast<int>(rng() % 400) - 90, y = static_cast<int>(rng() % 260) - 40;
        // Every third put is opaque, the others transparent.
        const int32_t mode = i % 3 == 0 ? 0 : 1;
        const std::vector<uint8_t> background = random_bytes(rng, W * H, 0);
        std::copy(background.begin(), background.end(), screen.begin());  // the screen stays where it is
        std::vector<uint8_t> expected = background;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const int dx = x + c, dy = y + r;
                // Reads the window as kclip stored it, with inclusive edges.
                if (dx < clip_left || dx > clip_right || dy < clip_top || dy > clip_bottom) continue;
                const uint8_t v = px[static_cast<size_t>(r) * w + c];
                if (mode == 0 || v != 0) expected[static_cast<size_t>(dy) * W + dx] = v;
            }
        kputblock(static_cast<int16_t>(x), static_cast<int16_t>(y), b, mode);
        ASSERT_EQ(screen, expected) << "put " << i;
    }
    knormscreen();
}

}  // namespace
