// Text with the built-in 8 x 8 font: the transparency modes, clipping at
// every edge, cell mode and its one-cell-left pen, kelprintf, measuring,
// the setters.
#include <set>
#include <string>

#include "font_builder.h"
#include "test_support.h"

namespace {

using kel_test::TestGlyph;

// Starts each test with both colours 0, mode 0 and pixel coordinates. These are toolkit globals,
// so the modes are also reset afterwards for the tests that follow.
struct Text : kel_test::ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        ktextcolor(0);
        ktextbackground(0);
        ktexttransparent(0);
        ktextgrid(0);
    }
    void TearDown() override {
        ktextgrid(0);
        ktexttransparent(0);
        ScreenTest::TearDown();
    }

    // The built-in glyph of ch as the toolkit draws it whole in cell mode 2.
    TestGlyph builtin(int ch) {
        // The screen and settings are kept and put back, so a test can fetch glyphs between
        // drawing and comparing. The glyph is drawn at 0,0, the same place in pixel and cell mode.
        // That corner must lie inside the clip window, and the main screen must be the current
        // one, since the pixels are read back from it.
        std::vector<uint8_t> keep = screen;
        int16_t saved_mode = text_transparent;
        uint8_t c = text_color, b = text_background;
        // Mode 2 writes set and clear pixels alike, so with colours 1 and 0 the cell becomes the
        // glyph's bitmap whatever was on the screen before.
        ktexttransparent(2);
        ktextcolor(1);
        ktextbackground(0);
        EXPECT_EQ(koutchar(static_cast<int16_t>(ch), 0, 0, nullptr), 8);
        TestGlyph g{ch, 8, 8, std::vector<uint8_t>(64)};
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) g.pixels[static_cast<size_t>(j) * 8 + i] = at(i, j);
        screen = keep;
        ktexttransparent(saved_mode);
        ktextcolor(c);
        ktextbackground(b);
        return g;
    }
    // The values run from 20 to 219, which leaves out the colours 3 and 250 used by the clipping
    // test, so a wrongly drawn pixel cannot match the background by chance.
    void noise(unsigned seed) {
        std::mt19937 rng(seed);
        for (uint8_t &p : screen) p = static_cast<uint8_t>(rng() % 200 + 20);
    }
};

TEST_F(Text, SettersStoreWhatTheCallsSay) {
    // Colours keep their low 8 bits: 300 - 256 = 44, and -1 becomes 255. The transparency mode is
    // stored unchanged, while the grid setting is reduced to 0 or 1.
    ktextcolor(300);
    EXPECT_EQ(text_color, 44);
    ktextbackground(-1);
    EXPECT_EQ(text_background, 255);
    ktexttransparent(-7);
    EXPECT_EQ(text_transparent, -7);
    ktextgrid(5);
    EXPECT_EQ(text_grid, 1);
    ktextgrid(0);
    EXPECT_EQ(text_grid, 0);
}

TEST_F(Text, TheFontHasAGlyphForEveryCode) {
    std::set<std::vector<uint8_t>> seen;
    for (int ch = 0; ch < 256; ++ch) {
        TestGlyph g = builtin(ch);
        bool blank = std::all_of(g.pixels.begin(), g.pixels.end(), [](uint8_t p) { return p == 0; });
        // The comparison works in both directions: codes 0, 32 and 255 must be blank, and no other
        // code may be.
        EXPECT_EQ(blank, ch == 0 || ch == ' ' || ch == 255) << "code " << ch;
        if (!blank) {
            EXPECT_TRUE(seen.insert(g.pixels).second) << "code " << ch << " repeats an earlier glyph";
        }
    }
    // Codes outside 0 to 255 have no glyph and return 0, unlike the blank codes, which return 8.
    EXPECT_EQ(koutchar(-1, 0, 0, nullptr), 0);
    EXPECT_EQ(koutchar(256, 0, 0, nullptr), 0);
}

