// The triangle members' fixture: a random screen, texture and table, and
// the comparison of each member with a plain evaluation of every row and
// pixel from the closed form of the renderer's stepping.
#pragma once

#include "poly_support.h"
#include "test_support.h"

namespace poly_test {

class TriangleTest : public kel_test::ScreenTest {
protected:
    std::mt19937 rng{11};
    kel_test::BlockPtr texture{kallocblock(256, 256)};
    std::vector<uint8_t> table = std::vector<uint8_t>(65536);
    std::vector<uint8_t> noise = std::vector<uint8_t>(W * H);
    void SetUp() override {
        ScreenTest::SetUp();
        kinit_triangle_renderer(H);
        kel_test::fill_random(texture, rng, 0.1);
        for (auto &t : table) t = static_cast<uint8_t>(rng());
        for (auto &p : noise) p = static_cast<uint8_t>(rng());
    }
    void TearDown() override {
        kdeinit_triangle_renderer();
        ScreenTest::TearDown();
    }
    Clip random_clip() {
        std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1);
        int l = px(rng), r = px(rng), t = py(rng), b = py(rng);
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        if (rng() % 3 == 0) return {0, 0, W - 1, H - 1};
        return {l, t, r, b};
    }
    // Draws v with m on a random screen and compares with the reference.
    ::testing::AssertionResult check(Member m, triangle_vertex *v, Clip c, int table_rows = H) {
        kclip(static_cast<int16_t>(c.l), static_cast<int16_t>(c.t), static_cast<int16_t>(c.r),
              static_cast<int16_t>(c.b));
        screen = noise;
        std::vector<uint8_t> expected = screen;
        const int shade = static_cast<int>(rng() % 256);
        ksetcolor(static_cast<uint8_t>(rng()));
        TriangleScene scene{expected, W, c, table_rows, current_color, texture.pixels(), table.data(), shade};
        reference_triangle(m, v, scene);
        draw_triangle(m, v, texture, table.data(), shade);
        if (expected == screen) return ::testing::AssertionSuccess();
        return same_pixels(expected, screen, W);
    }
    // count random triangles of every member, a quarter of them slivers,
    // single rows and columns, on random clip windows.
    void random_triangles(int count) {
        std::uniform_int_distribution<int> px(-80, W + 80), py(-60, H + 60), small(-12, 12), uv(-300, 600),
            color(0, 65535);
        for (int i = 0; i < count; ++i) {
            triangle_vertex v[3];
            const bool tiny = i % 4 == 0;  // slivers, single rows and columns
            const int x0 = px(rng), y0 = py(rng);
            for (auto &t : v)
                t = vertex(tiny ? x0 + small(rng) : px(rng), tiny ? y0 + small(rng) / 3 : py(rng), uv(rng), uv(rng),
                           color(rng));
            if (i % 25 == 3)  // spans and edges far wider than the screen
                for (auto &t : v) t.x = static_cast<int16_t>(rng() % 64001 - 32000), t.y = static_cast<int16_t>(rng() % 4001 - 2000);
            if (i % 10 == 1) v[1].y = v[0].y;  // ties in the sort
            if (i % 10 == 2) v[2].y = v[1].y;
            const Clip c = random_clip();
            for (Member m : all_members) ASSERT_TRUE(check(m, v, c)) << member_name(m) << ", triangle " << i;
        }
    }
};

}  // namespace poly_test
