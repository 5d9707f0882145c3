// Circles and ellipses: kcircle, kfill_circle, kellipse, kfill_ellipse.
#include <functional>

#include "draw_support.h"

using namespace draw_test;

namespace {

class CircleTest : public kel_test::ScreenTest {};

// One shape with its expected picture. The picture covers 2 * half_w + 1 columns and 2 * half_h +
// 1 rows around the centre, one character per pixel, with # for a drawn one.
struct ShapeCase {
    const char *name;
    std::function<void(int16_t, int16_t)> draw;  // at a centre
    int half_w, half_h;                         // compared area around the centre
    std::string expected;
};

TEST_F(CircleTest, ShapesArePixelExact) {
    // The odd small shapes follow from the circle walk, which starts at x = 0, y = r and ends with
    // a visit to (y, y). For radius 1 the walk visits (0, 1) and then (0, 0), so the hollow circle
    // gets its centre. The filled one draws spans from cx - h to cx + h - 1: h = 1 on the centre
    // row gives two pixels, and h = 0 gives none.
    const ShapeCase cases[] = {
        {"circle of radius 0 is its centre", [](int16_t x, int16_t y) { kcircle(x, y, 0); }, 1, 1,
         rows({"...", ".#.", "..."})},
        {"filled circle of radius 0 is nothing", [](int16_t x, int16_t y) { kfill_circle(x, y, 0); }, 1, 1,
         rows({"...", "...", "..."})},
        {"circle of radius 1 has its centre from the last visit", [](int16_t x, int16_t y) { kcircle(x, y, 1); },
         2, 2, rows({".....", "..#..", ".###.", "..#..", "....."})},
        {"filled circle of radius 1 is two pixels", [](int16_t x, int16_t y) { kfill_circle(x, y, 1); }, 2, 2,
         rows({".....", ".....", ".##..", ".....", "....."})},
        {"circle of radius 2", [](int16_t x, int16_t y) { kcircle(x, y, 2); }, 2, 2,
         rows({".###.", "##.##", "#...#", "##.##", ".###."})},
        {"filled circle of radius 3 leaves column cx + 3", [](int16_t x, int16_t y) { kfill_circle(x, y, 3); }, 3,
         3, rows({"..##...", ".####..", "######.", "######.", "######.", ".####..", "..##..."})},
        {"circle of radius 3", [](int16_t x, int16_t y) { kcircle(x, y, 3); }, 3, 3,
         rows({"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."})},
        {"circle of radius 5", [](int16_t x, int16_t y) { kcircle(x, y, 5); }, 5, 5,
         rows({"...#####...", "..#.....#..", ".##.....##.", "#.........#", "#.........#", "#.........#",
               "#.........#", "#.........#", ".##.....##.", "..#.....#..", "...#####..."})},
        {"negative radius draws nothing", [](int16_t x, int16_t y) { kcircle(x, y, -3), kfill_circle(x, y, -3); },
         1, 1, rows({"...", "...", "..."})},
        {"ellipse 2 x 2 leaves the diagonal neighbours", [](int16_t x, int16_t y) { kellipse(x, y, 2, 2); }, 2, 2,
         rows({".###.", "#...#", "#...#", "#...#", ".###."})},
        {"ellipse 3 x 2", [](int16_t x, int16_t y) { kellipse(x, y, 3, 2); }, 3, 2,
         rows({".#####.", "#.....#", "#.....#", "#.....#", ".#####."})},
        {"filled ellipse 3 x 2", [](int16_t x, int16_t y) { kfill_ellipse(x, y, 3, 2); }, 3, 2,
         rows({".#####.", "#######", "#######", "#######", ".#####."})},
        {"ellipse 6 x 3", [](int16_t x, int16_t y) { kellipse(x, y, 6, 3); }, 6, 3,
         rows({"...#######...", ".##.......##.", "#...........#", "#...........#", "#...........#",
               ".##.......##.", "...#######..."})},
        {"filled ellipse 6 x 3", [](int16_t x, int16_t y) { kfill_ellipse(x, y, 6, 3); }, 6, 3,
         rows({"...#######...", ".###########.", "#############", "#############", "#############",
               ".###########.", "...#######..."})},
        {"flat ellipse is its ends and centre", [](int16_t x, int16_t y) { kellipse(x, y, 3, 0); }, 3, 1,
         rows({".......", "#..#..#", "......."})},
        {"flat filled ellipse is its centre", [](int16_t x, int16_t y) { kfill_ellipse(x, y, 3, 0); }, 3, 1,
         rows({".......", "...#...", "......."})},
        {"thin ellipse is a column", [](int16_t x, int16_t y) { kellipse(x, y, 0, 3); }, 1, 3,
         rows({".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#."})},
        {"thin filled ellipse is a column", [](int16_t x, int16_t y) { kfill_ellipse(x, y, 0, 3); }, 1, 3,
         rows({".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#."})},
    };
    const int16_t cx = 100, cy = 50;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(screen.begin(), screen.end(), 0);
        ksetcolor(15);
        c.draw(cx, cy);
        // The first check compares the area around the centre, the second counts over the whole
        // screen, so a stray pixel outside the compared area fails too.
        EXPECT_EQ(picture(screen, cx - c.half_w, cy - c.half_h, cx + c.half_w, cy + c.half_h), c.expected);
        EXPECT_EQ(std::count(screen.begin(), screen.end(), 15),
                  std::count(c.expected.begin(), c.expected.end(), '#'));
    }
}

