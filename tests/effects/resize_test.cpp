// Scaled pictures: kresize, kresize_shade, kresize_column and kwarp, each
// against the plain per-pixel mapping floor(k * step / 65536).
#include <array>
#include <cstdlib>
#include <functional>
#include <string>

#include "effects_support.h"
#include "simd_paths.h"

using effects_test::H;
using effects_test::W;
using effects_test::Window;
using kel_test::BlockPtr;
using kel_test::ScreenTest;

namespace {

// Each test runs on every vector path of the kernels.
class ResizeTest : public kel_test::OnEveryPath<ScreenTest> {};
KEL_TEST_ON_EVERY_PATH(ResizeTest);
using effects_test::Pixel;

// kresize's rule pixel by pixel on a surface of the given width and height.
void reference_resize(std::vector<uint8_t> &dst, int sw, int x1, int y1, int x2, int y2, block b, Window clip,
                      const Pixel &pixel) {
    const int bw = kgetblockwidth(b), bh = kgetblockheight(b);
    // An empty block has no source pixel to read, so the reference leaves the surface alone.
    if (bw <= 0 || bh <= 0) return;
    // Both corners are included, hence the + 1. The distance alone sets the size, and (x1, y1)
    // stays the top left even when x2 or y2 is smaller, so reversed corners never mirror the
    // picture.
    const int w = std::abs(x2 - x1) + 1, h = std::abs(y2 - y1) + 1;
    // The comparison is <= and not <: a picture whose last column or row is exactly the clip
    // window's first is dropped whole, although that one line lies inside the window.
    if (x1 + w - 1 <= clip.l || y1 + h - 1 <= clip.t) return;
    // The steps are source pixels per drawn pixel in 1/65536 units, rounded down. Four columns
    // drawn on eight give 4 * 65536 / 8 = 32768, half a column per pixel.
    const int64_t xs = int64_t{bw} * 65536 / w, ys = int64_t{bh} * 65536 / h;
    for (int r = 0; r < h; ++r)
        for (int j = 0; j < w; ++j) {
            const int x = x1 + j, y = y1 + r;
            // Clipping skips pixels without changing j or r, so the visible part shows what it
            // would show in an unclipped picture.
            if (!clip.contains(x, y)) continue;
            // Because the step is rounded down, j * xs stays below bw * 65536 for every j up to w
            // - 1, so sx never reaches bw; the same holds for sy and bh.
            const int sx = static_cast<int>(j * xs >> 16), sy = static_cast<int>(r * ys >> 16);
            // Pixels start at byte 4 of a block and run row by row. The rule gets the surface
            // pixel by reference, so it can leave it alone or use its old value.
            pixel(dst[static_cast<size_t>(y) * sw + x], b[4 + sy * bw + sx]);
        }
}

// Source colour 0 is written like any other here; the transparent rule below keeps the surface
// pixel instead.
const Pixel opaque = [](uint8_t &d, uint8_t s) { d = s; };
const Pixel transparent = [](uint8_t &d, uint8_t s) {
    if (s) d = s;
};

// Source columns (or rows) used along one axis of a drawn picture row.
// (numbered_block's pixel (x, y) is 1 + x + 16 y.)
std::vector<int> used(const std::vector<uint8_t> &screen, int x0, int y0, int n, bool along_x, bool want_row) {
    std::vector<int> v;
    for (int k = 0; k < n; ++k) {
        const int x = along_x ? x0 + k : x0, y = along_x ? y0 : y0 + k;
        // Subtracting 1 leaves x + 16 y, which splits cleanly into row and column only while the
        // block is at most 16 columns wide and the sum stays below 255. The blocks read back here
        // are that small.
        const int c = screen[static_cast<size_t>(y) * W + x] - 1;
        v.push_back(want_row ? c / 16 : c % 16);
    }
    return v;
}

TEST_P(ResizeTest, EdgeCasesOfThePlacementAndTheSteps) {
    BlockPtr b(effects_test::numbered_block(4, 2));
    // Four columns on eight and two rows on four both give a step of 32768, so each source line
    // appears twice. The checks at column 8 and row 4 show that the picture ends at its inclusive
    // corner.
    kresize(0, 0, 7, 3, b, 0);
    EXPECT_EQ(used(screen, 0, 0, 8, true, false), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(used(screen, 0, 0, 4, false, true), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(at(8, 0), 0);
    EXPECT_EQ(at(0, 4), 0);

    // Reversed corners give the size only: columns 10-17, rows 10-15.
    std::fill(screen.begin(), screen.end(), 0);
    kresize(10, 10, 3, 5, b, 0);
    // Testing for nonzero is enough to find the picture, since numbered_block has no pixel of
    // colour 0.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) EXPECT_EQ(at(x, y) != 0, x >= 10 && x <= 17 && y >= 10 && y <= 15) << x << "," << y;

    // Skipped clipped columns keep the mapping of the whole picture.
    std::fill(screen.begin(), screen.end(), 0);
    BlockPtr c(effects_test::numbered_block(4, 4));
    // The picture is eight columns wide from -2, so screen column 0 is its third: 2 * 32768 /
    // 65536 = 1. Restarting the mapping at the window's edge would show source column 0 there.
    kresize(-2, 0, 5, 3, c, 0);
    EXPECT_EQ(used(screen, 0, 0, 6, true, false), (std::vector<int>{1, 1, 2, 2, 3, 3}));

    // Ten rows to twelve.
    std::fill(screen.begin(), screen.end(), 0);
    BlockPtr tall(effects_test::numbered_block(1, 10));
    // The step is 10 * 65536 / 12 = 54613, rounded down. Row 6 then maps to 6 * 54613 = 327678,
    // just short of 5 * 65536 = 327680, so it shows source row 4 again where exact division would
    // give 5.
    kresize(5, 3, 5, 14, tall, 0);
    EXPECT_EQ(used(screen, 5, 3, 12, false, true), (std::vector<int>{0, 0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 9}));
}

TEST_P(ResizeTest, NothingIsDrawnWhenTheLastColumnOrRowIsTheClipWindowsFirst) {
    BlockPtr b(effects_test::numbered_block(4, 4));
    kclip(50, 20, 319, 199);
    kresize(40, 30, 50, 40, b, 0);  // column 50 lies inside the picture
    kresize(60, 10, 70, 20, b, 0);  // so does row 20
    kresize(60, 10, 70, 20, b, 1);
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t p) { return p == 0; }));
    // With reversed corners it is the picture's own last column that counts:
    // this one covers columns 50-60 and rows 25-35, though x2 is left of 50.
    kclip(45, 0, 319, 199);
    kresize(50, 25, 40, 15, b, 0);
    std::vector<uint8_t> expected(W * H, 0);
    // The reference reads the clip window back from the library's own variables, so both drawings
    // use the same one.
    reference_resize(expected, W, 50, 25, 40, 15, b, effects_test::current_clip(), opaque);
    EXPECT_TRUE(effects_test::same_pixels(expected, screen));
    // This keeps the comparison from passing merely because both pictures are empty.
    EXPECT_NE(at(50, 25), 0);
}

