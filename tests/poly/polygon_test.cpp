// Filled, hollow and scan-converted polygons against plain references that
// evaluate every crossing from its closed form.
#include <map>

#include "poly_support.h"
#include "simd_paths.h"
#include "test_support.h"

using namespace poly_test;

namespace {

// Gives each test a row table as tall as the screen and an empty span record. The table belongs to
// the library, not to the fixture object, so it is made and freed by calls in SetUp and TearDown.
class PolygonScreen : public kel_test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        kinitpoly(H);
        // The record is one static list shared by all tests, so spans of an earlier test would
        // otherwise still be in it.
        recorded().clear();
    }
    void TearDown() override {
        kdeinitpoly();
        ScreenTest::TearDown();
    }
};

// Each test runs on every vector path of the kernels.
class PolygonTest : public kel_test::OnEveryPath<PolygonScreen> {};
KEL_TEST_ON_EVERY_PATH(PolygonTest);

// A convex polygon: n points round an ellipse in angle order, or, when
// wild, n points anywhere (crossing itself, concave, off the surface).
std::vector<poly_point> random_polygon(std::mt19937 &rng, int n, bool wild, int uv_lo = 0, int uv_hi = 255) {
    std::uniform_int_distribution<int> cx(-40, 360), cy(-40, 240), r(1, 120), uv(uv_lo, uv_hi);
    std::uniform_real_distribution<double> a(0, 6.283185307179586);
    std::vector<double> angles(n);
    for (double &x : angles) x = a(rng);
    // Points taken in angle order go once round the ellipse; unsorted angles would make the sides
    // cross.
    std::sort(angles.begin(), angles.end());
    const int x0 = cx(rng), y0 = cy(rng), rx = r(rng), ry = r(rng);
    std::vector<poly_point> p;
    for (int i = 0; i < n; ++i) {
        int x = static_cast<int>(x0 + rx * std::cos(angles[i])), y = static_cast<int>(y0 + ry * std::sin(angles[i]));
        // Wild points replace the ellipse points one by one, in no order, and can lie up to 40
        // beyond each side of the screen.
        if (wild) x = cx(rng), y = cy(rng);
        p.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(uv(rng)),
                     static_cast<int16_t>(uv(rng))});
    }
    return p;
}

// Both ends are inclusive and the swaps keep l <= r and t <= b, so the smallest clip is a single
// pixel, never an empty one.
Clip random_clip(std::mt19937 &rng) {
    std::uniform_int_distribution<int> px(0, 319), py(0, 199);
    int l = px(rng), r = px(rng), t = py(rng), b = py(rng);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    return {l, t, r, b};
}

// Takes 3 to 10 points, every third polygon wild, moved by up to 40 either way. Comparing whole
// lists checks the columns, the top-to-bottom order of rows and that no row is reported twice.
TEST_P(PolygonTest, SolidPolygonCallsTheSpanFunctionOncePerRowWithTheScannedColumns) {
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        const auto pts = random_polygon(rng, 3 + static_cast<int>(rng() % 8), i % 3 == 0);
        const int dx = static_cast<int>(rng() % 81) - 40, dy = static_cast<int>(rng() % 81) - 40;
        recorded().clear();
        ksolidpoly(const_cast<poly_point *>(pts.data()), static_cast<int16_t>(pts.size()), static_cast<int16_t>(dx),
                   static_cast<int16_t>(dy), record_span);
        std::vector<Span> expected;
        const PolyRows ref = reference_poly_rows(pts, dx, dy, H);
        // A first crossing at column -16000 counts as none, the same rule reference_poly_rows
        // follows, so such a row expects no call.
        for (int y = 0; y < H; ++y)
            if (ref.first[y] && ref.first[y]->x != -16000) expected.push_back({ref.first[y]->x, ref.second[y]->x, y});
        ASSERT_EQ(recorded(), expected) << "polygon " << i;
    }
}

