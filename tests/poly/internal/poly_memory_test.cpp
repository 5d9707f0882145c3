// The polygon and triangle calls when their work memory runs out, and what
// they hold and give back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "kelos2.h"
#include "poly/work_memory.h"
#include "test_support.h"

namespace {

// Work memory that grants a set number of areas and tracks those held.
int areas_left = 0;
// Areas handed out and not yet given back. Erasing from a set finds an address once, so a second
// release of the same area is noticed.
std::set<void *> held;

// The limit counts areas, whatever their size. With areas_left at 0 the caller gets a null pointer
// and held stays as it was.
void *limited_allocate(size_t bytes) {
    if (areas_left == 0) return nullptr;
    --areas_left;
    void *p = std::malloc(bytes);
    held.insert(p);
    return p;
}
void counted_release(void *p) {
    EXPECT_EQ(held.erase(p), 1u) << "released an area not held";
    std::free(p);
}
const kel::PolyMemory limited = {limited_allocate, counted_release};

class PolyMemoryTest : public kel_test::ScreenTest {
protected:
    // The counting functions go in before a test makes its own tables, so held sees those areas. 1
    // << 30 areas is in effect no limit.
    void SetUp() override {
        ScreenTest::SetUp();
        held.clear();
        areas_left = 1 << 30;
        kel::set_poly_memory(&limited);
    }
    // The tables are freed while the counting functions are still installed, so they pass through
    // counted_release. Only after that can held be checked for leftovers and the functions be
    // taken out.
    void TearDown() override {
        kdeinitpoly();
        kdeinit_triangle_renderer();
        EXPECT_TRUE(held.empty());
        kel::set_poly_memory(nullptr);
        ScreenTest::TearDown();
    }
    bool screen_blank() const {
        for (uint8_t p : screen)
            if (p != 0) return false;
        return true;
    }
    // The colour, the texels, the table entries and the corner colours are all nonzero, so a call
    // that draws shows up in screen_blank. The table has an entry for every pair of byte values,
    // the last at 255 x 256 + 255 = 65535.
    void draw_everything() {
        poly_point sq[] = {{10, 10, 1, 1}, {60, 10, 9, 1}, {60, 60, 9, 9}, {10, 60, 1, 9}};
        kel_test::BlockPtr texture(kallocblock(256, 256));
        std::fill(texture.pixels(), texture.pixels() + 65536, uint8_t{7});
        std::vector<uint8_t> table(65536, 3);
        ksetcolor(5);
        ksolidpoly(sq, 4, 0, 0, khline);
        kgouraudpoly(sq, 4, 0, 0);
        ktexturedpoly(sq, 4, 0, 0, texture, 0);
        triangle_vertex v[3] = {{10, 10, 0, 0, 9}, {90, 20, 50, 0, 9}, {30, 80, 0, 50, 9}};
        ktriangle_solid(v);
        ktriangle_gouraud(v);
        ktriangle_translucent_gouraud(v, table.data());
        ktriangle_texture(v, texture);
        ktriangle_flat_shaded_texture(v, texture, 3, table.data());
        ktriangle_gouraud_shaded_texture(v, texture, table.data());
        ktriangle_translucent_texture(v, texture, table.data());
    }
};

TEST_F(PolyMemoryTest, TablesThatCannotBeHadLeaveNoneAndTheCallsDrawNothing) {
    kinitpoly(200);
    kinit_triangle_renderer(200);
    EXPECT_EQ(held.size(), 2u);
    // This stops new areas only; the two already held stay until the set-up calls below give them
    // back.
    areas_left = 0;
    kel_clear_error();
    kinitpoly(200);  // frees the tables that worked, then fails
    EXPECT_EQ(kel_error(), KEL_ERR_MEMORY);
    // 2400 bytes are 12 for each of the 200 rows.
    EXPECT_STREQ(kel_error_text(), "out of memory for 2400 bytes of polygon work tables");
    // Cleared so that the next check cannot pass on the error kinitpoly left.
    kel_clear_error();
    kinit_triangle_renderer(200);
    EXPECT_EQ(kel_error(), KEL_ERR_MEMORY);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(poly_rows, 0);
    EXPECT_EQ(edge_rows, 0);
    draw_everything();
    EXPECT_TRUE(screen_blank());
    // Once memory is there again, set-up works as ever.
    areas_left = 2;
    kinitpoly(200);
    kinit_triangle_renderer(200);
    EXPECT_EQ(poly_rows, 200);
    EXPECT_EQ(edge_rows, 200);
    draw_everything();
    EXPECT_FALSE(screen_blank());
}

TEST_F(PolyMemoryTest, SettingUpAgainFreesThePreviousTables) {
    for (int i = 0; i < 5; ++i) {
        kinitpoly(static_cast<int16_t>(100 + i));
        kinit_triangle_renderer(static_cast<int16_t>(100 + i));
        // A table kept from the round before would push the count above 2.
        EXPECT_EQ(held.size(), 2u);
    }
    kdeinitpoly();
    kdeinit_triangle_renderer();
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(edge_rows, 0);
    draw_everything();
    EXPECT_TRUE(screen_blank());
}

// A scan polygon takes its two arrays and one list per row with crossings;
// running out at any of them leaves a record that draws nothing and that
// kfree_scanpoly releases.
TEST_F(PolyMemoryTest, ScanPolygonRunningOutLeavesAnEmptyRecord) {
    kinitpoly(200);
    const size_t table_areas = held.size();
    poly_point star[] = {{50, 0, 0, 0}, {60, 40, 0, 0}, {100, 40, 0, 0}, {65, 60, 0, 0},
                         {80, 100, 0, 0}, {50, 75, 0, 0}, {20, 100, 0, 0}, {35, 60, 0, 0},
                         {0, 40, 0, 0}, {40, 40, 0, 0}};
    scan_polygon whole;
    kscan_convertpoly(star, 10, &whole);
    // The star spans y 0 to 100, and an edge has no crossing on its top row, hence 100 row lists
    // and not 101.
    const size_t needed = held.size() - table_areas;
    EXPECT_EQ(needed, 2u + 100u);  // the arrays and rows 1 to 100
    kfree_scanpoly(&whole);
    EXPECT_EQ(held.size(), table_areas);
    // Budgets 0, 7, 14 and so on to 98 all fall short of the 102 areas needed; 7, for instance,
    // covers the two arrays and five row lists.
    for (size_t budget = 0; budget < needed; budget += 7) {
        SCOPED_TRACE(budget);
        areas_left = static_cast<int>(budget);
        scan_polygon s;
        kscan_convertpoly(star, 10, &s);
        // Checked before kfree_scanpoly, so the conversion itself must have given back what it
        // took.
        EXPECT_EQ(held.size(), table_areas);
        EXPECT_EQ(s.row_x, nullptr);
        EXPECT_EQ(s.row_bytes, nullptr);
        ksetcolor(5);
        kdraw_scanpoly(0, 0, &s, khline);
        kfree_scanpoly(&s);
    }
    EXPECT_TRUE(screen_blank());
}

}  // namespace