TEST_P(ResizeTest, EmptyBlocksDrawNothing) {
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        BlockPtr b(kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h)));
        // Entry 0 is the only nonzero one, so a stray source pixel of colour 0 put through mode 0
        // would show as 7.
        uint8_t table[256] = {7};
        kresize(0, 0, 9, 9, b, 0);
        kresize(0, 0, 9, 9, b, 1);
        kresize_shade(0, 0, 9, 9, b, table, 0);
        kresize_column(3, 0, 9, b, 0, 0);
        // Swapped rows take the upside-down route, which must cope with an empty block as well.
        kresize_column(3, 9, 0, b, 0, 0);
        kvertres(0, 0, 9, b);
        kskew(5, 0, b, 30);
    }
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t p) { return p == 0; }));
}

TEST_P(ResizeTest, RandomPicturesMatchThePerPixelMapping) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> size(1, 90), coord(-120, 360), flip(0, 3);
    for (int n = 0; n < 600; ++n) {
        // Every seventh block is 100 to 399 columns wide, beyond the usual 90, so that wide
        // sources turn up too.
        const int bw = n % 7 == 0 ? 100 + static_cast<int>(rng() % 300) : size(rng);
        const int bh = size(rng);
        BlockPtr b(kallocblock(static_cast<int16_t>(bw), static_cast<int16_t>(bh)));
        kel_test::fill_random(b, rng, 0.3);
        const Window clip = effects_test::random_window(rng);
        kclip(static_cast<int16_t>(clip.l), static_cast<int16_t>(clip.t), static_cast<int16_t>(clip.r),
              static_cast<int16_t>(clip.b));
        const int x1 = coord(rng), y1 = coord(rng) / 2;
        // Sizes from an eighth to four times the block's, either corner order.
        int pw = std::max(1, static_cast<int>(bw * (0.125 + (rng() % 1550) / 400.0)));
        int ph = std::max(1, static_cast<int>(bh * (0.25 + (rng() % 1500) / 400.0)));
        if (pw > 700) pw = 700;
        // Bits 0 and 1 of flip reverse the two axes independently, which gives all four corner
        // orders. A reversed picture still extends right and down from (x1, y1).
        const int x2 = flip(rng) & 1 ? x1 - (pw - 1) : x1 + pw - 1;
        const int y2 = flip(rng) & 2 ? y1 - (ph - 1) : y1 + ph - 1;
        const bool see_through = n % 2 == 1;
        // A random background shows both whether transparent pixels keep what was there and
        // whether anything outside the picture was touched.
        effects_test::fill_screen(screen, rng);
        std::vector<uint8_t> expected = screen;
        reference_resize(expected, W, x1, y1, x2, y2, b, clip, see_through ? transparent : opaque);
        kresize(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                static_cast<int16_t>(y2), b, see_through);
        ASSERT_TRUE(effects_test::same_pixels(expected, screen))
            << bw << "x" << bh << " to (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") clip " << clip.l
            << "," << clip.t << "," << clip.r << "," << clip.b << (see_through ? " transparent" : "");
    }
}

