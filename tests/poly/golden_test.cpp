// The edge cases of the polygon, scan polygon and triangle calls as one
// table of (drawing, expected picture) read by one runner. Each case draws
// on a 24 x 12 block, cleared to its background, with its clip window.
#include <functional>

#include "poly_support.h"
#include "test_support.h"

using namespace poly_test;

namespace {

// The block is small enough for a whole picture to be written out as 12 strings of 24 characters.
constexpr int BW = 24, BH = 12;

// One row of the table. The runner applies background and clip before it calls draw, so a lambda
// only has to draw; the two defaults suit cases that need a black block and no clipping.
struct Golden {
    const char *name;
    std::function<void()> draw;
    std::string expected;  // the whole block, as picture() prints it
    // A value other than 0 makes drawn zeros visible, and gives the translucent members something
    // to add to.
    uint8_t background = 0;
    // The edges are inclusive, so the default window is the whole block.
    Clip clip = {0, 0, BW - 1, BH - 1};
};

// Texture of the textured polygon: 8 wide, texel (x, y) = 1 + x + 4y.
block small_texture() {
    // The static pointer keeps the block for the whole run and callers only borrow it, so they
    // must not free it. Filling it again on each call writes the same values.
    static kel_test::BlockPtr t(kallocblock(8, 8));
    // Texel (3, 2) is 1 + 3 + 8 = 12, printed as c. No texel is 0, so every one drawn stands out
    // from an empty background.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) t.at(x, y) = static_cast<uint8_t>(1 + x + 4 * y);
    return t;
}
// 256 x 256 texture: texel (m, r) = 1 + m mod 8 + 8 (r mod 4), so that a
// picture shows the texture column mod 8 and row mod 4.
block big_texture() {
    // Also kept for the whole run and only lent out. Texel (9, 5) is 1 + 1 + 8 = 10, printed as a.
    // Texel (255, 255) is 1 + 7 + 24 = 32, printed as w, which is what the case with u = -1
    // expects to read.
    static kel_test::BlockPtr t(kallocblock(256, 256));
    for (int r = 0; r < 256; ++r)
        for (int m = 0; m < 256; ++m) t.at(m, r) = static_cast<uint8_t>(1 + m % 8 + 8 * (r % 4));
    return t;
}
// Shade level and translucency table: entry (a, b) = a + b.
uint8_t *sum_table() {
    // Built once, on the first call, with a in the high byte of the index and b in the low one;
    // sums wrap at 256. Simple sums make the pictures easy to check by hand: texels 1, 2, 3, 4 at
    // levels 0, 1, 2, 3 give 1, 3, 5, 7, and translucent colours 0, 0, 1 over a background of 5
    // give 5, 5, 6.
    static std::vector<uint8_t> t = [] {
        std::vector<uint8_t> v(65536);
        for (int i = 0; i < 65536; ++i) v[i] = static_cast<uint8_t>((i >> 8) + (i & 255));
        return v;
    }();
    return t.data();
}

// The points are taken by value, so the call gets a pointer it may write through while the shared
// constant shapes stay as they are. Colour 1 prints as the digit 1.
void solid(std::vector<poly_point> p, int dx = 0, int dy = 0) {
    ksetcolor(1);
    ksolidpoly(p.data(), static_cast<int16_t>(p.size()), static_cast<int16_t>(dx), static_cast<int16_t>(dy), khline);
}
// Works in two steps: the outline is first turned into lists of crossings, then those are drawn at
// the offset. The lists belong to s and are freed only after the drawing.
void scan(std::vector<poly_point> p, int dx = 0, int dy = 0) {
    scan_polygon s;
    kscan_convertpoly(p.data(), static_cast<int16_t>(p.size()), &s);
    ksetcolor(1);
    kdraw_scanpoly(static_cast<int16_t>(dx), static_cast<int16_t>(dy), &s, khline);
    kfree_scanpoly(&s);
}
// Passes the texture, table and shade whichever member is chosen, so a case names only what
// matters to it. The current colour is 1 for members that take no colour from their vertices; the
// Gouraud cases give theirs in the vertices.
void tri(Member m, triangle_vertex a, triangle_vertex b, triangle_vertex c, int shade = 0) {
    triangle_vertex v[3] = {a, b, c};
    ksetcolor(1);
    draw_triangle(m, v, big_texture(), sum_table(), shade);
}
// Colour comes last, so an untextured Gouraud vertex is written with two zeros for u and v before
// it.
triangle_vertex tv(int x, int y, int u = 0, int v = 0, int color = 0) { return vertex(x, y, u, v, color); }

// The last vertex joins back to the first. On row k the slanted edge is at x = 10 - k, so with k =
// 3 columns 0 to 7 are filled, and ksolidpoly shows them one row lower, on row 4.
const std::vector<poly_point> kTriangle = {{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}};
const std::vector<poly_point> kDiamond = {{5, 0, 0, 0}, {10, 5, 0, 0}, {5, 10, 0, 0}, {0, 5, 0, 0}};
// This shape separates the two polygon routines. In the upper rows the edges are met in vertex
// order at x = 3, 7, 10, 0. ksolidpoly uses the first and the last, 3 and 0, and fills only the
// left arm; the scan polygon sorts them to 0, 3, 7, 10 and fills both arms as pairs. Below row 6
// only 10 and 0 remain, and the two agree.
const std::vector<poly_point> kU = {{0, 0, 0, 0},  {3, 0, 0, 0},   {3, 6, 0, 0},  {7, 6, 0, 0},
                                    {7, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 0, 0}, {0, 10, 0, 0}};

class GoldenTest : public ::testing::Test {
protected:
    // Memory for the normal screen, which knormscreen goes back to. The cases themselves draw on
    // surface.
    std::vector<uint8_t> screen = std::vector<uint8_t>(320 * 200);
    // One block serves all cases, so each must be cleared before it is drawn on.
    kel_test::BlockPtr surface{kallocblock(BW, BH)};
    // The toolkit gets its screen first, then the working memory of the polygon and triangle
    // calls, which the cases use without setting it up themselves.
    void SetUp() override {
        kelos2init(320, 200, screen.data());
        kinitpoly(200);
        kinit_triangle_renderer(200);
    }
    // Going back to the normal screen here as well makes sure that drawing no longer points at
    // surface when the fixture frees it, even if a test ended in the middle of a case.
    void TearDown() override {
        knormscreen();
        kdeinitpoly();
        kdeinit_triangle_renderer();
    }
};

TEST_F(GoldenTest, EveryCaseDrawsItsPicture) {
    // In the pictures a dot is 0, the digits are 1 to 9 and the letters go on from a = 10 to z =
    // 35. A drawn 0 therefore looks like an empty pixel unless the case has another background.
    const Golden cases[] = {
        // ---- polygons: rows appear one lower; at most two crossings a row
        {"triangle: row k from column 0 to 11 - k", [] { solid(kTriangle); },
         rows({"........................", "11111111111.............", "1111111111..............",
               "111111111...............", "11111111................", "1111111.................",
               "111111..................", "11111...................", "1111....................",
               "111.....................", "11......................", "........................"})},
        {"square: 11 columns of rows 1 to 10", [] { solid({{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 0, 0}, {0, 10, 0, 0}}); },
         rows({"........................", "11111111111.............", "11111111111.............",
               "11111111111.............", "11111111111.............", "11111111111.............",
               "11111111111.............", "11111111111.............", "11111111111.............",
               "11111111111.............", "11111111111.............", "........................"})},
        {"diamond", [] { solid(kDiamond); },
         rows({"........................", ".....1..................", "....111.................",
               "...11111................", "..1111111...............", ".111111111..............",
               "11111111111.............", ".111111111..............", "..1111111...............",
               "...11111................", "....111.................", "........................"})},
        {"concave: only the first crossing in vertex order and the last", [] { solid(kU); },
         rows({"........................", "1111....................", "1111....................",
               "1111....................", "1111....................", "1111....................",
               "1111....................", "11111111111.............", "11111111111.............",
               "11111111111.............", "11111111111.............", "........................"})},
        {"rows cut to the surface, not the clip window; columns to the clip window",
         [] { solid({{-5, -20, 0, 0}, {30, -20, 0, 0}, {30, 40, 0, 0}, {-5, 40, 0, 0}}); },
         rows({"..111111................", "..111111................", "..111111................",
               "..111111................", "..111111................", "..111111................",
               "..111111................", "..111111................", "..111111................",
               "..111111................", "..111111................", "..111111................"}),
         0, {2, 3, 7, 5}},
        {"offset moves every vertex", [] { solid(kDiamond, 12, -4); },
         rows({"..............1111111...", ".............111111111..", "............11111111111.",
               ".............111111111..", "..............1111111...", "...............11111....",
               "................111.....", "........................"})},
        {"one vertex draws nothing", [] { solid({{3, 3, 0, 0}}); },
         rows({"........................", "........................", "........................",
               "........................", "........................", "........................",
               "........................", "........................", "........................",
               "........................", "........................", "........................"})},
        {"Gouraud ramps: 10 up to 20 over 6 pixels, 20 down to 10 over 11",
         [] {
             // The third field is the colour. The letters a, b, d, f, h, j are 10, 11, 13, 15, 17,
             // 19, so the rising ramp stops one short of 20. The falling one shows f (15) twice
             // and ends at b (11). Both shapes are two rows high, and the second is moved down by
             // 4, which puts it on rows 5 and 6.
             poly_point up[] = {{0, 0, 10, 0}, {5, 0, 20, 0}, {5, 2, 20, 0}, {0, 2, 10, 0}};
             kgouraudpoly(up, 4, 0, 0);
             poly_point down[] = {{0, 0, 20, 0}, {10, 0, 10, 0}, {10, 2, 10, 0}, {0, 2, 20, 0}};
             kgouraudpoly(down, 4, 0, 4);
         },
         rows({"........................", "abdfhj..................", "abdfhj..................",
               "........................", "........................", "kjihgffedcb.............",
               "kjihgffedcb.............", "........................", "........................",
               "........................", "........................", "........................"})},
        {"Gouraud span cut on the left keeps its colours",
         [] {
             // The same ramp as in the case before, with only columns 2 to 4 let through. They
             // must still show d, f, h; a ramp that started afresh at the clip edge would show a
             // first.
             poly_point up[] = {{0, 0, 10, 0}, {5, 0, 20, 0}, {5, 2, 20, 0}, {0, 2, 10, 0}};
             kgouraudpoly(up, 4, 0, 0);
         },
         rows({"........................", "..dfh...................", "..dfh...................",
               "........................", "........................", "........................",
               "........................", "........................", "........................",
               "........................", "........................", "........................"}),
         0, {2, 0, 4, 11}},
        {"textured square: row y shows texture row y - 1",
         [] {
             // Here the third and fourth fields are the texture column and row. Texture row 7
             // belongs to the bottom edge, which is not drawn, so the picture ends with row 6 of
             // the texture.
             poly_point sq[] = {{0, 0, 0, 0}, {7, 0, 7, 0}, {7, 7, 7, 7}, {0, 7, 0, 7}};
             ktexturedpoly(sq, 4, 0, 0, small_texture(), 0);
         },
         rows({"........................", "12345678................", "56789abc................",
               "9abcdefg................", "defghijk................", "hijklmno................",
               "lmnopqrs................", "pqrstuvw................", "........................",
               "........................", "........................", "........................"})},
        {"textured square cut on the left starts at the clipped texel; texels run on into the next row",
         [] {
             // Column 0 lies 3 pixels into the span, so it shows texel 3, value 4. Column 5 would
             // be texel 8 of a texture only 8 wide, and so reads the first texel of the next row,
             // value 5: hence 45678 followed by 567.
             poly_point sq[] = {{-3, 0, 0, 0}, {7, 0, 10, 0}, {7, 3, 10, 3}, {-3, 3, 0, 3}};
             ktexturedpoly(sq, 4, 0, 0, small_texture(), 0);
         },
         rows({"........................", "45678567................", "89abc9ab................",
               "cdefgdef................", "........................"})},
        // ---- scan polygons: every crossing, even-odd pairs
        {"scan diamond", [] { scan(kDiamond); },
         rows({"........................", "....111.................", "...11111................",
               "..1111111...............", ".111111111..............", "11111111111.............",
               ".111111111..............", "..1111111...............", "...11111................",
               "....111.................", ".....1..................", "........................"})},
        {"scan U shape: two spans, then one", [] { scan(kU); },
         rows({"........................", "1111...1111.............", "1111...1111.............",
               "1111...1111.............", "1111...1111.............", "1111...1111.............",
               "1111...1111.............", "11111111111.............", "11111111111.............",
               "11111111111.............", "11111111111.............", "........................"})},
        {"scan: crossings sorted, paired alternately",
         [] { scan({{0, 0, 0, 0}, {4, 2, 0, 0}, {8, 0, 0, 0}, {8, 2, 0, 0}, {0, 2, 0, 0}}); },
         rows({"........................", "111...111...............", "111111111...............",
               "........................"})},
        {"scan: a row of three crossings draws one span, between the first two",
         [] {
             // The lists are built by hand to get an odd number of crossings. The size is in
             // bytes, so three int16_t values count as 6. Columns 1 to 3 are filled and the 6 has
             // no partner. There is an entry for each of the 12 rows, and as all of it is on the
             // stack, kfree_scanpoly is not called.
             int16_t three[] = {1, 3, 6}, *lists[BH] = {nullptr, three};
             uint16_t bytes[BH] = {0, 6};
             scan_polygon s{lists, bytes};
             ksetcolor(1);
             kdraw_scanpoly(0, 0, &s, khline);
         },
         rows({"........................", ".111....................", "........................"})},
        // ---- triangles
        {"solid: rows 0 to 9, the bottom row left out", [] { tri(Member::solid, tv(0, 0), tv(10, 0), tv(0, 10)); },
         rows({"11111111111.............", "1111111111..............", "111111111...............",
               "11111111................", "1111111.................", "111111..................",
               "111111..................", "11111...................", "1111....................",
               "111.....................", "........................", "........................"})},
        {"Gouraud: the bottom row too", [] { tri(Member::gouraud, tv(0, 0, 0, 0, 1), tv(10, 0, 0, 0, 1), tv(0, 10, 0, 0, 1)); },
         rows({"11111111111.............", "1111111111..............", "111111111...............",
               "11111111................", "1111111.................", "111111..................",
               "111111..................", "11111...................", "1111....................",
               "111.....................", "11......................", "........................"})},
        {"Gouraud colours 0, 0, 1, 2; the first two vertices either way",
         [] {
             // Colours run from 0 to 3 over columns 0 to 3, but the last pixel gets 2. The second
             // triangle is the same one ten columns to the right with its first two vertices
             // swapped, and must look the same. The background of 5 shows that the zeros are
             // really drawn, and only the top row is compared.
             tri(Member::gouraud, tv(0, 0, 0, 0, 0), tv(3, 0, 0, 0, 3), tv(0, 5, 0, 0, 0));
             tri(Member::gouraud, tv(13, 0, 0, 0, 3), tv(10, 0, 0, 0, 0), tv(10, 5, 0, 0, 0));
         },
         rows({"..12555555..125555555555"}), 5},
        {"translucent Gouraud: no right end, no bottom row",
         [] { tri(Member::translucent_gouraud, tv(0, 0, 0, 0, 0), tv(3, 0, 0, 0, 3), tv(0, 5, 0, 0, 0)); },
         rows({"556555555555555555555555"}), 5},
        {"three vertices on one row: only Gouraud draws, from the first to the second",
         [] {
             // Each member has a row of its own, so the picture tells which of them drew. The
             // Gouraud line ends at column 10, its second vertex, though the third lies at 20.
             tri(Member::solid, tv(0, 0), tv(10, 0), tv(20, 0));
             tri(Member::translucent_gouraud, tv(0, 1), tv(10, 1), tv(20, 1));
             tri(Member::gouraud, tv(0, 2, 0, 0, 1), tv(10, 2, 0, 0, 1), tv(20, 2, 0, 0, 1));
         },
         rows({"........................", "........................", "11111111111.............",
               "........................", "........................", "........................",
               "........................", "........................", "........................",
               "........................", "........................", "........................"})},
        {"tie order: the same rows given in another order differ in the last row",
         [] {
             // Both triangles have the same shape, the second six rows lower with the two base
             // vertices swapped. Their rows match until the base, which covers columns 1 to 10 in
             // the first and 0 to 10 in the second.
             tri(Member::gouraud, tv(0, 5, 0, 0, 1), tv(10, 5, 0, 0, 1), tv(5, 0, 0, 0, 1));
             tri(Member::gouraud, tv(10, 11, 0, 0, 2), tv(0, 11, 0, 0, 2), tv(5, 6, 0, 0, 2));
         },
         rows({".....1..................", "....111.................", "...11111................",
               "...111111...............", "..11111111..............", ".1111111111.............",
               ".....2..................", "....222.................", "...22222................",
               "...222222...............", "..22222222..............", "22222222222............."})},
        {"one column: solid rows 0 to 9, Gouraud 0 to 10, translucent nothing",
         [] {
             // With no width, the only column is also the right end, which the translucent member
             // leaves out, so column 5 stays empty. The solid one loses just its bottom row, 10.
             tri(Member::solid, tv(1, 0), tv(1, 5), tv(1, 10));
             tri(Member::gouraud, tv(3, 0, 0, 0, 2), tv(3, 5, 0, 0, 2), tv(3, 10, 0, 0, 2));
             tri(Member::translucent_gouraud, tv(5, 0, 0, 0, 3), tv(5, 5, 0, 0, 3), tv(5, 10, 0, 0, 3));
         },
         rows({".1.2....................", ".1.2....................", ".1.2....................",
               ".1.2....................", ".1.2....................", ".1.2....................",
               ".1.2....................", ".1.2....................", ".1.2....................",
               ".1.2....................", "...2....................", "........................"})},
        {"wholly above or below the clip window: nothing",
         [] {
             // The window holds rows 3 to 8. The triangles lie on rows 0 to 2 and 9 to 11, right
             // against it, so a member that is off by a single row at either edge would leave a
             // mark.
             for (Member m : all_members) {
                 tri(m, tv(0, 0, 0, 0, 1), tv(10, 0, 0, 0, 1), tv(0, 2, 0, 0, 1));
                 tri(m, tv(0, 9, 0, 0, 1), tv(10, 9, 0, 0, 1), tv(0, 11, 0, 0, 1));
             }
         },
         rows({"........................", "........................", "........................",
               "........................", "........................", "........................",
               "........................", "........................", "........................",
               "........................", "........................", "........................"}),
         0, {0, 3, BW - 1, 8}},
        {"reaching past the clip window: solid ends a row above clip_bottom, Gouraud at it",
         [] {
             // The window holds rows 2 to 5. Row 2 is 9 pixels wide, as in the unclipped pictures,
             // so the edges must be stepped past the hidden rows and not begun again at the
             // window's top.
             tri(Member::solid, tv(0, 0), tv(10, 0), tv(0, 10));
             tri(Member::gouraud, tv(12, 0, 0, 0, 2), tv(22, 0, 0, 0, 2), tv(12, 10, 0, 0, 2));
         },
         rows({"........................", "........................", "111111111...222222222...",
               "11111111....22222222....", "1111111.....2222222.....", "............222222......",
               "........................", "........................", "........................",
               "........................", "........................", "........................"}),
         0, {0, 2, BW - 1, 5}},
        {"a colour of 266 counts as 10: only the low 8 bits",
         [] { tri(Member::gouraud, tv(0, 0, 0, 0, 266), tv(4, 0, 0, 0, 266), tv(0, 4, 0, 0, 266)); },
         rows({"aaaaa...................", "aaaa....................", "aaa.....................",
               "aaa.....................", "aa......................", "........................"})},
        // ---- textured triangles on (0, 0, 0, 0), (7, 0, 7, 0), (0, 7, 0, 7)
        {"texture: columns 0, 0, 1, ..., 6 in row 0; row 7 twice texture (0, 6)",
         [] { tri(Member::texture, tv(0, 0, 0, 0), tv(7, 0, 7, 0), tv(0, 7, 0, 7)); },
         rows({"11234567................", "1123456.................", "99abcd..................",
               "hhijk...................", "ppqrr...................", "1122....................",
               "99a.....................", "hh......................", "........................"})},
        {"flat-shaded texture: shade 2 over columns 0 to 7",
         [] { tri(Member::flat_shaded, tv(0, 0, 0, 0), tv(7, 0, 7, 0), tv(0, 7, 0, 7), 2); },
         rows({"3456789a................", "3cdefgh.................", "bclmno..................",
               "jktuv...................", "rrs56...................", "334d....................",
               "bbc.....................", "jj......................", "........................"})},
        {"translucent texture: columns 0 to 6 only, nothing in row 7",
         [] { tri(Member::translucent_texture, tv(0, 0, 0, 0), tv(7, 0, 7, 0), tv(0, 7, 0, 7)); },
         rows({"2345678111111111", "2bcdef1111111111", "abklm11111111111", "ijst111111111111",
               "qqr4111111111111", "2231111111111111", "aa11111111111111", "1111111111111111"}), 1},
        {"Gouraud-shaded texture: texture columns 0 to 3 at levels 0 to 3",
         [] { tri(Member::gouraud_shaded, tv(0, 0, 0, 0, 0), tv(3, 0, 3, 0, 3), tv(0, 5, 0, 5, 0)); },
         rows({"1357...................."})},
        {"a texel of 0 is drawn like any other",
         [] {
             // Calls the member directly because tri always passes the big texture. Nothing is
             // written to this block, so the picture counts on kallocblock handing out zeroed
             // pixels; the background of 35, printed as z, makes the zeros drawn over it visible.
             kel_test::BlockPtr zero(kallocblock(256, 256));
             triangle_vertex v[3] = {tv(0, 0), tv(3, 0), tv(0, 3)};
             ktriangle_texture(v, zero);
         },
         rows({"....zzzz", "...zzzzz", "...zzzzz", "..zzzzzz", "zzzzzzzz"}), 35},
        {"u from -1 to 0 at texture row 0 reads column 255 of row 255: the borrow lowers the row",
         [] { tri(Member::texture, tv(0, 0, -1, 0), tv(3, 0, 0, 0), tv(0, 5, -1, 0)); },
         rows({"wwww"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drawing moves to the block, and the clear comes before the clip window is set: the
        // pictures also cover pixels outside the window, and these must hold the background and
        // not the previous case's drawing.
        ksetscreen(surface);
        kcls(c.background);
        kclip(static_cast<int16_t>(c.clip.l), static_cast<int16_t>(c.clip.t), static_cast<int16_t>(c.clip.r),
              static_cast<int16_t>(c.clip.b));
        c.draw();
        // Back to the normal screen before the result is read. A mismatch does not stop the loop,
        // so one run reports every failing case by name.
        knormscreen();
        // The size compared comes from the expected text, so a short picture checks only the top
        // left corner of the block. The text of the last case, wwww and a line end, gives 1 line
        // and width 4, that is columns 0 to 3 of row 0. Each row, the last too, must end in a
        // newline for this to work.
        const int lines = static_cast<int>(std::count(c.expected.begin(), c.expected.end(), '\n'));
        const int width = static_cast<int>(c.expected.find('\n'));
        // The corners passed are inclusive, hence the two subtractions of 1.
        EXPECT_EQ(picture(surface.pixels(), BW, 0, 0, width - 1, lines - 1), c.expected);
    }
}

}  // namespace
