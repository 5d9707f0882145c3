// Lines and curves: kline, khline, kfline, kstyleline, ksline, kbezier.
#include <cmath>
#include <functional>

#include "draw_support.h"

using namespace draw_test;

namespace {

// Compares the pixels written by the line calls with small text pictures, with the closed form in
// reference_line, or with one another, and checks the points that kbezier computes. The line tests
// set the clip window and colour, draw, and then examine the whole screen so that stray pixels are
// found too. ksline is checked through the table it fills, and the screen has to stay untouched.
// The Bezier tests need no screen and go through curve_of, which marks the output beforehand to
// show what was written.
class LineTest : public kel_test::ScreenTest {};

// One drawing call with its clip window and the text it must produce. The test sets colour 15
// before calling draw, so the line appears as '#', and pixels outside area have to remain 0.
struct PictureCase {
    const char *name;
    Window clip;
    std::function<void()> draw;
    Window area;           // the part of the screen compared
    std::string expected;  // as draw_test::picture prints it
};

TEST_F(LineTest, DrawsThePixelsOfTheWalkExactly) {
    const Window all{0, 0, 319, 199};
    // The first two cases show that direction matters. From (0, 0) to (10, 1) the row offset is
    // floor(k / 10), so pixels 0 to 9 stay on row 0 and only pixel 10 reaches row 1. Walked from
    // the other end, the first ten pixels stay on row 1 instead, and only column 0 is on row 0.
    const PictureCase cases[] = {
        {"shallow line leaves its row only at a whole step", all, [] { kline(0, 0, 10, 1); }, {0, 0, 10, 1},
         rows({"##########.", "..........#"})},
        {"the same line walked backwards is other pixels", all, [] { kline(10, 1, 0, 0); }, {0, 0, 10, 1},
         rows({"#..........", ".##########"})},
        {"steep line", all, [] { kline(0, 0, 1, 10); }, {0, 0, 1, 10},
         rows({"#.", "#.", "#.", "#.", "#.", "#.", "#.", "#.", "#.", "#.", ".#"})},
        {"45 degrees", all, [] { kline(1, 4, 4, 1); }, {0, 0, 5, 5},
         rows({"......", "....#.", "...#..", "..#...", ".#....", "......"})},
        {"a point", all, [] { kline(5, 5, 5, 5); }, {4, 4, 6, 6}, rows({"...", ".#.", "..."})},
        {"a point outside the clip window", {0, 0, 4, 199}, [] { kline(5, 5, 5, 5); }, {4, 4, 6, 6},
         rows({"...", "...", "..."})},
        {"sloped line from outside starts at the window", all, [] { kline(-10, -10, 3, 3); }, {0, 0, 4, 4},
         rows({"#....", ".#...", "..#..", "...#.", "....."})},
        {"vertical line cut to the window", {0, 2, 319, 4}, [] { kline(1, 7, 1, 0); }, {0, 0, 2, 6},
         rows({"...", "...", ".#.", ".#.", ".#.", "...", "..."})},
        {"horizontal line cut to the window", {2, 0, 5, 199}, [] { kline(8, 1, 0, 1); }, {0, 0, 8, 2},
         rows({".........", "..####...", "........."})},
        {"kfline's straight cases clip like kline's", {2, 0, 5, 199}, [] { kfline(8, 1, 0, 1); }, {0, 0, 8, 2},
         rows({".........", "..####...", "........."})},
        {"kfline draws a horizontal line off the clip rows whole", {0, 5, 319, 199}, [] { kfline(1, 1, 4, 1); },
         {0, 0, 5, 2}, rows({"......", ".####.", "......"})},
        {"kfline draws a sloped line across the clip window whole", {3, 3, 3, 3}, [] { kfline(0, 0, 5, 2); },
         {0, 0, 5, 2}, rows({"###...", "...##.", ".....#"})},
        {"khline fills between the columns in either order", all, [] { khline(6, 1, 1); }, {0, 0, 7, 2},
         rows({"........", ".######.", "........"})},
        {"khline cuts to the clip columns but not the rows", {0, 5, 3, 199}, [] { khline(6, 1, 1); },
         {0, 0, 7, 2}, rows({"........", ".###....", "........"})},
        {"style 0x00FF: eight on, eight off", all, [] { kstyleline(0, 0, 31, 0, 0x00FF); }, {0, 0, 31, 0},
         rows({"########........########........"})},
        {"style counts along a vertical line and ignores the clip window", {9, 9, 9, 9},
         [] { kstyleline(0, 0, 0, 5, 0x0015); }, {0, 0, 0, 5}, rows({"#", ".", "#", ".", "#", "."})},
        {"style 0 draws nothing", all, [] { kstyleline(0, 0, 7, 3, 0); }, {0, 0, 7, 3},
         rows({"........", "........", "........", "........"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(screen.begin(), screen.end(), 0);
        // Several cases narrow the window, so it is set afresh for each one.
        kclip(static_cast<int16_t>(c.clip.l), static_cast<int16_t>(c.clip.t), static_cast<int16_t>(c.clip.r),
              static_cast<int16_t>(c.clip.b));
        ksetcolor(15);
        c.draw();
        EXPECT_EQ(picture(screen, c.area.l, c.area.t, c.area.r, c.area.b), c.expected);
        // Nothing outside the compared area.
        std::vector<uint8_t> outside = screen;
        // Blanking the compared area in a copy leaves only stray pixels, so a correct drawing
        // gives a copy that is entirely 0.
        for (int y = c.area.t; y <= c.area.b; ++y)
            for (int x = c.area.l; x <= c.area.r; ++x) outside[static_cast<size_t>(y) * W + x] = 0;
        EXPECT_EQ(std::count(outside.begin(), outside.end(), 0), W * H);
    }
}

TEST_F(LineTest, StraightLinesAcrossTheWholeScreenAndOffIt) {
    ksetcolor(9);
    // Both ends lie off the screen, and exactly the 320 columns between them have to be drawn.
    kline(-50, 10, 400, 10);
    for (int x = 0; x < W; ++x) ASSERT_EQ(at(x, 10), 9) << x;
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 9), W);
    // These lines lie wholly below the screen or one column to its left. The colour is unchanged,
    // so the count would grow if a coordinate wrapped round onto another free pixel.
    kline(10, 300, 10, 400);
    kline(-5, 300, 400, 300);
    kline(-1, -20, -1, 400);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 9), W);
}