// Shrinking by each number of source columns per pixel that the column
// plans take (one to eight 16-byte loads per 16 pixels) and a little more,
// for pictures just wide enough for a plan and wider.
TEST_P(ResizeTest, ShrinkingUpToAnEighthAndBeyondIsThePerPixelMapping) {
    std::mt19937 rng(17);
    for (double columns_per_pixel : {1.0, 1.5, 2.0, 2.5, 3.0, 3.3, 4.0, 5.0, 6.0, 7.0, 7.9, 8.0, 8.5, 9.0})
        for (int pw : {16, 17, 31, 40, 300})
            for (int see_through = 0; see_through < 2; ++see_through) {
                // The width is cut to a whole number, so the real ratio can be slightly lower than
                // the listed one: 31 pixels at 3.3 give 102 columns, not 102.3.
                const int bw = static_cast<int>(pw * columns_per_pixel), bh = 5;
                BlockPtr b(kallocblock(static_cast<int16_t>(bw), bh));
                kel_test::fill_random(b, rng, 0.3);
                effects_test::fill_screen(screen, rng);
                std::vector<uint8_t> expected = screen;
                // Five rows go onto rows 3 to 6. The widest picture ends at column 306, so it fits
                // a 320-column screen.
                reference_resize(expected, W, 7, 3, 7 + pw - 1, 6, b, effects_test::current_clip(),
                                 see_through ? transparent : opaque);
                kresize(7, 3, static_cast<int16_t>(7 + pw - 1), 6, b, static_cast<int16_t>(see_through));
                ASSERT_TRUE(effects_test::same_pixels(expected, screen))
                    << bw << " columns to " << pw << (see_through ? " transparent" : "");
            }
}

