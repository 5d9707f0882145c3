// Region fill: kregionfill against a plain breadth-first flood.
#include "draw_support.h"

using namespace draw_test;

namespace {

// Paints a known picture on the screen, through toolkit calls or by writing its bytes directly,
// then runs kregionfill and compares the result. Simple shapes are checked against a formula for
// each pixel or by counting colours, random ones against reference_flood. The fill takes its
// colour from ksetcolor and its limits from kclip, so both must be set before the call. An
// expected screen has to be copied after the picture is finished and before the fill runs.
class FillTest : public kel_test::ScreenTest {
protected:
    long count(uint8_t c) const { return std::count(screen.begin(), screen.end(), c); }
};

TEST_F(FillTest, FillsTheInsideOfAnOutlineAndStopsAtAnyOtherColour) {
    ksetcolor(15);
    krectangle(10, 10, 40, 30);
    ksetcolor(4);
    kregionfill(20, 20);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The outline has its corners in both edge and edge_row, while inside uses strict
            // bounds. A fill that stops one pixel early or eats into the outline therefore fails
            // here.
            const bool edge = (x == 10 || x == 40) && y >= 10 && y <= 30;
            const bool edge_row = (y == 10 || y == 30) && x >= 10 && x <= 40;
            const bool inside = x > 10 && x < 40 && y > 10 && y < 30;
            ASSERT_EQ(at(x, y), edge || edge_row ? 15 : inside ? 4 : 0) << x << "," << y;
        }
    // From a pixel of the outline: the whole outline and nothing else.
    ksetcolor(9);
    // The seed is the bottom right corner of the outline, so colour 15 is now the region and both
    // 0 and 4 act as borders.
    kregionfill(40, 30);
    // Two full rows of 31 pixels plus two columns of 19, the corners being counted with the rows,
    // make 100.
    EXPECT_EQ(count(9), 2 * 31 + 2 * 19);
    EXPECT_EQ(count(15), 0);
    EXPECT_EQ(count(4), 29 * 19);
}

TEST_F(FillTest, DiagonallyTouchingPixelsAreAWall) {
    ksetcolor(15);
    // The line covers the pixels with x + y = 60, which touch each other only at their corners. A
    // fill that also stepped diagonally would leak through to the far side.
    kline(0, 60, 60, 0);
    ksetcolor(4);
    kregionfill(5, 5);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t expected = x + y == 60 && x <= 60 ? 15 : x + y < 60 ? 4 : 0;
            ASSERT_EQ(at(x, y), expected) << x << "," << y;
        }
}

TEST_F(FillTest, SeedsThatFillNothing) {
    // The row width of 320 leaves 2 when divided by 3, so each pixel differs from its neighbours
    // above and below as well as from those beside it. Colour 5 does not occur in this pattern, so
    // even one pixel filled by the later calls would show.
    for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i % 3);
    const std::vector<uint8_t> before = screen;
    ksetcolor(1);
    kregionfill(1, 0);  // already the fill colour
    kclip(10, 10, 20, 20);
    ksetcolor(5);
    // These four seeds each lie one pixel beyond a different side of the window, whose edges are
    // inclusive.
    kregionfill(9, 15);
    kregionfill(21, 15);
    kregionfill(15, 9);
    kregionfill(15, 21);
    // Left is greater than right here. The seed at column 45 lies between the two, so a fill that
    // swapped the edges into order would wrongly paint something.
    kclip(50, 50, 40, 60);  // empty window
    kregionfill(45, 55);
    EXPECT_TRUE(same_screen(before, screen));
}

TEST_F(FillTest, OneColourSurfaceFillsExactlyTheClipWindow) {
    kcls(3);
    kclip(17, 23, 201, 150);
    ksetcolor(8);
    // With a single colour everywhere, only the window can stop the fill. The seed sits one column
    // from the right edge and far from the left one, so the two sides of the first run differ
    // greatly in length.
    kregionfill(200, 30);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(at(x, y), x >= 17 && x <= 201 && y >= 23 && y <= 150 ? 8 : 3) << x << "," << y;
}