// Every transparency mode at every position around every edge of the clip
// window, against the plain per-pixel rule.
TEST_F(Text, ClippedAtEveryEdgeInEveryMode) {
    // Both glyphs are fetched before kclip, because builtin draws in the top left corner, outside
    // the window set next.
    const TestGlyph g = builtin('@');
    const TestGlyph bar = builtin(0xDB);
    kclip(40, 30, 120, 90);
    // A start position and the step for each k. From x = 32 the glyph ends at column 39, just
    // outside the left bound 40; k = 1 shows one column and k = 8 all eight. From 113 it ends on
    // the right bound 120 and is gone at k = 8.
    struct Edge {
        int x0, y0, dx, dy;
    } edges[] = {{32, 50, 1, 0}, {113, 50, 1, 0}, {60, 22, 0, 1}, {60, 83, 0, 1}, {32, 22, 1, 1}, {113, 83, 1, 1}};
    // Mode -3 is neither 0 nor 1, so by the plain rule it draws set and clear pixels just as 2
    // does.
    for (int mode : {0, 1, 2, -3})
        for (const Edge &e : edges)
            for (int k = -2; k <= 10; ++k)
                for (const TestGlyph *glyph : {&g, &bar}) {
                    noise(static_cast<unsigned>(k + 100));
                    ktexttransparent(static_cast<int16_t>(mode));
                    ktextcolor(3);
                    ktextbackground(250);
                    std::vector<uint8_t> want = screen;
                    int x = e.x0 + k * e.dx, y = e.y0 + k * e.dy;
                    kel_test::reference_draw(want, W, *glyph, x, y);
                    ASSERT_EQ(koutchar(static_cast<int16_t>(glyph->code), static_cast<int16_t>(x),
                                       static_cast<int16_t>(y), nullptr),
                              8);
                    ASSERT_EQ(screen, want) << "mode " << mode << " at " << x << "," << y << " glyph " << glyph->code;
                }
}

TEST_F(Text, LeftEdgeShiftsTheGlyph) {
    const TestGlyph g = builtin('W');
    ktexttransparent(2);
    ktextcolor(9);
    ktextbackground(1);
    koutchar('W', -3, 0, nullptr);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            // At x = -3 the first three glyph columns are lost, so screen column 0 shows glyph
            // column 3 and column 4 shows column 7. Columns 5 to 7 lie past the glyph and must
            // stay 0, although mode 2 fills the cell.
            if (i < 5)
                ASSERT_EQ(at(i, j), g.at(i + 3, j) ? 9 : 1) << i << "," << j;
            else
                ASSERT_EQ(at(i, j), 0) << i << "," << j;
        }
    // Wholly outside: nothing drawn, the width is still 8.
    std::vector<uint8_t> before = screen;
    EXPECT_EQ(koutchar('W', -8, 0, nullptr), 8);
    EXPECT_EQ(koutchar('W', 0, 200, nullptr), 8);
    EXPECT_EQ(koutchar('W', 320, -7, nullptr), 8);
    EXPECT_EQ(screen, before);
}

TEST_F(Text, CellModeCountsCellsAndItsPenStartsOneCellLeft) {
    const TestGlyph a = builtin('A'), b = builtin('B');
    ktextcolor(5);
    ktextgrid(5);
    koutchar('A', 2, 3, nullptr);
    std::vector<uint8_t> want(screen.size(), 0);
    kel_test::reference_draw(want, W, a, 16, 24);
    EXPECT_EQ(screen, want);

    std::fill(screen.begin(), screen.end(), 0);
    std::fill(want.begin(), want.end(), 0);
    // The string starts at column 1, yet A lands in cell 0 and B in cell 1. Afterwards text_x is
    // 1, the cell of the last character; in pixel mode the pen ends behind the last glyph instead.
    kouttextxy(1, 0, nullptr, "AB");
    kel_test::reference_draw(want, W, a, 0, 0);
    kel_test::reference_draw(want, W, b, 8, 0);
    EXPECT_EQ(screen, want);
    EXPECT_EQ(text_x, 1);
    EXPECT_EQ(text_y, 0);

    // Cell coordinates are 16-bit: cell column 8192 is pixel column 0.
    std::fill(screen.begin(), screen.end(), 0);
    std::fill(want.begin(), want.end(), 0);
    // 8192 x 8 = 65536, which is 0 in 16 bits, so the glyph appears at the left edge of cell row
    // 1.
    koutchar('A', 8192, 1, nullptr);
    kel_test::reference_draw(want, W, a, 0, 8);
    EXPECT_EQ(screen, want);
}