TEST_P(ResizeTest, WideSurfacesAreScaledPieceByPiece) {
    // A picture wider than any one column plan, on a wide block surface.
    const int sw = 5000, sh = 3;
    BlockPtr surface(kallocblock(sw, sh));
    std::mt19937 rng(5);
    for (int see_through = 0; see_through < 2; ++see_through) {
        for (int bw : {300, 4000, 7000}) {
            BlockPtr b(kallocblock(static_cast<int16_t>(bw), 2));
            kel_test::fill_random(b, rng, 0.3);
            kel_test::fill_random(surface, rng, 0.0);
            std::vector<uint8_t> expected(surface.pixels(), surface.pixels() + sw * sh);
            // The surface has to be selected before current_clip is read below, so that the
            // reference uses the window in force for this surface.
            ksetscreen(surface);
            // Rows of this surface are sw pixels apart, not W. The picture is 4988 columns wide,
            // so blocks of 300 and 4000 columns are stretched and the one of 7000 is shrunk.
            reference_resize(expected, sw, 3, 0, 4990, 2, b, effects_test::current_clip(),
                             see_through ? transparent : opaque);
            kresize(3, 0, 4990, 2, b, static_cast<int16_t>(see_through));
            // Drawing returns to the normal screen before the block is read back and before the
            // next round refills it.
            knormscreen();
            std::vector<uint8_t> got(surface.pixels(), surface.pixels() + sw * sh);
            EXPECT_TRUE(effects_test::same_pixels(expected, got, sw)) << bw << (see_through ? " transparent" : "");
        }
    }
}

TEST_P(ResizeTest, ShadeModesMatchTheirRules) {
    std::mt19937 rng(3);
    // Mode 3 looks up t[d * 256 + s], which reaches 255 * 256 + 255 = 65535; the other modes stay
    // within the first 256 entries.
    std::vector<uint8_t> table(65536);
    for (auto &v : table) v = static_cast<uint8_t>(rng());
    const uint8_t *t = table.data();
    const auto rules = effects_test::mode_rules(t);
    std::uniform_int_distribution<int> size(1, 60), coord(-80, 330);
    for (int n = 0; n < 250; ++n) {
        const int mode = n % 5;
        BlockPtr b(kallocblock(static_cast<int16_t>(size(rng)), static_cast<int16_t>(size(rng))));
        kel_test::fill_random(b, rng, 0.3);
        const Window clip = effects_test::random_window(rng);
        kclip(static_cast<int16_t>(clip.l), static_cast<int16_t>(clip.t), static_cast<int16_t>(clip.r),
              static_cast<int16_t>(clip.b));
        // All four coordinates are independent, so the sizes range from one pixel to several
        // hundred and the corners come in any order.
        const int x1 = coord(rng), y1 = coord(rng) / 2, x2 = coord(rng), y2 = coord(rng) / 2;
        effects_test::fill_screen(screen, rng);
        std::vector<uint8_t> expected = screen;
        reference_resize(expected, W, x1, y1, x2, y2, b, clip, rules[mode]);
        kresize_shade(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                      static_cast<int16_t>(y2), b, table.data(), static_cast<int16_t>(mode));
        ASSERT_TRUE(effects_test::same_pixels(expected, screen)) << "mode " << mode << " case " << n;
    }
    // Any other mode draws nothing.
    BlockPtr b(effects_test::numbered_block(8, 8));
    // This lifts the last random clip window, which could otherwise hide a drawing that an unknown
    // mode made by mistake.
    knormscreen();
    std::vector<uint8_t> before = screen;
    for (int16_t mode : {5, -1, 255}) kresize_shade(0, 0, 50, 50, b, table.data(), mode);
    EXPECT_TRUE(effects_test::same_pixels(before, screen));
}