// A clipped sloped line is the whole walk less the pixels outside the clip
// window, for any line and window.
TEST_F(LineTest, ClippedLineIsTheWholeWalkLessThePixelsOutside) {
    std::mt19937 rng(11);
    // The near ranges give lines that often cross the window. The far range keeps both differences
    // within 16000, below the 16384 pixels up to which the walk is supported.
    std::uniform_int_distribution<int> near_x(-400, 720), near_y(-300, 500), far(-8000, 8000);
    for (int i = 0; i < 3000; ++i) {
        const bool far_line = i % 10 == 0;
        int x1 = far_line ? far(rng) : near_x(rng), y1 = far_line ? far(rng) : near_y(rng);
        int x2 = far_line ? far(rng) : near_x(rng), y2 = far_line ? far(rng) : near_y(rng);
        // Equal steps on both axes test the tie between them. Even for far lines y2 is at most
        // 8000 + 16000 = 24000, which still fits the 16-bit arguments.
        if (i % 7 == 0) y2 = y1 + (x2 - x1);  // 45 degrees
        // Only sloped lines are compared here, and a single point would make reference_line divide
        // by zero.
        if (x1 == x2 || y1 == y2) continue;
        const Window w = random_window(rng);
        kclip(static_cast<int16_t>(w.l), static_cast<int16_t>(w.t), static_cast<int16_t>(w.r),
              static_cast<int16_t>(w.b));
        // The screen is not cleared between lines, so expected starts from what earlier lines
        // left. The colour changes with each i, which makes a stray write visible on top of older
        // lines as well.
        std::vector<uint8_t> expected = screen;
        const uint8_t color = static_cast<uint8_t>(1 + i % 250);
        // The reference walks from the true first end point and drops pixels afterwards. A clipped
        // line must therefore enter the window with the same minor-axis remainder as the whole
        // walk, not start a new slope at the edge.
        for (auto [x, y] : reference_line(x1, y1, x2, y2))
            if (w.contains(x, y)) expected[static_cast<size_t>(y) * W + x] = color;
        ksetcolor(color);
        kline(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
              static_cast<int16_t>(y2));
        ASSERT_TRUE(same_screen(expected, screen)) << "line (" << x1 << ", " << y1 << ")-(" << x2 << ", " << y2
                                                   << ") clip " << w.l << "," << w.t << "," << w.r << "," << w.b;
    }
}