TEST_P(PolygonTest, GouraudAndTexturedPolygonsMatchThePerPixelRule) {
    std::mt19937 rng(8);
    kel_test::BlockPtr texture(kallocblock(80, 80));
    kel_test::fill_random(texture, rng, 0.2);
    for (int i = 0; i < 300; ++i) {
        const Clip c = random_clip(rng);
        kclip(static_cast<int16_t>(c.l), static_cast<int16_t>(c.t), static_cast<int16_t>(c.r),
              static_cast<int16_t>(c.b));
        const bool textured = i % 2 == 1, masked = i % 4 == 3;
        // Texture coordinates of 8 to 63 keep a margin inside the 80 x 80 block for the stepping.
        // Gouraud values of -300 to 600 go beyond a byte on purpose, as only the low 8 bits of the
        // stepped value reach the screen.
        auto pts = random_polygon(rng, 3 + static_cast<int>(rng() % 6), false, textured ? 8 : -300, textured ? 63 : 600);
        // Ellipse points lie between -160 and 480, so the scaled columns run from -28800 to 28800
        // and still fit 16 bits.
        if (i % 10 >= 8)  // rows far wider than the screen
            for (auto &p : pts) p.x = static_cast<int16_t>((p.x - 160) * 90);
        // A random background reveals pixels written outside the span, and with masking on it must
        // show through where a texel is 0.
        for (auto &p : screen) p = static_cast<uint8_t>(rng());
        std::vector<uint8_t> expected = screen;
        const PolyRows ref = reference_poly_rows(pts, 0, 0, H);
        // The loop takes every row and the row helpers apply only c.l and c.r, so rows above c.t
        // or below c.b are expected to be drawn as well.
        for (int y = 0; y < H; ++y) {
            if (!ref.first[y] || ref.first[y]->x == -16000) continue;
            if (textured)
                reference_texture_row(expected, W, y, *ref.first[y], *ref.second[y], c, texture.pixels(), 80, masked);
            else
                reference_gouraud_row(expected, W, y, *ref.first[y], *ref.second[y], c);
        }
        auto *p = const_cast<poly_point *>(pts.data());
        if (textured)
            ktexturedpoly(p, static_cast<int16_t>(pts.size()), 0, 0, texture, masked ? 1 : 0);
        else
            kgouraudpoly(p, static_cast<int16_t>(pts.size()), 0, 0);
        ASSERT_TRUE(same_pixels(expected, screen, W)) << "polygon " << i << (textured ? " textured" : " Gouraud");
    }
}

TEST_P(PolygonTest, ScanPolygonDrawsSortedCrossingsInPairsRightColumnFirst) {
    std::mt19937 rng(9);
    for (int i = 0; i < 300; ++i) {
        const auto pts = random_polygon(rng, 3 + static_cast<int>(rng() % 12), i % 2 == 0);
        // The reference crossings: row ya + 1 + k of an edge gets
        // floor((xa x 256 + (k + 1) x step) / 256); rows in edge order.
        std::map<int, std::vector<int>> crossings;
        const int n = static_cast<int>(pts.size());
        for (int e = 0; e < n; ++e) {
            poly_point a = pts[e], b = pts[(e + 1) % n];
            if (a.y == b.y) continue;
            // Edges run downwards, leaving out the top row and taking in the bottom one, so a
            // corner where the outline carries on downwards is counted once.
            if (a.y > b.y) std::swap(a, b);
            const int32_t step = div32((b.x - a.x) * 256, b.y - a.y);
            // An edge from (0, 0) to (10, 4) has step 640 and gives columns 2, 5, 7 and 10 on rows
            // 1 to 4. The filled polygons use k instead of k + 1 and start at column 0.
            for (int k = 0; a.y + 1 + k <= b.y; ++k)
                if (a.y + 1 + k >= 0 && a.y + 1 + k < H)
                    crossings[a.y + 1 + k].push_back(wrap32(a.x * 256 + int64_t{k + 1} * step) >> 8);
        }
        scan_polygon s;
        kscan_convertpoly(const_cast<poly_point *>(pts.data()), static_cast<int16_t>(n), &s);
        for (int y = 0; y < H; ++y) {
            auto it = crossings.find(y);
            const size_t count = it == crossings.end() ? 0 : it->second.size();
            // Each stored column takes two bytes. Rows without crossings must say 0, and their
            // lists are then not read.
            ASSERT_EQ(s.row_bytes[y], 2 * count) << "row " << y;
            if (count > 1) std::sort(it->second.begin(), it->second.end());
            for (size_t k = 0; k < count; ++k) ASSERT_EQ(s.row_x[y][k], it->second[k]) << "row " << y;
        }
        // One record is drawn at three offsets, so drawing must leave it unchanged and add the
        // offset only to what it passes on.
        for (int d = 0; d < 3; ++d) {
            const int dx = static_cast<int>(rng() % 301) - 150, dy = static_cast<int>(rng() % 301) - 150;
            recorded().clear();
            kdraw_scanpoly(static_cast<int16_t>(dx), static_cast<int16_t>(dy), &s, record_span);
            std::vector<Span> expected;
            // The map runs through its rows in ascending order, which is the order the calls must
            // come in.
            for (auto &[y, xs] : crossings) {
                if (y + dy < 0 || y + dy >= H) continue;
                // Columns 5, 9, 20 and 30 with dx 10 give the calls (19, 15) and (40, 30).
                for (size_t k = 0; k + 1 < xs.size(); k += 2) expected.push_back({xs[k + 1] + dx, xs[k] + dx, y + dy});
            }
            ASSERT_EQ(recorded(), expected) << "polygon " << i << " offset " << dx << ", " << dy;
        }
        kfree_scanpoly(&s);
        EXPECT_EQ(s.row_x, nullptr);
    }
}