// Every clipped shape is the shape drawn without a clip window, less the
// pixels outside the window: for random shapes, windows and colours.
TEST_F(CircleTest, ClippedShapesAreTheWholeShapeLessThePixelsOutside) {
    using Draw = void (*)(int16_t, int16_t, int16_t, int16_t);
    // All shapes share one signature so that one loop can drive them: a and b are radii or half
    // sizes, and the circles ignore b. kbar gets its corners in reverse order.
    const struct {
        const char *name;
        Draw draw;
    } shapes[] = {
        {"kcircle", [](int16_t x, int16_t y, int16_t a, int16_t) { kcircle(x, y, a); }},
        {"kfill_circle", [](int16_t x, int16_t y, int16_t a, int16_t) { kfill_circle(x, y, a); }},
        {"kellipse", [](int16_t x, int16_t y, int16_t a, int16_t b) { kellipse(x, y, a, b); }},
        {"kfill_ellipse", [](int16_t x, int16_t y, int16_t a, int16_t b) { kfill_ellipse(x, y, a, b); }},
        {"krectangle", [](int16_t x, int16_t y, int16_t a, int16_t b) { krectangle(x - a, y - b, x + a, y + b); }},
        {"kbar", [](int16_t x, int16_t y, int16_t a, int16_t b) { kbar(x + a, y + b, x - a, y - b); }},
        {"kline", [](int16_t x, int16_t y, int16_t a, int16_t b) { kline(x - a, y + b, x + a, y - b); }},
    };
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> radius(0, 90);
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.name);
        for (int i = 0; i < 300; ++i) {
            const int a = radius(rng), b = radius(rng);
            // Keeps x - a and x + a at least one pixel inside the screen's sides.
            std::uniform_int_distribution<int> px(a + 1, W - 2 - a), py(std::min(b + 1, H / 2), std::max(H - 2 - b, H / 2));
            const int x = px(rng), y = b + 1 <= H - 2 - b ? py(rng) : H / 2;
            // The unclipped drawing is the reference, so the shape has to fit the screen from top
            // to bottom as well.
            if (y - b < 0 || y + b >= H) continue;
            // The background uses colours 0 to 3 and the pen 200, so each drawn pixel differs from
            // what was there.
            for (auto &p : screen) p = static_cast<uint8_t>(rng() % 4);
            const std::vector<uint8_t> before = screen;
            ksetcolor(200);
            kclip(0, 0, W - 1, H - 1);
            shape.draw(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(a),
                       static_cast<int16_t>(b));
            const std::vector<uint8_t> whole = screen;
            // The clipped drawing has to start from the same background as the whole one, or the
            // two could not be compared.
            screen = before;
            const Window w = random_window(rng);
            kclip(static_cast<int16_t>(w.l), static_cast<int16_t>(w.t), static_cast<int16_t>(w.r),
                  static_cast<int16_t>(w.b));
            shape.draw(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(a),
                       static_cast<int16_t>(b));
            // Expected is the whole shape inside the window and the old background outside it.
            ASSERT_TRUE(same_screen(masked(before, whole, w), screen))
                << "centre " << x << "," << y << " radii " << a << "," << b << " clip " << w.l << "," << w.t << ","
                << w.r << "," << w.b;
        }
    }
}