// Lines longer than 16384 pixels along their major axis are outside what
// the walk supports: its 16-bit accumulator wraps. They still draw only the
// walk's pixels inside the clip window, and arguments whose difference
// leaves the 16-bit range wrap like the toolkit's other 16-bit arithmetic.
TEST_F(LineTest, LinesPastTheSupportedLengthStayInsideTheWindow) {
    struct Case {
        int x1, y1, x2, y2;
    };
    // The first case is 20300 pixels long and moves down one row every 2030. On reaching column 1
    // it has taken 20001 steps and 9 row steps, so it shows on row 59 up to column 299 and reaches
    // row 60 only at its last pixel, column 300.
    const Case cases[] = {{-20000, 50, 300, 60}, {310, -30000, 5, 190}, {-32768, -32768, 32767, 32767},
                          {-32768, 100, 32767, 0}, {-16500, 199, 319, -200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        std::fill(screen.begin(), screen.end(), 0);
        kclip(1, 1, W - 2, H - 2);
        // The walk as the toolkit's 16-bit arithmetic defines it.
        std::vector<uint8_t> expected = screen;
        // The differences wrap to 16 bits before anything else is derived from them. From -32768
        // to 32767 the difference is 65535, which becomes -1, so the third case is a walk of two
        // pixels heading away from the screen.
        const int16_t dx = static_cast<int16_t>(c.x2 - c.x1), dy = static_cast<int16_t>(c.y2 - c.y1);
        const int ax = std::abs(int{dx}), ay = std::abs(int{dy}), sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
        // A tie counts as y-major here but as x-major in reference_line. The pixels are the same,
        // because at 45 degrees both coordinates advance at each step.
        const bool x_major = ax > ay;
        const int n = x_major ? ax : ay, m = x_major ? ay : ax;
        int x = c.x1, y = c.y1;
        int16_t acc = 0;
        for (int k = 0; k <= n; ++k) {
            // The bounds repeat the window given to kclip above, and the two have to be changed
            // together.
            if (x >= 1 && x <= W - 2 && y >= 1 && y <= H - 2) expected[static_cast<size_t>(y) * W + x] = 3;
            acc = static_cast<int16_t>(acc + m);
            (x_major ? x : y) += x_major ? sx : sy;
            // The accumulator gains m per pixel and gives back n at each minor step, so after k
            // pixels the walk has made floor(k * m / n) minor steps, as in the closed form. The
            // pixel is written before the update, which keeps the start point in the walk.
            if (acc >= n) {
                acc = static_cast<int16_t>(acc - n);
                (x_major ? y : x) += x_major ? sy : sx;
            }
        }
        ksetcolor(3);
        kline(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1), static_cast<int16_t>(c.x2),
              static_cast<int16_t>(c.y2));
        EXPECT_TRUE(same_screen(expected, screen));
    }
}

TEST_F(LineTest, FastLineAndPatternedLineMatchTheClippedLineInsideTheSurface) {
    std::mt19937 rng(12);
    // Both end points stay on the surface because kfline does not clip sloped lines, so the calls
    // can only be expected to agree there.
    std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1);
    std::vector<uint8_t> by_kline(screen.size());
    for (int i = 0; i < 2000; ++i) {
        int x1 = px(rng), y1 = py(rng), x2 = px(rng), y2 = py(rng);
        // Two lines in five are forced to be horizontal or vertical, cases that random end points
        // would rarely give.
        if (i % 5 == 0) y2 = y1;
        if (i % 5 == 1) x2 = x1;
        ksetcolor(static_cast<uint8_t>(1 + i % 200));
        kline(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2));
        by_kline = screen;
        // kline's colours run from 1 to 200 and kfline's from 201 to 250. The ranges never meet,
        // so a pixel's colour tells which call wrote it last.
        ksetcolor(static_cast<uint8_t>(201 + i % 50));
        kfline(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2));
        // Every pixel kline wrote, and no other, now has kfline's colour.
        for (size_t p = 0; p < screen.size(); ++p) {
            const bool by_line = by_kline[p] == 1 + i % 200;
            // Comparing two conditions catches both errors: a pixel of kline that kfline missed,
            // and one that kfline added.
            ASSERT_EQ(screen[p] == 201 + i % 50, by_line) << "line " << i << " pixel " << p;
        }
        // Drawing again in kline's colour with all 16 style bits set has to bring back the screen
        // saved after kline. A pixel left out would still show kfline's colour, and an extra one
        // would not be 0.
        ksetcolor(static_cast<uint8_t>(1 + i % 200));
        kstyleline(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                   static_cast<int16_t>(y2), 0xFFFF);
        ASSERT_TRUE(same_screen(by_kline, screen)) << "line " << i;
        std::fill(screen.begin(), screen.end(), 0);
    }
}