// kresize_column's rule pixel by pixel; rows that the steps would take from
// above an upside-down column's top show its top row.
void reference_column(std::vector<uint8_t> &dst, int x, int y1, int y2, block b, int column, bool see_through,
                      Window clip) {
    const int bw = kgetblockwidth(b), bh = kgetblockheight(b);
    if (column < 0 || column >= bw || bh <= 0) return;
    int first = 0, h = bh;
    // An upside-down column starts at the block's last row and walks back with a negative height.
    // The swap comes after that choice, so the loop below can always run from top to bottom.
    if (y2 < y1) {
        first = bh - 1;
        h = -bh;
        std::swap(y1, y2);
    }
    const int n = y2 - y1 + 1;
    const int64_t step = int64_t{h} * 65536 / n;
    for (int r = 0; r < n; ++r) {
        if (!clip.contains(x, y1 + r)) continue;
        // The shift rounds down, also below zero. With 4 rows on 8 the step is -32768: r = 1 gives
        // -1 and row 2, while r = 7 gives -4 and row 3 - 4 = -1, which max turns into row 0.
        const int row = std::max(0, first + static_cast<int>(r * step >> 16));
        const uint8_t s = b[4 + row * bw + column];
        if (see_through && s == 0) continue;
        dst[static_cast<size_t>(y1 + r) * W + x] = s;
    }
}

// Recovers the source rows of a numbered_block from screen rows y0 to y1, both included; the
// division by 16 drops the column, so any column of the block can be read this way.
std::vector<int> column_rows(const std::vector<uint8_t> &screen, int x, int y0, int y1) {
    std::vector<int> v;
    for (int y = y0; y <= y1; ++y) v.push_back((screen[static_cast<size_t>(y) * W + x] - 1) / 16);
    return v;
}

TEST_P(ResizeTest, ColumnEdgeCases) {
    BlockPtr b(effects_test::numbered_block(3, 4));
    kresize_column(5, 10, 17, b, 0, 0);
    EXPECT_EQ(column_rows(screen, 5, 10, 17), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(at(5, 9), 0);
    EXPECT_EQ(at(5, 18), 0);

    std::fill(screen.begin(), screen.end(), 0);
    kclip(0, 12, 319, 199);
    // Row 12 is the column's third, and 2 * 32768 / 65536 = 1, so the clipped column starts with
    // source row 1.
    kresize_column(5, 10, 17, b, 0, 0);
    EXPECT_EQ(at(5, 11), 0);
    EXPECT_EQ(column_rows(screen, 5, 12, 17), (std::vector<int>{1, 1, 2, 2, 3, 3}));

    knormscreen();
    std::fill(screen.begin(), screen.end(), 0);
    // At the block's own height the step is exactly -65536, so the rows come out reversed and none
    // has to be held at the top.
    kresize_column(5, 13, 10, b, 0, 0);
    EXPECT_EQ(column_rows(screen, 5, 10, 13), (std::vector<int>{3, 2, 1, 0}));

    // Upside down and stretched: the last row would come from row -1.
    std::fill(screen.begin(), screen.end(), 0);
    kresize_column(5, 17, 10, b, 2, 0);
    EXPECT_EQ(column_rows(screen, 5, 10, 17), (std::vector<int>{3, 2, 2, 1, 1, 0, 0, 0}));
    EXPECT_EQ(at(5, 10), b.at(2, 3));

    // A one-row block stretched upside down shows its row everywhere.
    BlockPtr one(effects_test::numbered_block(2, 1));
    // The step is -65536 / 41, a small negative number, so every row after the first would come
    // from row -1 and is held at row 0.
    kresize_column(7, 40, 0, one, 1, 0);
    for (int y = 0; y <= 40; ++y) EXPECT_EQ(at(7, y), one.at(1, 0)) << y;

    // Columns outside the clip window or outside the block draw nothing.
    std::vector<uint8_t> before = screen;
    // The calls below go just past each limit: screen columns 9 and 21 beside the window 10-20,
    // then block columns 3 and -1 of a block with columns 0-2, the last also upside down and
    // transparent.
    kclip(10, 0, 20, 199);
    kresize_column(9, 0, 50, b, 0, 0);
    kresize_column(21, 0, 50, b, 0, 0);
    kresize_column(15, 0, 50, b, 3, 0);
    kresize_column(15, 0, 50, b, -1, 0);
    kresize_column(15, 50, 0, b, -1, 1);
    EXPECT_TRUE(effects_test::same_pixels(before, screen));
}

TEST_P(ResizeTest, RandomColumnsMatchTheMapping) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> size(1, 50), coord(-100, 300);
    for (int n = 0; n < 400; ++n) {
        BlockPtr b(kallocblock(static_cast<int16_t>(size(rng)), static_cast<int16_t>(size(rng))));
        kel_test::fill_random(b, rng, 0.3);
        const Window clip = effects_test::random_window(rng);
        kclip(static_cast<int16_t>(clip.l), static_cast<int16_t>(clip.t), static_cast<int16_t>(clip.r),
              static_cast<int16_t>(clip.b));
        const int x = static_cast<int>(rng() % W), y1 = coord(rng), y2 = coord(rng);
        // The source column is kept inside the block here so that every case has something to map.
        const int column = static_cast<int>(rng() % b.width());
        const bool see_through = n % 2;
        effects_test::fill_screen(screen, rng);
        std::vector<uint8_t> expected = screen;
        reference_column(expected, x, y1, y2, b, column, see_through, clip);
        kresize_column(static_cast<int16_t>(x), static_cast<int16_t>(y1), static_cast<int16_t>(y2), b,
                       static_cast<int16_t>(column), see_through);
        ASSERT_TRUE(effects_test::same_pixels(expected, screen))
            << b.width() << "x" << b.height() << " column " << column << " to " << x << ": " << y1 << "-" << y2;
    }
}

