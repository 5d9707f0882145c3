// Whole-row distortions: kvertres repeats or drops rows, kskew shifts them.
#include <cstring>
#include <map>

#include "effects_support.h"

using effects_test::H;
using effects_test::W;
using kel_test::BlockPtr;
using kel_test::ScreenTest;

namespace {

using DistortTest = ScreenTest;

// A block whose rows differ: pixel (x, r) is 1 + (7 r + x) mod 255.
block striped_block(int w, int h) {
    block b = kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h));
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) b[4 + r * w + x] = static_cast<uint8_t>(1 + (7 * r + x) % 255);
    return b;
}

// True when screen row y, from column x, holds source row r of b.
bool row_is(const std::vector<uint8_t> &screen, int x, int y, const BlockPtr &b, int r) {
    return std::memcmp(&screen[static_cast<size_t>(y) * W + x], b.pixels() + r * b.width(), b.width()) == 0;
}

TEST_F(DistortTest, VerticalResizeRepeatsOrDropsWholeRows) {
    struct Case {
        int bh, y1, y2;
        std::map<int, int> rows;  // destination row -> source row; no other row is written
    };
    const Case cases[] = {
        {10, 0, 19, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4},
                     {10, 5}, {11, 5}, {12, 6}, {13, 6}, {14, 7}, {15, 7}, {16, 8}, {17, 8}, {18, 9}}},
        {10, 4, 0, {{0, 0}, {1, 2}, {2, 4}, {3, 6}}},  // rows in either order
        {3, 0, 6, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
        {7, 0, 2, {{0, 0}, {1, 3}}},
        {4, 0, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {3, 5, 5, {}},
        // A long block shrunk a lot: the walk ends where the next row would
        // lie past the block's last (its ratio lost too much to truncation),
        // and a ratio of 0 ends it after the first row.
        {5000, 0, 6, {{0, 0}, {1, 1000}, {2, 2000}, {3, 3000}, {4, 4000}}},
        {5000, 0, 1, {{0, 0}}},
    };
    for (const Case &c : cases) {
        BlockPtr b(striped_block(5, c.bh));
        b.at(2, 0) = 0;  // colour 0 is copied too
        std::fill(screen.begin(), screen.end(), 0xEE);
        kclip(100, 100, 110, 110);  // and the clip window is not looked at
        kvertres(20, static_cast<int16_t>(c.y1), static_cast<int16_t>(c.y2), b);
        for (int y = 0; y < 25; ++y) {
            auto it = c.rows.find(y);
            if (it != c.rows.end()) {
                EXPECT_TRUE(row_is(screen, 20, y, b, it->second)) << c.bh << " rows, row " << y;
            } else {
                for (int x = 0; x < W; ++x) ASSERT_EQ(at(x, y), 0xEE) << c.bh << " rows, row " << y;
            }
        }
        EXPECT_EQ(at(19, 0), 0xEE);
        EXPECT_EQ(at(25, 0), 0xEE);
    }
}

TEST_F(DistortTest, VerticalResizeStaysOnTheSurface) {
    BlockPtr b(striped_block(40, 30));
    std::fill(screen.begin(), screen.end(), 0xEE);
    kvertres(-10, -5, 260, b);
    kvertres(300, 10, 20, b);
    // Rows 0-259 of the first call: source row floor((y + 5) * 30 / 266) roughly.
    EXPECT_EQ(at(0, 0), b.at(10, 0));
    EXPECT_EQ(at(29, 0), b.at(39, 0));
    EXPECT_EQ(at(30, 0), 0xEE);
    EXPECT_EQ(at(300, 10), b.at(0, 0));
    EXPECT_EQ(at(319, 10), b.at(19, 0));
}

// Columns at which kskew put the rows of a block, from its numbered pixels:
// -1000 for a row it did not write.
std::vector<int> skew_columns(const std::vector<uint8_t> &screen, int y, int rows, const BlockPtr &b) {
    std::vector<int> out;
    for (int r = 0; r < rows; ++r) {
        int found = -1000;
        for (int x = 0; x < W; ++x)
            if (screen[static_cast<size_t>(y + r) * W + x] == b.at(b.width() - 1, r)) {
                found = x - (b.width() - 1);
                break;
            }
        out.push_back(found);
    }
    return out;
}

