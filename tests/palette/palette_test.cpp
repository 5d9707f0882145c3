// Palette operations on user palettes and the toolkit palette table.
#include <array>

#include "test_support.h"

namespace {

using Palette = std::array<palette_entry, 256>;

// Neighbouring entries differ, so a shift by one shows. The pattern repeats every 64 entries: 0,
// 64, 128 and 192 are all black, and entry 255 is (63, 61, 57).
Palette numbered_palette() {
    Palette p{};
    for (int i = 0; i < 256; ++i)
        p[i] = palette_entry{static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i * 3) & 63),
                             static_cast<uint8_t>((i * 7) & 63)};
    return p;
}

bool same(const palette_entry &a, const palette_entry &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// palette_table is one global that keeps what an earlier test left, so a test that expects zeros
// in it must clear it first.
void clear_table() { std::memset(palette_table, 0, sizeof palette_table); }

TEST(Palette, SetRgbAndSetPaletteUseTheTableLayout) {
    clear_table();
    Palette p{};
    ksetrgb(3, 10, 20, 30, p.data());
    EXPECT_EQ(palette_table[3][0], 0);  // ksetrgb leaves the table alone
    // A mark in the fourth byte, which ksetpalette has to overwrite with 0 along with the colour.
    palette_table[3][3] = 99;
    ksetpalette(3, 3, p.data());
    // The table holds blue, green, red, the reverse of ksetrgb's arguments: red 10 ends at index 2
    // and blue 30 at index 0.
    EXPECT_EQ(palette_table[3][0], 30);
    EXPECT_EQ(palette_table[3][1], 20);
    EXPECT_EQ(palette_table[3][2], 10);
    EXPECT_EQ(palette_table[3][3], 0);
    EXPECT_EQ(kelpaletteinit(), &palette_table[0][0]);
}

TEST(Palette, SetPaletteCopiesFirstToLastIntoTheTableAndAReversedRangeNotAtAll) {
    clear_table();
    Palette p = numbered_palette();
    // First 10 is above last 5, so nothing is copied; the OR of the four bytes is 0 only if each
    // of them is.
    ksetpalette(10, 5, p.data());
    for (auto &e : palette_table) EXPECT_EQ(e[0] | e[1] | e[2] | e[3], 0);
    ksetpalette(0, 255, p.data());
    EXPECT_EQ(palette_table[255][2], p[255].red);
    EXPECT_EQ(palette_table[255][0], p[255].blue);
    EXPECT_EQ(palette_table[0][1], p[0].green);
    clear_table();
    // Both ends belong to the range, so 255 to 255 copies one entry. The source's entry 254 has
    // green 58, so the 0 found there shows that it was not copied.
    ksetpalette(255, 255, p.data());
    EXPECT_EQ(palette_table[255][1], p[255].green);
    EXPECT_EQ(palette_table[254][1], 0);
}

TEST(Palette, ReadPaletteChangesNothing) {
    Palette p = numbered_palette();
    ksetpalette(0, 255, p.data());
    uint8_t before[256][4];
    std::memcpy(before, palette_table, sizeof before);
    kreadpalette();
    EXPECT_EQ(std::memcmp(before, palette_table, sizeof before), 0);
}

TEST(Palette, RotateMovesTheRangeOneEntryUpOrDownAndLeavesTheRest) {
    const Palette old = numbered_palette();
    Palette p = old;
    // Upwards, each entry moves to the next index and the last wraps round to the first: old 8
    // lands at 5.
    kcolrotate(5, 8, 1, p.data());
    EXPECT_TRUE(same(p[5], old[8]));
    EXPECT_TRUE(same(p[6], old[5]));
    EXPECT_TRUE(same(p[7], old[6]));
    EXPECT_TRUE(same(p[8], old[7]));
    EXPECT_TRUE(same(p[4], old[4]) && same(p[9], old[9]));

    p = old;
    // The ends are given in reverse and still mean 5 to 8, unlike ksetpalette's. Direction 0 moves
    // down, so old 5 wraps round to 8.
    kcolrotate(8, 5, 0, p.data());
    EXPECT_TRUE(same(p[5], old[6]));
    EXPECT_TRUE(same(p[6], old[7]));
    EXPECT_TRUE(same(p[7], old[8]));
    EXPECT_TRUE(same(p[8], old[5]));

    p = old;
    kcolrotate(0, 255, -3, p.data());  // any non-zero direction is upwards
    EXPECT_TRUE(same(p[0], old[255]));
    EXPECT_TRUE(same(p[255], old[254]));
    // One step down over the whole palette undoes the step up before it, so every entry must be
    // back in its place.
    kcolrotate(255, 0, 0, p.data());
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(same(p[i], old[i])) << i;

    for (int16_t dir : {0, 1}) {
        kcolrotate(7, 7, dir, p.data());
        for (int i = 0; i < 256; ++i) EXPECT_TRUE(same(p[i], old[i]));
    }
}

TEST(Palette, GammaCorrectTruncatesAndCaps) {
    // Each result is in + in * factor, cut to a whole number and held within 0 to 255: 3 at 0.5
    // gives 4.5 and so 4, 63 at 5.0 gives 378 and so 255.
    const struct {
        float factor;
        uint8_t in_r, in_g, in_b, out_r, out_g, out_b;
    } cases[] = {
        {0.5f, 40, 10, 3, 60, 15, 4},
        {-0.5f, 40, 10, 3, 20, 5, 1},
        {5.0f, 63, 63, 63, 255, 255, 255},
        {0.0f, 63, 1, 0, 63, 1, 0},
        {-1.0f, 63, 40, 1, 0, 0, 0},
        {-2.0f, 63, 40, 1, 0, 0, 0},  // below -1: clamped at 0
        {0.1f, 10, 30, 50, 11, 33, 55},
    };
    for (const auto &c : cases) {
        clear_table();
        palette_table[9][0] = c.in_b;
        palette_table[9][1] = c.in_g;
        palette_table[9][2] = c.in_r;
        // A mark in the fourth byte: the correction must leave it as it is.
        palette_table[9][3] = 77;
        kgammacorrect(c.factor);
        EXPECT_EQ(palette_table[9][2], c.out_r) << c.factor;
        EXPECT_EQ(palette_table[9][1], c.out_g) << c.factor;
        EXPECT_EQ(palette_table[9][0], c.out_b) << c.factor;
        EXPECT_EQ(palette_table[9][3], 77);
    }
}

TEST(Palette, GammaCorrectPaletteAddsTheScaledTable) {
    clear_table();
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        palette_table[i][0] = palette_table[i][1] = palette_table[i][2] = 20;
        p[i] = palette_entry{10, 10, 10};
    }
    // These entries test the limits of the sum: 200 + 255 x 1.0 = 455 is capped at 255, and 1 + 3
    // x 1.0 = 4.
    palette_table[1][2] = 255;
    p[1].red = 200;
    palette_table[2][0] = 3;
    p[2].blue = 1;
    kgammacorrectpalette(1.0f, p.data());
    EXPECT_EQ(p[0].red, 30);
    EXPECT_EQ(p[255].blue, 30);
    EXPECT_EQ(p[1].red, 255);
    EXPECT_EQ(p[2].blue, 4);
    // This works on the results of the call before: green 30 + 20 x -0.5 = 20.
    kgammacorrectpalette(-0.5f, p.data());
    EXPECT_EQ(p[0].green, 20);
    EXPECT_EQ(p[2].blue, 2);  // 3 x -0.5 + 4 = 2.5, truncated

    // With the table holding the palette's colours it is the same as kgammacorrect.
    Palette q = numbered_palette();
    ksetpalette(0, 255, q.data());
    // The palette goes first, while the table still holds the uncorrected colours. After
    // kgammacorrect it would be adding a share of colours already changed.
    kgammacorrectpalette(0.5f, q.data());
    kgammacorrect(0.5f);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(q[i].red, palette_table[i][2]);
        EXPECT_EQ(q[i].blue, palette_table[i][0]);
    }
}