TEST_F(LineTest, PatternRestartsAtEachLineAndRepeatsEverySixteenPixels) {
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1);
    for (int i = 0; i < 500; ++i) {
        const int x1 = px(rng), y1 = py(rng), x2 = px(rng), y2 = py(rng);
        const uint16_t style = static_cast<uint16_t>(rng());
        std::fill(screen.begin(), screen.end(), 0);
        std::vector<uint8_t> expected = screen;
        // The order of this list matters, since the index k selects the style bit. Swapping the
        // end points would start the pattern at the other end.
        auto pixels = reference_line(x1, y1, x2, y2);
        // Bit k % 16 decides pixel k, lowest bit first. With style 0x00FF, pixels 0 to 7 are
        // drawn, 8 to 15 are skipped and 16 to 23 are drawn again.
        for (size_t k = 0; k < pixels.size(); ++k)
            if ((style >> (k % 16)) & 1) expected[static_cast<size_t>(pixels[k].second) * W + pixels[k].first] = 5;
        ksetcolor(5);
        kstyleline(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                   static_cast<int16_t>(y2), style);
        ASSERT_TRUE(same_screen(expected, screen)) << i;
    }
}

TEST_F(LineTest, TracerKeepsTheLastRowOfEachColumnInWalkingOrder) {
    struct Case {
        const char *name;
        int x1, y1, x2, y2;
        Window clip;
        std::vector<int16_t> expected;  // entries 0..7, -1 for untouched
    };
    const Window all{0, 0, 319, 199};
    // From (0, 0) to (3, 6) the walk visits two rows in each of columns 0 to 2, and the later row
    // overwrites the earlier one: column 0 sees rows 0 and 1 and keeps 1. Walked upwards, column 0
    // sees only row 0, and column 1 sees rows 2 and 1 and keeps 1. The vertical case keeps 3, the
    // last row inside its window on the way up.
    const Case cases[] = {
        {"steep line down", 0, 0, 3, 6, all, {1, 3, 5, 6, -1, -1, -1, -1}},
        {"the same line walked up", 3, 6, 0, 0, all, {0, 1, 3, 5, -1, -1, -1, -1}},
        {"shallow line", 0, 0, 7, 2, all, {0, 0, 0, 0, 1, 1, 1, 2}},
        {"vertical line walks through the window", 2, 9, 2, 0, {0, 3, 319, 5}, {-1, -1, 3, -1, -1, -1, -1, -1}},
        {"only the columns inside the window", 0, 0, 7, 7, {2, 0, 4, 199}, {-1, -1, 2, 3, 4, -1, -1, -1}},
        {"a line outside the window leaves the table", 0, 0, 7, 7, {0, 100, 319, 199},
         {-1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kclip(static_cast<int16_t>(c.clip.l), static_cast<int16_t>(c.clip.t), static_cast<int16_t>(c.clip.r),
              static_cast<int16_t>(c.clip.b));
        // The table has one entry per screen column. Since the windows used here hold no negative
        // rows, -1 can only mean that the entry was not written.
        std::vector<int16_t> table(W, -1);
        ksline(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1), static_cast<int16_t>(c.x2),
               static_cast<int16_t>(c.y2), table.data());
        EXPECT_EQ(std::vector<int16_t>(table.begin(), table.begin() + 8), c.expected);
        // No case reaches past column 7, so the rest of the table has to keep its marker.
        EXPECT_EQ(std::count(table.begin() + 8, table.end(), -1), W - 8);
        // ksline reports rows through the table and must not draw.
        EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), W * H);
    }
}