TEST_F(DistortTest, SkewShiftsEachRowBySinglePrecisionSteps) {
    struct Case {
        int x, y, w, h, degrees;
        std::vector<int> columns;  // of rows 0 .. h - 1
    };
    const Case cases[] = {
        {100, 50, 10, 4, 45, {102, 101, 100, -1000}},
        {100, 50, 10, 4, -45, {98, 99, 100, -1000}},
        // Truncation toward zero holds column 0 for three rows.
        {0, 0, 10, 10, 30, {3, 2, 2, 1, 0, 0, 0, -1, -1, -1000}},
        // start x 2000 in single precision is 30800 here (30799 in double).
        {10, 0, 10, 9, 54, {15, 14, 13, 11, 10, 9, 8, 7, -1000}},
        {10, 0, 10, 1, 30, {-1000}},
    };
    for (const Case &c : cases) {
        BlockPtr b(striped_block(c.w, c.h));
        std::fill(screen.begin(), screen.end(), 0);
        kskew(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), b, c.degrees);
        EXPECT_EQ(skew_columns(screen, c.y, c.h, b), c.columns) << c.degrees << " degrees";
        for (int r = 0; r + 1 < c.h; ++r) {
            if (c.columns[r] >= 0) {
                EXPECT_TRUE(row_is(screen, c.columns[r], c.y + r, b, r)) << r;
            }
        }
    }
}

// Every angle from -720 to 720 degrees on several block heights, as one
// hash per height of the column each row lands at (or none). The columns
// come from single-precision steps rounded one by one: a compiler that
// fused a multiply and an add into one rounding would move some rows, on
// some targets only. The hashes were taken from the x86 build.
TEST_F(DistortTest, SkewOverEveryAngleGivesTheSameColumnsOnEveryTarget) {
    struct Sweep {
        int height;
        uint64_t hash;
    };
    const Sweep sweeps[] = {{2, 12989144897778837241ull},  {11, 17612102781281904084ull}, {20, 16869433685519157852ull},
                            {28, 3163257533090744343ull}, {29, 5007719853588387241ull},  {64, 13346035440226435015ull}};
    // A surface wide enough that no row of these heights falls off it at
    // 16 columns a row (720 degrees), and a block of one column whose
    // pixels number its rows.
    constexpr int SW = 1100, SH = 64, X = 530;
    BlockPtr surface(kallocblock(SW, SH));
    for (const Sweep &s : sweeps) {
        BlockPtr b(kallocblock(1, static_cast<int16_t>(s.height)));
        for (int r = 0; r < s.height; ++r) b.at(0, r) = static_cast<uint8_t>(1 + r);
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (int degrees = -720; degrees <= 720; ++degrees) {
            std::memset(surface.pixels(), 0, static_cast<size_t>(SW) * SH);
            ksetscreen(surface);
            kskew(X, 0, b, degrees);
            for (int r = 0; r < s.height; ++r) {
                const uint8_t *row = surface.pixels() + static_cast<size_t>(r) * SW;
                const void *hit = std::memchr(row, 1 + r, SW);
                const uint32_t column = hit != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t *>(hit) - row) : 0xFFFFFFFFu;
                for (int k = 0; k < 4; ++k) hash = (hash ^ ((column >> (8 * k)) & 0xFF)) * 1099511628211ull;
            }
        }
        EXPECT_EQ(hash, s.hash) << "height " << s.height;
    }
}

TEST_F(DistortTest, SkewClipsEachRow) {
    BlockPtr b(striped_block(10, 10));
    b.at(0, 0) = 0;
    // Rows at columns 3, 2, 2, 1, 0, 0, 0, -1, -1 with the clip window's left
    // edge at 1 and its bottom at row 5.
    std::fill(screen.begin(), screen.end(), 0xEE);
    kclip(1, 1, 8, 5);
    kskew(0, 0, b, 30);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int start[] = {3, 2, 2, 1, 0, 0, 0, -1, -1};
            const bool inside = y >= 1 && y <= 5 && x >= 1 && x <= 8 && x - start[y] >= 0 && x - start[y] < 10;
            const uint8_t expected = inside ? b.at(x - start[y], y) : 0xEE;
            ASSERT_EQ(at(x, y), expected) << x << "," << y;
        }
    // Angles whose steps do not fit 32 bits convert as the machine does
    // (to the lowest 32-bit value) and stay on rows 10 to 18.
    knormscreen();
    std::fill(screen.begin(), screen.end(), 0xEE);
    kskew(100, 10, b, 2147483647);
    kskew(100, 10, b, -2147483647 - 1);
    for (int y = 0; y < H; ++y) {
        if (y >= 10 && y <= 18) continue;
        for (int x = 0; x < W; ++x) ASSERT_EQ(at(x, y), 0xEE) << x << "," << y;
    }
}

}  // namespace