// A sweep of factors over every intensity, as one hash per call: each
// result is a product and a sum rounded one by one, which a compiler that
// fused them into one rounding would change on some targets only. The
// hashes were taken from the x86 build.
TEST(Palette, GammaCorrectionOverASweepOfFactorsGivesTheSameColoursOnEveryTarget) {
    // The xor and multiply in mix depend on the order of the bytes, so the same colours in another
    // order give another hash.
    uint64_t table_hash = 14695981039346656037ull, palette_hash = table_hash;  // FNV-1a
    auto mix = [](uint64_t &h, uint8_t v) { h = (h ^ v) * 1099511628211ull; };
    for (int step = -1200; step <= 1200; ++step) {
        // Factors from -2 to 2 in steps that are not binary fractions, and
        // every intensity a byte can hold.
        const float factor = static_cast<float>(step) / 600.0f;
        // The table is filled anew for each factor because kgammacorrect changes it in place. The
        // cast wraps at 256, so each channel meets all 256 values, 85 apart from its neighbour.
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 4; ++c) palette_table[i][c] = static_cast<uint8_t>(i + 85 * c);
        kgammacorrect(factor);
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) mix(table_hash, palette_table[i][c]);
        Palette p = numbered_palette();
        // The table added here is the one kgammacorrect has just changed, so palette_hash depends
        // on both calls and on their order.
        kgammacorrectpalette(factor, p.data());
        for (const palette_entry &e : p) {
            mix(palette_hash, e.red);
            mix(palette_hash, e.green);
            mix(palette_hash, e.blue);
        }
    }
    // Both constants belong to exactly these loops: another range of steps, fill, or order of
    // channels gives other hashes even with the arithmetic unchanged.
    EXPECT_EQ(table_hash, 16667295368546327475ull);
    EXPECT_EQ(palette_hash, 14887781021492925753ull);
}

}  // namespace
