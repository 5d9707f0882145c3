// The toolkit on the larger screens: every drawing call made on the
// 640 x 480 mode's screen memory, with the clip window cut to its top left
// 320 x 200 pixels, draws there exactly what it draws on a 320 x 200
// screen, and nothing outside. Shapes cross the 320 x 200 edges, so the
// clipping of each call meets a row length other than 320.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display_env.h"
#include "kel_platform.h"
#include "kelos2.h"

namespace {

// The small screen's size doubles as the clip window on the large one, and kSmallW is the row
// length of the expected picture.
constexpr int kSmallW = 320, kSmallH = 200;

// A 24 x 16 block of a pattern with transparent holes.
block pattern_block() {
    // Pixels start 4 bytes into a block, so pixel (x, y) is b[4 + y * 24 + x]. The caller owns the
    // block and frees it.
    block b = kallocblock(24, 16);
    // A pixel is a hole (0) where 7x + 3y divides by 5: (0, 0) is a hole, while (1, 0) gives 7 and
    // becomes 17. The other values run from 17 up to 54, so none of them is mistaken for a hole.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) b[4 + y * 24 + x] = static_cast<uint8_t>((x * 7 + y * 3) % 5 == 0 ? 0 : 16 + x + y);
    return b;
}

// Each draw runs twice, once on either screen, so it must set up its own colours, text state and
// working memory and must not depend on what an earlier run left behind.
struct Case {
    const char *name;
    std::function<void()> draw;
    // False leaves out only the check beyond the window; the pixels inside are compared for every
    // case.
    bool stays_inside;  // draws nothing outside the clip window
};

std::vector<Case> cases() {
    // Static, because the lambdas use the table without capturing it and run after this function
    // has returned.
    static uint8_t shade[256];
    for (int i = 0; i < 256; ++i) shade[i] = static_cast<uint8_t>(255 - i);
    return {
        {"kputpixel", [] { ksetcolor(9); for (int i = 0; i < 400; ++i) kputpixel(static_cast<int16_t>(i * 13 % 400), static_cast<int16_t>(i * 7 % 260)); }, true},
        {"kline", [] { ksetcolor(3); kline(-20, 5, 350, 230); kline(319, 0, 0, 199); kline(10, 199, 400, 199); }, true},
        {"kfline", [] { ksetcolor(4); kfline(5, 5, 318, 198); kfline(300, 10, 20, 190); }, true},
        {"kstyleline", [] { ksetcolor(5); kstyleline(0, 100, 319, 150, 0xF0F0); }, true},  // not clipped: kept inside
        {"krectangle and kbar", [] { ksetcolor(6); krectangle(250, 150, 360, 260); kbar(-10, -10, 40, 30); kbar(300, 190, 330, 210); }, true},
        {"kbutt", [] { ksetcolor(7); kbutt(280, 170, 340, 230); }, true},
        {"kxorbox", [] { kcls(12); kxorbox(290, 180, 330, 220, 0x55); }, false},
        {"kcircle and kfill_circle", [] { ksetcolor(8); kcircle(310, 190, 40); kfill_circle(20, 20, 30); }, true},
        {"kellipse and kfill_ellipse", [] { ksetcolor(10); kellipse(300, 100, 60, 30); kfill_ellipse(160, 195, 80, 20); }, true},
        {"kregionfill", [] { ksetcolor(11); kcircle(300, 180, 50); ksetcolor(12); kregionfill(300, 180); }, true},
        {"kbezier", [] {
             poly_point p[4] = {{0, 0, 0, 0}, {400, 50, 0, 0}, {-50, 150, 0, 0}, {330, 210, 0, 0}};
             poly_point curve[33];
             ksetcolor(13);
             kbezier(p, 4, curve, 32);
         }, true},
        {"ksolidpoly", [] {
             // 480 rows cover the larger screen as well, since this same lambda runs on both. The
             // memory is released once, after the last case.
             kinitpoly(480);
             poly_point p[5] = {{250, 120, 0, 0}, {360, 150, 0, 0}, {340, 240, 0, 0}, {270, 230, 0, 0}, {200, 180, 0, 0}};
             ksetcolor(14);
             ksolidpoly(p, 5, 0, 0, khline);
         }, false},  // rows are cut to the surface's, not to the clip window
        {"kgouraudpoly", [] {
             kinitpoly(480);
             poly_point p[3] = {{280, 150, 20 << 8, 0}, {350, 190, 60 << 8, 0}, {260, 230, 90 << 8, 0}};
             kgouraudpoly(p, 3, 0, 0);
         }, false},
        {"khollowpoly", [] {
             poly_point p[4] = {{250, 150, 0, 0}, {350, 160, 0, 0}, {330, 230, 0, 0}, {240, 210, 0, 0}};
             ksetcolor(15);
             khollowpoly(p, 4, 0, 0, 0);
         }, true},
        {"ktriangle_solid and ktriangle_gouraud", [] {
             kinit_triangle_renderer(480);
             triangle_vertex t[3] = {{270, 140, 0, 0, 20}, {360, 170, 0, 0, 20}, {290, 240, 0, 0, 20}};
             ktriangle_solid(t);
             triangle_vertex g[3] = {{10, 150, 0, 0, 30 << 8}, {100, 230, 0, 0, 90 << 8}, {-30, 220, 0, 0, 60 << 8}};
             ktriangle_gouraud(g);
         }, true},
        {"ktriangle_texture", [] {
             kinit_triangle_renderer(480);
             block tex = pattern_block();
             triangle_vertex t[3] = {{260, 150, 0, 0, 0}, {360, 160, 23 << 16, 0, 0}, {300, 240, 10 << 16, 15 << 16, 0}};
             ktriangle_texture(t, tex);
             kfreeblock(tex);
         }, true},
        {"kouttextxy", [] {
             // The text state is set here so that both runs print alike. The second string starts
             // four columns left of the window, to meet the left edge too.
             ktextcolor(3);
             ktextbackground(1);
             ktexttransparent(0);
             kouttextxy(250, 190, nullptr, "Larger screens");
             kouttextxy(-4, 0, nullptr, "edge");
         }, true},
        {"kputblock and kflipblock", [] {
             // At (305, 188) the 24 x 16 block would end at column 328 and row 203, past both far
             // edges. Once flipped, it goes to x = -8 and loses its first 8 columns.
             block b = pattern_block();
             kputblock(305, 188, b, 0);
             kflipblock(b, 0);
             kputblock(-8, 100, b, 1);
             kfreeblock(b);
         }, true},
        {"knewblock and kcopyscreen", [] {
             // The disc of radius 30 around (40, 40) spans 10 to 70 both ways, which is just the
             // area grabbed next. That block is then put where it crosses the right and bottom
             // edges.
             ksetcolor(4);
             kfill_circle(40, 40, 30);
             block b = knewblock(10, 10, 70, 70);
             kputblock(290, 170, b, 0);
             kcopyscreen(10, 10, 60, 60, nullptr, 100, 150, nullptr);
             kfreeblock(b);
         }, true},
        {"kputblock_shade", [] {
             kcls(40);
             block b = pattern_block();
             kputblock_shade(305, 190, b, shade, 1);
             kputblock_shade(0, 0, b, shade, 2);
             kfreeblock(b);
         }, false},
        {"kresize and kskew", [] {
             block b = pattern_block();
             kresize(250, 150, 380, 260, b, 1);
             kskew(280, 20, b, 30);
             kfreeblock(b);
         }, true},
        {"kwarp", [] {
             block b = pattern_block();
             // The last column drawn is 349, hence 350 entries. Tops vary from 150 to 158 and
             // bottoms from 224 to 230, so the columns cross row 199 with uneven heights.
             int16_t tops[350], bottoms[350];  // indexed by the destination column
             for (int i = 0; i < 350; ++i) tops[i] = static_cast<int16_t>(150 + i % 9), bottoms[i] = static_cast<int16_t>(230 - i % 7);
             kwarp(270, 349, tops, bottoms, b, 0);
             kfreeblock(b);
         }, true},
        {"kvertres", [] {
             block b = pattern_block();
             kvertres(300, 100, 190, b);
             kfreeblock(b);
         }, false},  // cut to the surface, not to the clip window
        {"kwipe", [] {
             // The source follows the current surface, so it is 320 x 200 in the first run and 640
             // x 480 in the second, while the wiped area reaches past the window in both.
             block b = kallocblock(static_cast<int16_t>(surface_width), static_cast<int16_t>(surface_height));
             std::memset(b + 4, 77, static_cast<size_t>(surface_width) * surface_height);
             kwipe(0, 0, 400, 300, b);
             kfreeblock(b);
         }, true},
    };
}

TEST(LargerScreens, EveryDrawingCallOn640x480AgreesWith320x200InsideTheClipWindow) {
    kel_test::use_offscreen_display();
    // The mode in force is kept so that the end of the test can put it back.
    kelp_mode saved{};
    ASSERT_EQ(kelp_get_mode(&saved), 0);
    const kelp_mode big = kelp_graphics_mode_of(640, 480);
    ASSERT_EQ(kelp_set_mode(&big), 0) << kelp_error();
    // The loops below index the screen with a fixed 640 and 480, so the test stops here if the
    // mode has another size.
    ASSERT_EQ(kelp_screen_width(), 640);
    ASSERT_EQ(kelp_screen_height(), 480);
    uint8_t *screen = kelp_screen();
    std::vector<uint8_t> small(kSmallW * kSmallH);
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        kelos2init(kSmallW, kSmallH, small.data());
        kcls(0);
        c.draw();
        kelos2init(640, 480, screen);
        // Clear before the window is narrowed: the outside check takes any non-zero pixel for a
        // stray one, so nothing of the previous case may remain there.
        kcls(0);
        kclip(0, 0, kSmallW - 1, kSmallH - 1);
        c.draw();
        // first keeps the position of the first difference as y * 320 + x, set only while wrong is
        // still 0. A value of 3210 is reported as (10, 10).
        int wrong = 0, first = -1;
        for (int y = 0; y < kSmallH; ++y)
            for (int x = 0; x < kSmallW; ++x)
                if (screen[y * 640 + x] != small[y * kSmallW + x] && wrong++ == 0) first = y * kSmallW + x;
        EXPECT_EQ(wrong, 0) << "first at (" << first % kSmallW << ", " << first / kSmallW << ")";
        if (c.stays_inside) {
            int outside = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) outside += (x >= kSmallW || y >= kSmallH) && screen[y * 640 + x] != 0;
            EXPECT_EQ(outside, 0) << "pixels drawn outside the clip window";
        }
    }
    // Several cases set up this working memory again without releasing it, so it is given back
    // once here.
    kdeinitpoly();
    kdeinit_triangle_renderer();
    EXPECT_EQ(kelp_set_mode(&saved), 0);
}

}  // namespace