TEST_P(ResizeTest, WarpDrawsEachColumnBetweenItsTableRows) {
    std::mt19937 rng(23);
    BlockPtr b(kallocblock(37, 23));
    kel_test::fill_random(b, rng, 0.3);
    // Both tables are indexed by screen column, not by distance from x1. Their values run from -30
    // to 229, so columns pass the clip window above and below.
    std::vector<int16_t> tops(W), bottoms(W);
    for (int x = 0; x < W; ++x) {
        tops[x] = static_cast<int16_t>(static_cast<int>(rng() % 260) - 30);
        bottoms[x] = static_cast<int16_t>(static_cast<int>(rng() % 260) - 30);  // some upside down
    }
    for (auto [x1, x2, see_through] : {std::tuple{0, 319, 0}, std::tuple{40, 140, 1}, std::tuple{100, 110, 0}}) {
        kclip(20, 10, 300, 180);
        effects_test::fill_screen(screen, rng);
        std::vector<uint8_t> expected = screen;
        // Source columns follow the same rounded-down step as kresize. For 100-110 it is 37 *
        // 65536 / 11 = 220439, so the last pixel shows source column 33 and not 36.
        const int64_t step = int64_t{37} * 65536 / (x2 - x1 + 1);
        for (int x = x1; x <= x2; ++x)
            reference_column(expected, x, tops[x], bottoms[x], b, static_cast<int>((x - x1) * step >> 16),
                             see_through, effects_test::current_clip());
        kwarp(static_cast<int16_t>(x1), static_cast<int16_t>(x2), tops.data(), bottoms.data(), b,
              static_cast<int16_t>(see_through));
        EXPECT_TRUE(effects_test::same_pixels(expected, screen)) << x1 << "-" << x2;
    }
    std::vector<uint8_t> before = screen;
    // A range with x2 left of x1 is empty for kwarp, whereas kresize takes reversed corners as a
    // size.
    kwarp(200, 199, tops.data(), bottoms.data(), b, 0);
    EXPECT_TRUE(effects_test::same_pixels(before, screen));
}

}  // namespace
