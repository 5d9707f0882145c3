// The seven triangle members against a plain evaluation of every row and
// pixel from the closed form of the renderer's stepping.
#include "triangle_fixture.h"

using namespace poly_test;

namespace {

TEST_F(TriangleTest, RandomTrianglesMatchThePerPixelRule) { random_triangles(1500); }

// Texture coordinates of any size: u x 256 and v x 256 wrap in 32 bits,
// the packed coordinate wraps modulo 2^32, and a borrow or carry out of u
// moves the texture row.
TEST_F(TriangleTest, TextureCoordinatesWrapAndBorrowFromUIntoV) {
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
TEST_F(TriangleTest, RowsFromEdgeRowsOnAreNotDrawn) {
    kinit_triangle_renderer(50);
    EXPECT_EQ(edge_rows, 50);
    std::uniform_int_distribution<int> px(-20, W + 20), py(-20, H + 20);
    for (int i = 0; i < 300; ++i) {
        triangle_vertex v[3];
        for (auto &t : v) t = vertex(px(rng), py(rng), px(rng), py(rng), static_cast<int>(rng()));
        for (Member m : all_members) ASSERT_TRUE(check(m, v, {0, 0, W - 1, H - 1}, 50)) << member_name(m) << " " << i;
    }
}

TEST_F(TriangleTest, NothingBeforeSetUpOrWithoutTexture) {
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