// A block as the surface has its width as the row stride: every primitive
// drawn on a narrow block gives the pixels it gives in the screen's top left
// corner of the block's size, clipped to that corner.
TEST_F(CircleTest, ShapesOnABlockAreTheShapesOnTheScreenCorner) {
    // A width far from the screen's 320 makes a wrong row stride visible: a pixel one row down
    // must be 37 bytes further on the block.
    const int bw = 37, bh = 23;
    kel_test::BlockPtr b(kallocblock(bw, bh));
    ASSERT_NE(b.b, nullptr);
    std::mt19937 rng(32);
    // px and py reach ten pixels beyond the block on each side to exercise clipping, while pin_x
    // and pin_y stay on it. The pinned points go to kfline, kstyleline, kregionfill and the row of
    // khline.
    std::uniform_int_distribution<int> px(-10, bw + 10), py(-10, bh + 10), pin_x(0, bw - 1), pin_y(0, bh - 1),
        radius(0, 25);
    for (int i = 0; i < 400; ++i) {
        const int16_t x1 = static_cast<int16_t>(px(rng)), y1 = static_cast<int16_t>(py(rng));
        const int16_t x2 = static_cast<int16_t>(px(rng)), y2 = static_cast<int16_t>(py(rng));
        const int16_t ix1 = static_cast<int16_t>(pin_x(rng)), iy1 = static_cast<int16_t>(pin_y(rng));
        const int16_t ix2 = static_cast<int16_t>(pin_x(rng)), iy2 = static_cast<int16_t>(pin_y(rng));
        const int16_t ra = static_cast<int16_t>(radius(rng)), rb = static_cast<int16_t>(radius(rng));
        const uint16_t style = static_cast<uint16_t>(rng());
        // Called twice per round, once for each surface, so it must not draw random numbers
        // itself: both calls have to see the same coordinates, style and colour.
        auto draw = [&] {
            // The colour repeats every 3 rounds and the shape every 13, so over 39 rounds each
            // shape meets each colour. The background holds 0 to 2, so a pen may match pixels
            // already there, which matters for the region fill.
            ksetcolor(static_cast<uint8_t>(1 + i % 3));
            switch (i % 13) {
            case 0: kline(x1, y1, x2, y2); break;
            case 1: kfline(ix1, iy1, ix2, iy2); break;
            case 2: kstyleline(ix1, iy1, ix2, iy2, style); break;
            case 3: khline(x1, x2, iy1); break;
            case 4: krectangle(x1, y1, x2, y2); break;
            case 5: kbar(x1, y1, x2, y2); break;
            case 6: kbutt(x1, y1, x2, y2); break;
            case 7: kxorbox(x1, y1, x2, y2, static_cast<int16_t>(style)); break;
            case 8: kcircle(x1, y1, ra); break;
            case 9: kfill_circle(x1, y1, ra); break;
            case 10: kellipse(x1, y1, ra, rb); break;
            case 11: kfill_ellipse(x1, y1, ra, rb); break;
            default: kregionfill(ix1, iy1); break;
            }
        };
        std::vector<uint8_t> picture_pixels(static_cast<size_t>(bw * bh));
        for (auto &p : picture_pixels) p = static_cast<uint8_t>(rng() % 3);
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
                // The same random picture goes onto both surfaces, because kregionfill and kxorbox
                // depend on what is already there.
                at(x, y) = picture_pixels[static_cast<size_t>(y * bw + x)];
                b.at(x, y) = picture_pixels[static_cast<size_t>(y * bw + x)];
            }
        // The screen is larger than the block, so it needs this window to cut at the same edges.
        // The block needs none: ksetscreen sets the window to its full size.
        kclip(0, 0, bw - 1, bh - 1);
        draw();
        ksetscreen(b);
        draw();
        // Without this the next round's first drawing would land on the block instead of the
        // screen.
        knormscreen();
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) ASSERT_EQ(b.at(x, y), at(x, y)) << "shape " << i % 13 << " at " << x << "," << y;
        // The sizes lie directly before the pixels, so a write ahead of the first row would damage
        // them.
        EXPECT_EQ(kgetblockwidth(b), bw);
        EXPECT_EQ(kgetblockheight(b), bh);
    }
}

TEST_F(CircleTest, ShapesCentredOnACornerOfTheWindowDrawOnlyTheQuarterInside) {
    // The window's top left corner is the centre of every shape below, so three quarters of each
    // are cut away.
    kclip(100, 50, 319, 199);
    ksetcolor(15);
    kfill_circle(100, 50, 20);
    kfill_ellipse(100, 50, 15, 40);
    kcircle(100, 50, 25);
    kellipse(100, 50, 10, 30);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x < 100 || y < 50) {
                ASSERT_EQ(at(x, y), 0) << x << "," << y;
            }
    EXPECT_EQ(at(100, 50), 15);
    // The centre row's span has h = 20 and runs from 80 to 100 + 20 - 1 = 119. The ellipses reach
    // only 115 and 110 on this row, so they can't hide a mistake at 120.
    EXPECT_EQ(at(119, 50), 15);  // the filled circle's right end on its centre row
    EXPECT_EQ(at(120, 50), 0);   // ...which stops one short of the radius
    EXPECT_EQ(at(125, 50), 15);  // the hollow circle
    EXPECT_EQ(at(100, 80), 15);  // the tall ellipse's bottom
    EXPECT_EQ(at(100, 90), 15);  // the filled ellipse's bottom
}