// One row's run of every length up to 70, at each of a few starts, seeded at
// its first, middle and last pixel, ended by another colour or by the clip
// window: exactly the run is filled, the vector steps' ends included.
TEST_F(FillTest, RunsOfEveryLengthFillExactlyTheirPixels) {
    for (int length = 1; length <= 70; ++length)
        for (int start : {1, 2, 7, 16, 33})
            for (int seed : {0, length / 2, length - 1})
                for (bool clip_ends : {false, true}) {
                    // Rows 4 and 6 hold colour 1, which keeps the region to row 5 alone.
                    for (size_t i = 0; i < screen.size(); ++i) screen[i] = 1;
                    for (int x = start; x < start + length; ++x) screen[static_cast<size_t>(5 * W + x)] = 0;
                    if (clip_ends) {
                        // The whole row gets the run's colour, so the pixels just past both ends
                        // would match the seed and only the clip columns end the run.
                        kclip(static_cast<int16_t>(start), 0, static_cast<int16_t>(start + length - 1), H - 1);
                        for (int x = 0; x < W; ++x) screen[static_cast<size_t>(5 * W + x)] = 0;
                    } else {
                        // Undoes the narrow window left by the previous pass of the loop.
                        kclip(0, 0, W - 1, H - 1);
                    }
                    std::vector<uint8_t> expected = screen;
                    for (int x = start; x < start + length; ++x) expected[static_cast<size_t>(5 * W + x)] = 9;
                    ksetcolor(9);
                    kregionfill(static_cast<int16_t>(start + seed), 5);
                    ASSERT_TRUE(same_screen(expected, screen))
                        << "length " << length << " from " << start << " seed +" << seed << (clip_ends ? " clipped" : "");
                }
}

TEST_F(FillTest, UShapedAreasFillFromEitherColumn) {
    // Two columns joined at the bottom, and the same upside down.
    for (bool upside_down : {false, true}) {
        for (int seed_x : {12, 28}) {
            SCOPED_TRACE(testing::Message() << "upside down " << upside_down << " seed " << seed_x);
            kcls(15);
            ksetcolor(0);
            kbar(10, 10, 14, 50);
            kbar(26, 10, 30, 50);
            kbar(10, upside_down ? 10 : 46, 30, upside_down ? 14 : 50);
            // Counting the area spares working out where the bars overlap: two columns of 5 x 41
            // and the 11 x 5 piece between them give 465 pixels.
            const long area = count(0);
            ksetcolor(4);
            // The seed lies at the open end of a column, away from the join. The fill has to run
            // along one column, cross over, and then travel the other column in the opposite
            // vertical direction.
            kregionfill(static_cast<int16_t>(seed_x), upside_down ? 48 : 12);
            EXPECT_EQ(count(4), area);
            EXPECT_EQ(count(0), 0);
        }
    }
}