TEST_F(Text, StringsAdvanceThePenByEightAndMeasureEight) {
    ktextcolor(7);
    // The two bytes above 127 must be taken as the codes 233 and 176. Read as signed characters
    // they would be negative and have no glyph.
    kouttextxy(10, 20, nullptr, "H\xE9\xB0");
    std::vector<uint8_t> want(screen.size(), 0);
    // builtin draws with koutchar, which leaves the string pen alone, so text_x can still be
    // checked afterwards: 10 + 3 x 8 = 34.
    kel_test::reference_draw(want, W, builtin('H'), 10, 20);
    kel_test::reference_draw(want, W, builtin(0xE9), 18, 20);
    kel_test::reference_draw(want, W, builtin(0xB0), 26, 20);
    EXPECT_EQ(screen, want);
    EXPECT_EQ(text_x, 34);
    EXPECT_EQ(text_y, 20);
    EXPECT_EQ(kgettextwidth("abc", nullptr), 24);
    EXPECT_EQ(kgettextwidth("", nullptr), 0);
    // The built-in font has height 8 even for an empty string, where a loaded font gives 0.
    EXPECT_EQ(kgettextheight("", nullptr), 8);
    EXPECT_EQ(kgettextheight("abc", nullptr), 8);
    // 16-bit sums: 4100 characters measure 32800, read as -32736.
    EXPECT_EQ(kgettextwidth(std::string(4100, 'x').c_str(), nullptr), -32736);
    // Cell mode plays no part in measuring.
    ktextgrid(1);
    EXPECT_EQ(kgettextwidth("abc", nullptr), 24);
}

TEST_F(Text, PrintfDrawsTheFormattedText) {
    ktextcolor(12);
    kelprintf(0, 0, nullptr, "%d pts", 42);
    std::vector<uint8_t> drawn = screen;
    // "42 pts" has six characters, so the pen ends at 6 x 8 = 48. The picture is copied first
    // because the screen is cleared for the kouttextxy it is compared with.
    EXPECT_EQ(text_x, 48);
    std::fill(screen.begin(), screen.end(), 0);
    kouttextxy(0, 0, nullptr, "42 pts");
    EXPECT_EQ(screen, drawn);
}

TEST_F(Text, PrintfCutsLongTextAt255Characters) {
    std::string long_text(1000, 'q');
    kelprintf(0, 0, nullptr, "%s%s", long_text.c_str(), "tail");
    // The 1004 characters are cut to 255, and the pen goes on to 2040, far past the right edge,
    // without wrapping to a new line. The next call checks that exactly 255 characters pass whole.
    EXPECT_EQ(text_x, 255 * 8);
    kelprintf(0, 0, nullptr, "%s", std::string(255, 'z').c_str());
    EXPECT_EQ(text_x, 255 * 8);
    kelprintf(0, 0, nullptr, "%s", "");
    EXPECT_EQ(text_x, 0);
}

}  // namespace

namespace {

// On a block the row stride is the block's width.
TEST_F(Text, DrawsOnANarrowBlock) {
    std::vector<uint8_t> want(13 * 11, 0);
    // Fetched while the main screen is still current, since builtin reads its glyph from there and
    // not from a block.
    const TestGlyph g = builtin('%');
    kel_test::BlockPtr b(kallocblock(13, 11));
    ksetscreen(b);
    ktextcolor(6);
    ktexttransparent(2);
    ktextbackground(2);
    koutchar('%', 7, 5, nullptr);
    // At 7,5 the glyph reaches past the right and bottom edges, so 6 columns and 6 rows of it
    // show. reference_draw follows the clip globals, which must fit the 13 x 11 block by now, or
    // it would write outside want.
    kel_test::reference_draw(want, 13, g, 7, 5);
    EXPECT_EQ(std::vector<uint8_t>(b.pixels(), b.pixels() + 13 * 11), want);
    // Returns drawing to the normal screen before b goes out of scope and the block is released.
    knormscreen();
}

}  // namespace