// Runs kbezier into an array filled with a marker point, so that untouched entries and fields can
// be recognised. The array has at least one entry even when steps is zero or negative, which gives
// the caller something to inspect, while kbezier still receives steps unchanged.
std::vector<poly_point> curve_of(std::vector<poly_point> control, int steps) {
    std::vector<poly_point> curve(static_cast<size_t>(std::max(steps, 1)), poly_point{-7, -7, 11, 12});
    kbezier(control.data(), static_cast<int16_t>(control.size()), curve.data(), static_cast<int16_t>(steps));
    return curve;
}

TEST(Bezier, StepsRunFromTheFirstToTheLastControlPointAndTruncate) {
    // Three steps put t at 0, 0.5 and 1, so both ends of the control polygon are included.
    auto line = curve_of({{0, 0, 0, 0}, {10, 0, 0, 0}}, 3);
    EXPECT_EQ(line[0].x, 0);
    EXPECT_EQ(line[1].x, 5);
    EXPECT_EQ(line[2].x, 10);
    // Coordinates are truncated, not rounded, so a tiny error in t costs a whole unit at the far
    // end. Code that uses the curve cannot count on its last point being the last control point.
    auto longer = curve_of({{0, 0, 0, 0}, {100, 0, 0, 0}}, 50);
    EXPECT_EQ(longer[0].x, 0);
    EXPECT_EQ(longer[49].x, 99);  // t computes to just under 1
    for (const auto &p : longer) {
        EXPECT_EQ(p.y, 0);
        EXPECT_EQ(p.u, 11);  // u and v are left alone
        EXPECT_EQ(p.v, 12);
    }
    auto negative = curve_of({{0, 0, 0, 0}, {-10, -4, 0, 0}}, 4);
    EXPECT_EQ(negative[1].x, -3);  // -3.33 truncates toward zero
    EXPECT_EQ(negative[1].y, -1);  // -1.33
}

TEST(Bezier, CubicFollowsTheBernsteinSumOnBothSidesOfTheMiddle) {
    const std::vector<poly_point> control = {{10, 190, 0, 0}, {60, 5, 0, 0}, {250, 20, 0, 0}, {310, 180, 0, 0}};
    // An odd number of steps places one of them exactly at the middle: i = 20 gives t = 0.5.
    const int steps = 41;
    auto curve = curve_of(control, steps);
    for (int i = 0; i < steps; ++i) {
        const double t = i / double(steps - 1), s = 1 - t;
        // The four weights add up to 1 for any t. At t = 0.5 they are 0.125, 0.375, 0.375 and
        // 0.125, which gives (156.25, 55.625), truncated to (156, 55).
        const double b[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
        double x = 0, y = 0;
        for (int j = 0; j < 4; ++j) x += b[j] * control[j].x, y += b[j] * control[j].y;
        // The toolkit's evaluation order may land a hair on the other side
        // of a whole number.
        EXPECT_NEAR(curve[i].x, std::trunc(x), 1) << i;
        EXPECT_NEAR(curve[i].y, std::trunc(y), 1) << i;
    }
    // At t = 0 only the first control point has any weight, so this end is checked without a
    // tolerance.
    EXPECT_EQ(curve[0].x, 10);
    EXPECT_EQ(curve[0].y, 190);
}

TEST(Bezier, CallsWithoutACurveLeaveItUnchanged) {
    const poly_point untouched{-7, -7, 11, 12};
    // A single step counts as no curve as well, just like zero or a negative number.
    for (int steps : {1, 0, -5}) {
        auto c = curve_of({{0, 0, 0, 0}, {10, 10, 0, 0}}, steps);
        EXPECT_EQ(c[0].x, untouched.x) << steps;
        EXPECT_EQ(c[0].y, untouched.y) << steps;
    }
    for (int count : {0, -1}) {
        std::vector<poly_point> curve(4, untouched);
        // The point differs from the marker in x, so a call that used it in spite of the count
        // would be noticed.
        poly_point p{5, 5, 0, 0};
        kbezier(&p, static_cast<int16_t>(count), curve.data(), 4);
        for (const auto &q : curve) EXPECT_EQ(q.x, untouched.x) << count;
    }
    // One control point is a curve of degree 0: that point at every step.
    auto point = curve_of({{42, -17, 0, 0}}, 5);
    // The negative y shows that the coordinates of a lone point pass through with their sign.
    for (const auto &q : point) {
        EXPECT_EQ(q.x, 42);
        EXPECT_EQ(q.y, -17);
    }
}

}  // namespace
