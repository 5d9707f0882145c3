// Transitions: kwipe's line of the new picture and kdissolve's steps, the
// latter with a recording sleep hook in place of the real wait.
#include <algorithm>
#include <numeric>
#include <set>

#include "effects_support.h"

using effects_test::H;
using effects_test::W;
using kel_test::BlockPtr;
using kel_test::ScreenTest;

namespace {

std::vector<uint32_t> sleeps;
void record_sleep(uint32_t ms) { sleeps.push_back(ms); }

class TransitionTest : public ScreenTest {
protected:
    BlockPtr picture{kallocblock(W, H)};
    void SetUp() override {
        ScreenTest::SetUp();
        std::mt19937 rng(9);
        kel_test::fill_random(picture, rng, 0.2);
        std::replace(picture.pixels(), picture.pixels() + W * H, uint8_t{0xEE}, uint8_t{0xED});  // 0xEE: untouched
        std::fill(screen.begin(), screen.end(), 0xEE);
        sleeps.clear();
        kel_set_sleep(record_sleep);
    }
    void TearDown() override {
        kel_set_sleep(nullptr);
        ScreenTest::TearDown();
    }
    // The points where the screen now shows the picture.
    std::set<std::pair<int, int>> copied() const {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (screen[static_cast<size_t>(y) * W + x] != 0xEE) {
                    EXPECT_EQ(screen[static_cast<size_t>(y) * W + x], picture.at(x, y)) << x << "," << y;
                    s.emplace(x, y);
                }
        return s;
    }
};

TEST_F(TransitionTest, WipeCopiesThePointsOfOneLine) {
    using Points = std::set<std::pair<int, int>>;
    struct Case {
        int x1, y1, x2, y2;
        Points points;
    };
    const Case cases[] = {
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
        {3, 3, 3, 3, {{3, 3}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {0, 0, -4, -2, {{0, 0}}},
        {319, 199, 330, 199, {{319, 199}}},
    };
    for (const Case &c : cases) {
        picture.at(c.x1 < 0 || c.x1 >= W ? 0 : c.x1, c.y1 < 0 || c.y1 >= H ? 0 : c.y1) = 0;  // colour 0 is copied too
        std::fill(screen.begin(), screen.end(), 0xEE);
        kwipe(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1), static_cast<int16_t>(c.x2),
              static_cast<int16_t>(c.y2), picture);
        EXPECT_EQ(copied(), c.points) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
    // Clipped per point: a line through the clip window copies its part there.
    std::fill(screen.begin(), screen.end(), 0xEE);
    kclip(10, 0, 19, 199);
    kwipe(0, 5, 30, 5, picture);
    Points row;
    for (int x = 10; x <= 19; ++x) row.emplace(x, 5);
    EXPECT_EQ(copied(), row);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(TransitionTest, DissolveStepCopiesOnePixelOfEveryCell) {
    int16_t corner[] = {1, 0, 0};
    kdissolve(picture, corner, 7);
    EXPECT_EQ(sleeps, std::vector<uint32_t>{7});
    std::set<std::pair<int, int>> expected;
    for (int y = 0; y < H; y += 16)
        for (int x = 0; x < W; x += 16) expected.emplace(x, y);
    EXPECT_EQ(expected.size(), 20u * 13u);
    EXPECT_EQ(copied(), expected);

    // Offset (15, 15): row 207 lies below the screen, so 20 x 12 pixels.
    std::fill(screen.begin(), screen.end(), 0xEE);
    int16_t far[] = {1, 15, 15};
    kdissolve(picture, far, 0);
    expected.clear();
    for (int y = 15; y < H; y += 16)
        for (int x = 15; x < W; x += 16) expected.emplace(x, y);
    EXPECT_EQ(copied(), expected);
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{7, 0}));  // a delay of 0 still waits

    // No steps: no wait either.
    int16_t none[] = {0, 3, 3}, negative[] = {-2, 3, 3};
    kdissolve(picture, none, 5);
    kdissolve(picture, negative, 5);
    EXPECT_EQ(sleeps.size(), 2u);
}

TEST_F(TransitionTest, FullPatternRevealsThePictureInsideTheClipWindow) {
    std::vector<int16_t> pattern{256};
    std::vector<int> order(256);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (int o : order) {
        pattern.push_back(static_cast<int16_t>(o % 16));
        pattern.push_back(static_cast<int16_t>(o / 16));
    }
    kclip(0, 0, 159, 99);
    kdissolve(picture, pattern.data(), 0);
    EXPECT_EQ(sleeps, std::vector<uint32_t>(256, 0));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(at(x, y), x < 160 && y < 100 ? picture.at(x, y) : 0xEE) << x << "," << y;

    // An odd clip window, the whole pattern again.
    std::fill(screen.begin(), screen.end(), 0xEE);
    kclip(37, 21, 250, 190);
    kdissolve(picture, pattern.data(), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 37 && x <= 250 && y >= 21 && y <= 190;
            ASSERT_EQ(at(x, y), inside ? picture.at(x, y) : 0xEE) << x << "," << y;
        }
}

TEST_F(TransitionTest, DissolveReadsTheBlockWithTheSurfacesRowLength) {
    // The same bytes as a 640 x 100 block: pixel (x, y) of the screen comes
    // from byte y * 320 + x of it all the same.
    BlockPtr wide(kallocblock(640, 100));
    std::memcpy(wide.pixels(), picture.pixels(), W * H);
    int16_t one[] = {1, 5, 9};
    kdissolve(wide, one, 0);
    for (int y = 9; y < H; y += 16)
        for (int x = 5; x < W; x += 16) EXPECT_EQ(at(x, y), picture.at(x, y)) << x << "," << y;
}

TEST_F(TransitionTest, DissolveOffsetsHaveSixteenBits) {
    // On a 300 x 300 surface the offsets of the lower rows wrap around.
    const int n = 300;
    BlockPtr surface(kallocblock(n, n)), source(kallocblock(n, n));
    std::mt19937 rng(8);
    kel_test::fill_random(source, rng, 0.0);
    std::memset(surface.pixels(), 0xEE, n * n);
    ksetscreen(surface);
    int16_t one[] = {1, 3, 4};
    kdissolve(source, one, 0);
    knormscreen();
    std::vector<uint8_t> expected(n * n, 0xEE);
    for (int y = 0; y < n; y += 16)
        for (int x = 0; x < n; x += 16) {
            const int offset = ((y + 4) * n + x + 3) & 0xFFFF;
            expected[offset] = source.pixels()[offset];
        }
    EXPECT_TRUE(effects_test::same_pixels(expected, std::vector<uint8_t>(surface.pixels(), surface.pixels() + n * n), n));
}

}  // namespace
