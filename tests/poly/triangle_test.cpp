// The seven triangle members against a plain evaluation of every row and
// pixel from the closed form of the renderer's stepping.
#include "poly_support.h"
#include "simd_paths.h"
#include "test_support.h"

using namespace poly_test;

namespace {

class TriangleScreen : public kel_test::ScreenTest {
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
};

// Each test runs on every vector path of the kernels.
class TriangleTest : public kel_test::OnEveryPath<TriangleScreen> {};
KEL_TEST_ON_EVERY_PATH(TriangleTest);

TEST_P(TriangleTest, RandomTrianglesMatchThePerPixelRule) {
    std::uniform_int_distribution<int> px(-80, W + 80), py(-60, H + 60), small(-12, 12), uv(-300, 600),
        color(0, 65535);
    for (int i = 0; i < 1500; ++i) {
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

// Texture coordinates of any size: u x 256 and v x 256 wrap in 32 bits,
// the packed coordinate wraps modulo 2^32, and a borrow or carry out of u
// moves the texture row.
TEST_P(TriangleTest, TextureCoordinatesWrapAndBorrowFromUIntoV) {
    std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near_zero(-3, 3);
    for (int i = 0; i < 800; ++i) {
        triangle_vertex v[3];
        for (auto &t : v) {
            const bool wide = i % 2 == 0;
            t = vertex(px(rng), py(rng), wide ? any(rng) : near_zero(rng), wide ? any(rng) : near_zero(rng),
                       static_cast<int>(rng()));
        }
        const Clip c = random_clip();
        for (Member m : {Member::texture, Member::flat_shaded, Member::gouraud_shaded, Member::translucent_texture})
            ASSERT_TRUE(check(m, v, c)) << member_name(m) << ", triangle " << i;
    }
    // A span of four pixels from u = -1 to u = 0 at v = 0: the packed
    // coordinates are FFFFFF00, FFFFFF40, FFFFFF80, FFFFFFC0, all texel
    // (255, 255).
    texture.at(255, 255) = 77;
    texture.at(255, 0) = 1;
    texture.at(0, 0) = 2;
    kclip(0, 0, W - 1, H - 1);
    triangle_vertex v[3] = {vertex(0, 0, -1, 0), vertex(3, 0, 0, 0), vertex(0, 5, -1, 0)};
    ktriangle_texture(v, texture);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, 0), 77) << x;
}

// A clip window that reaches the end of the edge tables or beyond: rows
// from edge_rows on are not drawn, the rows above as ever.
TEST_P(TriangleTest, RowsFromEdgeRowsOnAreNotDrawn) {
    kinit_triangle_renderer(50);
    EXPECT_EQ(edge_rows, 50);
    std::uniform_int_distribution<int> px(-20, W + 20), py(-20, H + 20);
    for (int i = 0; i < 300; ++i) {
        triangle_vertex v[3];
        for (auto &t : v) t = vertex(px(rng), py(rng), px(rng), py(rng), static_cast<int>(rng()));
        for (Member m : all_members) ASSERT_TRUE(check(m, v, {0, 0, W - 1, H - 1}, 50)) << member_name(m) << " " << i;
    }
}

TEST_P(TriangleTest, NothingBeforeSetUpOrWithoutTexture) {
    triangle_vertex v[3] = {vertex(10, 10, 0, 0, 5), vertex(100, 20, 40, 0, 5), vertex(30, 90, 0, 40, 5)};
    kel_test::BlockPtr small(kallocblock(255, 256));
    ksetcolor(9);
    ktriangle_texture(v, small);
    ktriangle_texture(v, nullptr);
    ktriangle_flat_shaded_texture(v, texture, 3, nullptr);
    ktriangle_translucent_gouraud(v, nullptr);
    kdeinit_triangle_renderer();
    EXPECT_EQ(edge_rows, 0);
    for (Member m : all_members) draw_triangle(m, v, texture, table.data(), 3);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), W * H);
}

}  // namespace