TEST_P(PolygonTest, NoVerticesDrawNothing) {
    poly_point p[] = {{5, 5, 0, 0}, {50, 5, 0, 0}, {5, 50, 0, 0}};
    kel_test::BlockPtr texture(kallocblock(64, 64));
    // -32768 is the lowest 16-bit count; one less would wrap to 32767 and look like a long
    // polygon.
    for (int16_t count : {0, -1, -32768}) {
        ksetcolor(3);
        ksolidpoly(p, count, 0, 0, record_span);
        kgouraudpoly(p, count, 0, 0);
        ktexturedpoly(p, count, 0, 0, texture, 0);
        khollowpoly(p, count, 0, 0, 0);
        scan_polygon s;
        // Even without vertices the record must be filled in well enough to be drawn and freed.
        kscan_convertpoly(p, count, &s);
        kdraw_scanpoly(0, 0, &s, record_span);
        kfree_scanpoly(&s);
    }
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), W * H);
}

TEST_P(PolygonTest, HollowPolygonIsItsLinesWithOrWithoutTheClosingOne) {
    poly_point p[] = {{10, 10, 0, 0}, {100, 30, 0, 0}, {40, 90, 0, 0}};
    for (int16_t open : {0, 1}) {
        std::fill(screen.begin(), screen.end(), 0);
        ksetcolor(4);
        // The corners moved by (5, -5): (10, 10) becomes (15, 5), (100, 30) becomes (105, 25) and
        // (40, 90) becomes (45, 85).
        kline(15, 5, 105, 25);
        kline(105, 25, 45, 85);
        if (open == 0) kline(45, 85, 15, 5);
        const std::vector<uint8_t> expected = screen;
        std::fill(screen.begin(), screen.end(), 0);
        khollowpoly(p, 3, 5, -5, open);
        EXPECT_TRUE(same_pixels(expected, screen, W)) << "open " << open;
    }
}

// A surface taller than the row table: rows beyond it are not drawn and
// nothing is read or written outside the table.
TEST_P(PolygonTest, RowsBeyondTheRowTableAreNotDrawn) {
    // Replaces the table of H rows from SetUp; TearDown frees this one instead.
    kinitpoly(100);
    kel_test::BlockPtr tall(kallocblock(40, 300));
    kel_test::BlockPtr texture(kallocblock(64, 64));
    ksetscreen(tall);
    ksetcolor(2);
    // The square crosses rows -9 to 290, so it passes both the top of the surface and the end of
    // the 100-row table.
    poly_point sq[] = {{0, -10, 0, 0}, {39, -10, 9, 0}, {39, 290, 9, 9}, {0, 290, 0, 9}};
    ksolidpoly(sq, 4, 0, 0, khline);
    for (int y = 0; y < 300; ++y) EXPECT_EQ(tall.at(20, y), y < 100 ? 2 : 0) << y;
    kgouraudpoly(sq, 4, 0, 0);
    ktexturedpoly(sq, 4, 0, 0, texture, 0);
    scan_polygon s;
    kscan_convertpoly(sq, 4, &s);
    // Moving by 100 puts the converted rows at 100 to 199, still on the surface. The table limits
    // which rows are converted, not where they may be drawn.
    kdraw_scanpoly(0, 100, &s, record_span);
    kfree_scanpoly(&s);
    for (const Span &sp : recorded()) EXPECT_TRUE(sp.row >= 100 && sp.row < 200) << sp.row;
    EXPECT_EQ(recorded().size(), 100u);  // converted rows 0 to 99, moved down 100
    // Covers the Gouraud and textured calls too, which ran after the check of the solid fill.
    for (int y = 100; y < 300; ++y) EXPECT_EQ(tall.at(20, y), 0) << y;
}

}  // namespace