TEST_F(CircleTest, LargeShapesStayInsideTheWindow) {
    kclip(10, 10, 300, 190);
    ksetcolor(15);
    for (int16_t r : {1000, 8000}) {
        kcircle(160, 100, r);
        kfill_circle(160, 100, r);
    }
    kellipse(160, 100, 30000, 30000);
    kfill_ellipse(160, 100, 30000, 30000);
    // Centre plus radius is 64767 here and 32960 for the circle below, both beyond the 16-bit
    // range of the arguments. If the sums wrapped, spans could turn up at wrong places.
    kfill_ellipse(32000, -32000, 32767, 32767);
    kfill_circle(32760, 100, 200);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x < 10 || x > 300 || y < 10 || y > 190) {
                ASSERT_EQ(at(x, y), 0) << x << "," << y;
            }
    EXPECT_EQ(at(160, 100), 15);
}

}  // namespace

namespace {

// The filled circle by the walk's own words: every visit draws its four
// spans of 2h pixels, cut to the window, rows outside it skipped.
std::vector<uint8_t> reference_fill_circle(std::vector<uint8_t> pic, int cx, int cy, int r, Window w, uint8_t color) {
    // A span covers cx - h to cx + h - 1, one pixel short on the right, and h = 0 draws nothing.
    // Cutting both ends to the window leaves an empty loop when the span misses it.
    auto span = [&](int h, int y) {
        if (h <= 0 || y < w.t || y > w.b) return;
        for (int x = std::max(cx - h, w.l); x <= std::min(cx + h - 1, w.r); ++x) pic[static_cast<size_t>(y) * W + x] = color;
    };
    // One step of the walk serves all octants by symmetry: half width x on the rows y away from
    // the centre, and half width y on the rows x away.
    auto visit = [&](int x, int y) { span(x, cy + y), span(x, cy - y), span(y, cy + x), span(y, cy - x); };
    // d decides whether y shrinks along with the step in x. For r = 3 it starts at -3: visit (0,
    // 3), d becomes 3; visit (1, 3), d becomes 5 and y drops to 2; the loop ends at x = 2.
    // Together with the closing visit (2, 2) the rows are 2, 4, 6, 6, 6, 4 and 2 pixels wide.
    int x = 0, y = r, d = 3 - 2 * r;
    while (x < y) {
        visit(x, y);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
    // Uses y for both, since x may already have passed it: r = 2 leaves the loop with x = 2 and y
    // = 1, and the last visit is (1, 1). A negative radius never enters the loop and draws
    // nothing.
    if (y >= 0) visit(y, y);
    return pic;
}

TEST_F(CircleTest, FilledCirclesAreTheWalksSpansForEveryRadiusAndWindow) {
    std::mt19937 rng(9);
    std::vector<int> radii;
    for (int r = 0; r <= 140; ++r) radii.push_back(r);
    for (int r = 1015; r <= 1030; ++r) radii.push_back(r);  // both sides of the row table's end
    for (int r : radii) {
        // About one round in four uses the whole screen, the others a random window.
        const Window w = rng() % 4 == 0 ? Window{0, 0, W - 1, H - 1} : random_window(rng);
        kclip(static_cast<int16_t>(w.l), static_cast<int16_t>(w.t), static_cast<int16_t>(w.r), static_cast<int16_t>(w.b));
        // Centres lie up to 100 pixels outside the screen, so circles may be partly or wholly off
        // it.
        const int cx = static_cast<int>(rng() % (W + 200)) - 100, cy = static_cast<int>(rng() % (H + 200)) - 100;
        // The screen is not cleared between rounds; each circle is drawn over the earlier ones,
        // and the reference starts from this copy.
        const std::vector<uint8_t> before = screen;
        const uint8_t color = static_cast<uint8_t>(1 + rng() % 255);
        ksetcolor(color);
        kfill_circle(static_cast<int16_t>(cx), static_cast<int16_t>(cy), static_cast<int16_t>(r));
        // The reference takes the window that kclip actually stored, not the one asked for, so
        // this test does not depend on how kclip adjusts it.
        ASSERT_TRUE(same_screen(reference_fill_circle(before, cx, cy, r, current_clip(), color), screen))
            << "radius " << r << " at " << cx << ", " << cy;
    }
}

}  // namespace
