// Rectangles and boxes: krectangle, kbar, kbutt, kxorbox.
#include <functional>

#include "draw_support.h"

using namespace draw_test;

namespace {

class RectTest : public kel_test::ScreenTest {
protected:
    void clip_to(Window w) {
        kclip(static_cast<int16_t>(w.l), static_cast<int16_t>(w.t), static_cast<int16_t>(w.r),
              static_cast<int16_t>(w.b));
    }
};

TEST_F(RectTest, BarsCoverTheirCornersInclusivelyInEitherOrder) {
    struct Case {
        const char *name;
        Window clip;
        int x1, y1, x2, y2;
        Window filled;  // expected filled rectangle; l > r for none
    };
    const Window all{0, 0, 319, 199};
    // Bar corners may come in either order, but the clip window's edges are taken as they stand.
    // In the last case the bar 45-55 lies between the crossed edges 60 and 40, so sorting those
    // edges anywhere would draw it in full.
    const Case cases[] = {
        {"corners swapped", all, 10, 10, 5, 5, {5, 5, 10, 10}},
        {"cut at the top left", all, -5, -5, 4, 4, {0, 0, 4, 4}},
        {"right of the surface", all, 320, 0, 400, 10, {1, 0, 0, 0}},
        {"a single pixel", all, 7, 9, 7, 9, {7, 9, 7, 9}},
        {"cut on all four sides", {10, 20, 30, 40}, -100, -100, 1000, 1000, {10, 20, 30, 40}},
        {"empty clip window, left past right", {50, 0, 10, 199}, 0, 0, 100, 10, {1, 0, 0, 0}},
        {"empty clip window, top past bottom", {0, 50, 319, 10}, 0, 0, 100, 100, {1, 0, 0, 0}},
        {"empty clip window around the bar", {60, 60, 40, 40}, 45, 45, 55, 55, {1, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(screen.begin(), screen.end(), 0);
        clip_to(c.clip);
        ksetcolor(6);
        kbar(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1), static_cast<int16_t>(c.x2),
             static_cast<int16_t>(c.y2));
        // The whole screen is compared, so a bar that spills past its rectangle fails just as one
        // with gaps does.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(at(x, y) == 6, c.filled.contains(x, y)) << x << "," << y;
    }
}

TEST_F(RectTest, BarAndXorBoxMatchPerPixelReferences) {
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> cx(-60, W + 60), cy(-60, H + 60);
    for (int i = 0; i < 1500; ++i) {
        for (auto &p : screen) p = static_cast<uint8_t>(rng());
        const Window w = random_window(rng);
        clip_to(w);
        const int x1 = cx(rng), y1 = cy(rng), x2 = cx(rng), y2 = cy(rng);
        // This spans the 16-bit values -32768 to 32767, of which the reference keeps the low byte:
        // -1 acts as 255.
        const int value = static_cast<int>(rng() % 65536) - 32768;
        const int lo = std::min(x1, x2), hi = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
        auto inside = [&](int x, int y) { return x >= lo && x <= hi && y >= top && y <= bottom && w.contains(x, y); };

        const std::vector<uint8_t> before = screen;
        std::vector<uint8_t> expected = before;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (inside(x, y)) expected[static_cast<size_t>(y) * W + x] ^= static_cast<uint8_t>(value);
        // A box that visited a pixel twice would leave it as it was, so this also checks that each
        // pixel is hit once.
        kxorbox(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                static_cast<int16_t>(y2), static_cast<int16_t>(value));
        ASSERT_TRUE(same_screen(expected, screen)) << "xor " << i;
        // A second xor restores the screen only if the swapped corners cover exactly the same
        // pixels.
        kxorbox(static_cast<int16_t>(x2), static_cast<int16_t>(y2), static_cast<int16_t>(x1),
                static_cast<int16_t>(y1), static_cast<int16_t>(value));
        ASSERT_TRUE(same_screen(before, screen)) << "second xor " << i;

        // The screen equals before again here, so the bar's expected picture starts from before
        // and not from the xored pixels still held in expected.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (inside(x, y)) expected[static_cast<size_t>(y) * W + x] = 77;
                else expected[static_cast<size_t>(y) * W + x] = before[static_cast<size_t>(y) * W + x];
        ksetcolor(77);
        kbar(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2));
        ASSERT_TRUE(same_screen(expected, screen)) << "bar " << i;
    }
}

TEST_F(RectTest, XorWithZeroChangesNothingAndFullValueInverts) {
    for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before = screen;
    kxorbox(0, 0, 9, 9, 0);
    EXPECT_TRUE(same_screen(before, screen));
    kxorbox(0, 0, 9, 9, 255);
    // Xor with 255 flips all eight bits, as ~ does; the cast drops the higher bits that come from
    // promotion to int.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(at(x, y), (x < 10 && y < 10) ? uint8_t(~before[y * W + x]) : before[y * W + x]);
    kxorbox(0, 0, 9, 9, 0x1FF);  // only the low 8 bits count
    EXPECT_TRUE(same_screen(before, screen));
}

TEST_F(RectTest, OutlinesAndButtonsArePixelExact) {
    struct Case {
        const char *name;
        std::function<void()> draw;
        Window area;
        std::string expected;
    };
    // The areas leave a margin of untouched 7s around each shape. The button needs a wider one
    // because it draws one pixel beyond its corners: for columns 10-20 and rows 10-15 its outer
    // frame lies at columns 9 and 21 and rows 9 and 16.
    const Case cases[] = {
        {"a rectangle one column wide is that column", [] { krectangle(3, 3, 3, 8); }, {2, 2, 4, 9},
         rows({"777", "7#7", "7#7", "7#7", "7#7", "7#7", "7#7", "777"})},
        {"an outline with swapped corners", [] { krectangle(6, 5, 2, 2); }, {1, 1, 7, 6},
         rows({"7777777", "7#####7", "7#777#7", "7#777#7", "7#####7", "7777777"})},
        {"the button's colours in the order drawn", [] { kbutt(20, 15, 10, 10); }, {8, 8, 22, 17},
         rows({"777777777777777", "7.............7", "7.aaaaaaaaaaa.7", "7.abbbbbbbbbc.7", "7.abbbbbbbbbc.7",
               "7.abbbbbbbbbc.7", "7.abbbbbbbbbc.7", "7.acccccccccc.7", "7.............7",
               "777777777777777"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(screen.begin(), screen.end(), 7);
        ksetcolor(15);
        c.draw();
        EXPECT_EQ(picture(screen, c.area.l, c.area.t, c.area.r, c.area.b), c.expected);
        // Counting the 7s left on the whole screen catches pixels drawn outside the area. The
        // one-column rectangle has 6 drawn pixels, so 64000 - 6 = 63994 must remain. Line breaks
        // in the expected text are not pixels and are left out.
        EXPECT_EQ(std::count(screen.begin(), screen.end(), 7),
                  W * H - std::count_if(c.expected.begin(), c.expected.end(), [](char ch) { return ch != '7' && ch != '\n'; }));
    }
    // The button comes last and leaves its own drawing colour set, not the 15 chosen before it.
    EXPECT_EQ(current_color, 253);
}

TEST_F(RectTest, OutlineEdgesOutsideTheClipWindowAreMissing) {
    std::fill(screen.begin(), screen.end(), 7);
    kclip(0, 0, 5, 4);
    ksetcolor(15);
    // Only columns 2-5 of the top edge and rows 2-4 of the left edge fall inside the window. The
    // right and bottom edges at 8 vanish; they are not moved to the window's border.
    krectangle(2, 2, 8, 8);
    EXPECT_EQ(picture(screen, 0, 0, 9, 9),
              rows({"7777777777", "7777777777", "77####7777", "77#7777777", "77#7777777", "7777777777",
                    "7777777777", "7777777777", "7777777777", "7777777777"}));
    // The small window has to go first, or pixel (319, 199) could not be drawn.
    kclip(0, 0, 319, 199);
    kbutt(-32768, -32768, 32767, 32767);  // corners at the ends of the range draw the face
    EXPECT_EQ(at(0, 0), 254);
    EXPECT_EQ(at(319, 199), 254);
}

}  // namespace