// A perfect maze of corridors one pixel wide on a grid of 2 x 2 cells,
// carved by a randomised depth-first search: walls in colour 15,
// corridors in colour 0.
void carve_maze(std::vector<uint8_t> &pic, std::mt19937 &rng) {
    std::fill(pic.begin(), pic.end(), 15);
    // Cell (cx, cy) is the pixel (1 + 2 * cx, 1 + 2 * cy). With 159 x 99 cells the last one is at
    // (317, 197), so a border of wall remains on all sides.
    const int cw = (W - 1) / 2, ch = (H - 1) / 2;
    std::vector<bool> seen(static_cast<size_t>(cw * ch), false);
    std::vector<std::pair<int, int>> stack{{0, 0}};
    seen[0] = true;
    pic[static_cast<size_t>(1) * W + 1] = 0;
    while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        std::pair<int, int> options[4];
        int n = 0;
        const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        for (int i = 0; i < 4; ++i) {
            const int nx = cx + dx[i], ny = cy + dy[i];
            if (nx >= 0 && ny >= 0 && nx < cw && ny < ch && !seen[static_cast<size_t>(ny * cw + nx)])
                options[n++] = {nx, ny};
        }
        // A dead end: going back along the stack finds the latest cell that may still have an
        // unvisited neighbour.
        if (n == 0) {
            stack.pop_back();
            continue;
        }
        auto [nx, ny] = options[rng() % n];
        // Marking a cell as soon as it is reached means it is opened from one side only, which
        // keeps the corridors free of loops.
        seen[static_cast<size_t>(ny * cw + nx)] = true;
        // The sum of both cell numbers plus 1 is the pixel midway between them: cells 3 and 4 are
        // at columns 7 and 9, and 1 + 3 + 4 gives column 8.
        pic[static_cast<size_t>(1 + cy + ny) * W + (1 + cx + nx)] = 0;  // the wall between
        pic[static_cast<size_t>(1 + 2 * ny) * W + (1 + 2 * nx)] = 0;
        stack.emplace_back(nx, ny);
    }
}

TEST_F(FillTest, MatchesABreadthFirstFloodOnRandomPicturesWallsAndMazes) {
    // The fixed seed makes a failing picture number reproducible, provided the order of the rng
    // calls below stays the same.
    std::mt19937 rng(41);
    std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1);
    enum Kind { noise, walls, maze, count_kinds };
    for (int i = 0; i < 600; ++i) {
        const Kind kind = static_cast<Kind>(i % count_kinds);
        if (kind == noise) {
            const unsigned share = 45 + rng() % 30;  // per cent of colour 0
            for (auto &p : screen) p = rng() % 100 < share ? 0 : static_cast<uint8_t>(1 + rng() % 2);
        } else if (kind == walls) {
            // The clip window of the previous picture is still in force while these walls are
            // drawn and may cut them. That does not disturb the comparison, since expected is
            // copied from the finished screen.
            kcls(0);
            for (int k = 0; k < 40; ++k) {
                ksetcolor(static_cast<uint8_t>(1 + rng() % 3));
                const int16_t a = static_cast<int16_t>(px(rng)), b = static_cast<int16_t>(py(rng));
                const int16_t c = static_cast<int16_t>(px(rng)), d = static_cast<int16_t>(py(rng));
                switch (rng() % 3) {
                case 0: kline(a, b, c, d); break;
                case 1: krectangle(a, b, c, d); break;
                default: kcircle(a, b, static_cast<int16_t>(rng() % 60)); break;
                }
            }
        } else {
            carve_maze(screen, rng);
        }
        Window w{0, 0, W - 1, H - 1};
        // The picture kind repeats every 3 rounds and this choice every 2, so each kind is filled
        // both on the full screen and in random windows.
        if (i % 2) w = random_window(rng);
        kclip(static_cast<int16_t>(w.l), static_cast<int16_t>(w.t), static_cast<int16_t>(w.r),
              static_cast<int16_t>(w.b));
        int sx = px(rng), sy = py(rng);
        if (kind == maze) sx |= 1, sy |= 1;  // a corridor cell
        sx = std::min(sx, W - 2), sy = std::min(sy, H - 2);
        // The colour may equal the seed's own, and the seed may lie outside the window.
        // reference_flood leaves the picture alone in both cases, and kregionfill has to do the
        // same.
        const uint8_t color = static_cast<uint8_t>(rng() % 5);
        std::vector<uint8_t> expected = screen;
        reference_flood(expected, sx, sy, w, color);
        ksetcolor(color);
        kregionfill(static_cast<int16_t>(sx), static_cast<int16_t>(sy));
        ASSERT_TRUE(same_screen(expected, screen))
            << "picture " << i << " seed " << sx << "," << sy << " clip " << w.l << "," << w.t << "," << w.r << ","
            << w.b;
    }
}

}  // namespace
