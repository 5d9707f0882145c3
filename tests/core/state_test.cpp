// Toolkit state: initialisation, surface switching, clip window, clear.
#include "test_support.h"

using kel_test::BlockPtr;
using kel_test::ScreenTest;

namespace {

struct Clip {
    int l, t, r, b;
};
// A snapshot of the four globals, so that a window can be compared and printed as one value.
Clip clip() { return {clip_left, clip_top, clip_right, clip_bottom}; }
bool operator==(const Clip &a, const Clip &b) { return a.l == b.l && a.t == b.t && a.r == b.r && a.b == b.b; }
std::ostream &operator<<(std::ostream &o, const Clip &c) {
    return o << c.l << "," << c.t << "," << c.r << "," << c.b;
}

using StateTest = ScreenTest;

TEST_F(StateTest, InitMakesTheScreenCurrentWithAWholeClipWindow) {
    // Written straight into the test's buffer and read back through the toolkit, which shows that
    // the surface is this memory and not a copy.
    screen[199 * 320 + 319] = 42;
    EXPECT_EQ(kgetpixel(319, 199), 42);
    EXPECT_EQ(clip(), (Clip{0, 0, 319, 199}));
    EXPECT_EQ(screen_base, screen.data());
    EXPECT_EQ(screen_width, 320);
    EXPECT_EQ(screen_height, 200);
}

TEST_F(StateTest, InitWithNullScreenFailsAndKeepsTheState) {
    kclip(1, 2, 3, 4);
    EXPECT_EQ(kelos2init(100, 100, nullptr), 0);
    EXPECT_EQ(current_surface, screen.data());
    EXPECT_EQ(surface_width, 320);
    EXPECT_EQ(clip(), (Clip{1, 2, 3, 4}));
}

TEST_F(StateTest, ClipClampsToTheSurfaceAndStoresEmptyWindowsUnchanged) {
    const struct {
        // Each side is limited in one direction only: left and top are raised to 0, right and
        // bottom lowered to 319 and 199. A top of 400 or a right of -3 therefore stays, and the
        // window is empty.
        Clip in, out;
    } cases[] = {
        {{-5, -10, 1000, 1000}, {0, 0, 319, 199}},
        {{10, 20, 30, 40}, {10, 20, 30, 40}},
        {{50, 50, 10, 10}, {50, 50, 10, 10}},
        {{-32768, 400, -3, 32767}, {0, 400, -3, 199}},
    };
    for (const auto &c : cases) {
        kclip(c.in.l, c.in.t, c.in.r, c.in.b);
        EXPECT_EQ(clip(), c.out) << "kclip(" << c.in << ")";
    }
    kclip(50, 50, 10, 10);
    ksetcolor(5);
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 320; x += 3) kputpixel(x, y);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 5), 0);
}

TEST_F(StateTest, SwitchingSurfacesAlwaysResetsTheClipWindow) {
    BlockPtr b(kallocblock(64, 32));
    kclip(10, 10, 20, 20);
    ksetscreen(b);
    EXPECT_EQ(current_surface, b.pixels());
    EXPECT_EQ(surface_width, 64);
    EXPECT_EQ(surface_height, 32);
    EXPECT_EQ(clip(), (Clip{0, 0, 63, 31}));
    kclip(1, 1, 5, 5);
    knormscreen();
    EXPECT_EQ(current_surface, screen.data());
    EXPECT_EQ(clip(), (Clip{0, 0, 319, 199}));
    ksetscreen(b);
    kclip(2, 2, 3, 3);
    // A null block selects the screen, just as knormscreen does, and resets the window too.
    ksetscreen(nullptr);
    EXPECT_EQ(surface_width, 320);
    EXPECT_EQ(clip(), (Clip{0, 0, 319, 199}));
}

TEST_F(StateTest, EmptyBlockGivesAnEmptyClipWindow) {
    BlockPtr b(kallocblock(0, 5));
    ksetscreen(b);
    EXPECT_LT(clip_right, clip_left);
    ksetcolor(1);
    kputpixel(0, 0);
    kcls(3);  // no pixels to fill
    // Without pixels the image byte sits at offset 4, exactly where pixel (0, 0) would be, so a
    // put or a clear that ignored the empty size would overwrite it.
    EXPECT_EQ(b.b[4], 0);
}

TEST_F(StateTest, ClsFillsTheWholeBlockAndNothingElse) {
    BlockPtr b(kallocblock(64, 32));
    kset_imagebyte(b, 0xA5);
    ksetscreen(b);
    // kcls ignores this small window, and it takes its colour from its argument without changing
    // the current one.
    kclip(5, 5, 6, 6);
    ksetcolor(3);
    kcls(7);
    EXPECT_EQ(current_color, 3);
    EXPECT_EQ(b.width(), 64);
    EXPECT_EQ(b.height(), 32);
    EXPECT_EQ(std::count(b.pixels(), b.pixels() + 64 * 32, 7), 64 * 32);
    // The image byte follows the last pixel directly, so a fill running one byte too far would
    // change it.
    EXPECT_EQ(kget_imagebyte(b), 0xA5);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), 320 * 200);
}

TEST_F(StateTest, PutPixelClipsAndFastPutPixelDoesNot) {
    kclip(10, 10, 20, 20);
    ksetcolor(9);
    const struct {
        int x, y;
        bool drawn;
    } cases[] = {{10, 10, true}, {20, 20, true}, {9, 15, false}, {21, 15, false},
                 {15, 9, false}, {15, 21, false}, {-1, -1, false}, {15, 15, true}};
    for (const auto &c : cases) {
        kputpixel(c.x, c.y);
        // (-1, -1) has no pixel to look at; that case only has to be harmless.
        if (c.x >= 0) {
            EXPECT_EQ(at(c.x, c.y), c.drawn ? 9 : 0) << c.x << "," << c.y;
        }
    }
    // (0, 0) lies outside the window set above and is drawn all the same.
    kfastputpixel(0, 0);
    EXPECT_EQ(at(0, 0), 9);
    EXPECT_EQ(kgetpixel(0, 0), 9);
}

}  // namespace
