// Loaded fonts: kloadfont from a plain file and from a library file, text
// in glyphs of odd sizes clipped at every edge, the signed and unsigned
// readings, and damaged fonts that must never be read outside their data.
#include <filesystem>
#include <functional>

#include "child_process.h"
#include "font_builder.h"
#include "temp_dir.h"
#include "test_support.h"

namespace {

using kel_test::TestGlyph;
using Bytes = std::vector<uint8_t>;

// Owns one loaded font and frees it when the test body is left, also when a failed ASSERT returns
// early. Copying is deleted because two owners would free the same memory twice. A failed load
// leaves f null, and the destructor hands that null to kfreefont.
struct Font {
    kfont f;
    explicit Font(kfont p) : f(p) {}
    ~Font() { kfreefont(f); }
    Font(const Font &) = delete;
    Font &operator=(const Font &) = delete;
    operator kfont() const { return f; }
};

// The toolkit keeps its library, text and clip settings in globals, so SetUp and TearDown both put
// them back to a known state. A library left set by one test would otherwise change where the next
// test's kloadfont looks.
struct LoadedFont : kel_test::ScreenTest {
    kel_test::TempDir dir;

    void SetUp() override {
        ScreenTest::SetUp();
        setlib(nullptr);
        setpassword("");
        ktexttransparent(0);
        ktextgrid(0);
    }
    void TearDown() override {
        setlib(nullptr);
        ktexttransparent(0);
        ktextgrid(0);
        ScreenTest::TearDown();
    }
    // Writes bytes to a file in the test's folder and loads that file by its full path. The
    // default name is reused, so a second call overwrites the first file. The caller owns the
    // result and normally wraps it in Font.
    kfont load(const Bytes &bytes, const std::string &name = "test.fnt") {
        kel_test::write_bytes(dir.file(name), bytes);
        return kloadfont(dir.file(name).c_str());
    }
    // Fills the screen with values from 20 to 219. The clipping test draws in 5, 6, 7 and 240, all
    // outside that range, so each pixel drawn or missed by mistake differs from its surroundings.
    // The same seed gives the same picture.
    void noise(unsigned seed) {
        std::mt19937 rng(seed);
        for (uint8_t &p : screen) p = static_cast<uint8_t>(rng() % 200 + 20);
    }
};

TEST_F(LoadedFont, TheFontIsTheFileByteForByte) {
    std::mt19937 rng(1);
    Bytes file = kel_test::font_file({kel_test::random_glyph('a', 9, 10, rng)});
    Font f(load(file));
    ASSERT_NE(f.f, nullptr);
    // The font pointer is the address of the file's first byte, so file offsets count from it
    // directly. A 9 x 10 glyph has 2-byte rows, which makes 273 + 4 + 20 = 297 bytes to compare.
    EXPECT_EQ(Bytes(f.f, f.f + file.size()), file);
    EXPECT_EQ(kloadfont(dir.file("missing.fnt").c_str()), nullptr);
    kfreefont(nullptr);
}

// Widths 1, 7, 8, 9, 17 and 72 in every transparency mode, at positions
// that cross each edge of the clip window and its corners.
TEST_F(LoadedFont, OddSizesClippedAtEveryEdge) {
    std::mt19937 rng(7);
    std::vector<TestGlyph> glyphs;
    const int widths[] = {1, 7, 8, 9, 17, 72};
    // The codes run from 'A' to 'F' and the heights are 3, 5, 7, 9, 11 and 13. The widths lie on
    // both sides of the byte boundaries, and 72 is the widest here: width 73 is refused in the
    // damaged-font test.
    for (int i = 0; i < 6; ++i) glyphs.push_back(kel_test::random_glyph('A' + i, widths[i], 3 + 2 * i, rng));
    Font f(load(kel_test::font_file(glyphs)));
    ASSERT_NE(f.f, nullptr);
    const int left = 50, top = 40, right = 250, bottom = 150;
    // All four bounds belong to the window, so column 250 and row 150 are still drawn.
    kclip(left, top, right, bottom);
    for (const TestGlyph &g : glyphs) {
        std::vector<std::pair<int, int>> spots;
        // Slides the glyph from wholly outside to fully inside. For width 8 at the left edge x
        // runs from 41 to 52: at 42 the glyph ends in column 49 and nothing shows, at 43 one
        // column shows, at 50 all of it does. The right edge mirrors this, with d = 0 putting the
        // last column on 250.
        for (int d = -g.width - 1; d <= 2; ++d) {
            spots.push_back({left + d, 60});
            spots.push_back({right - g.width + 1 - d, 60});
        }
        for (int d = -g.height - 1; d <= 2; ++d) {
            spots.push_back({100, top + d});
            spots.push_back({100, bottom - g.height + 1 - d});
        }
        // Two opposite corners cut the glyph in both directions at once. The last spot, x = -950,
        // lies far more than a glyph's width outside, so the columns to skip outnumber those the
        // glyph has.
        spots.push_back({left - g.width / 2, top - g.height / 2});
        spots.push_back({right - g.width / 2, bottom - g.height / 2});
        spots.push_back({left - 1000, top});
        for (int mode : {0, 1, 2}) {
            ktexttransparent(static_cast<int16_t>(mode));
            ktextcolor(static_cast<int16_t>(5 + mode));
            ktextbackground(240);
            for (auto [x, y] : spots) {
                // The seed depends on the position, and a negative sum wraps to a large unsigned
                // value, which is still a valid seed. The copy is taken after the noise, so pixels
                // that must stay untouched are compared as well.
                noise(static_cast<unsigned>(x * 7 + y));
                std::vector<uint8_t> want = screen;
                kel_test::reference_draw(want, W, g, x, y);
                // The return value is the full glyph width even where clipping hides part or all
                // of the glyph, since callers advance by it.
                ASSERT_EQ(koutchar(static_cast<int16_t>(g.code), static_cast<int16_t>(x), static_cast<int16_t>(y), f),
                          g.width);
                ASSERT_EQ(screen, want) << "width " << g.width << " mode " << mode << " at " << x << "," << y;
            }
        }
        std::string one(1, static_cast<char>(g.code));
        EXPECT_EQ(kgettextwidth(one.c_str(), f), g.width);
        EXPECT_EQ(kgettextheight(one.c_str(), f), g.height);
    }
}

TEST_F(LoadedFont, StringsAdvanceByTheGlyphWidths) {
    std::mt19937 rng(3);
    std::vector<TestGlyph> glyphs{kel_test::random_glyph('a', 5, 9, rng), kel_test::random_glyph('b', 17, 4, rng)};
    Font f(load(kel_test::font_file(glyphs)));
    ktextcolor(9);
    ktextgrid(1);  // no part with a loaded font
    std::vector<uint8_t> want = screen;
    // The pen positions follow from the widths 5 and 17: a at 10, b at 10 + 5 = 15, the second a
    // at 15 + 17 = 32. Code 200 between them adds nothing.
    kel_test::reference_draw(want, W, glyphs[0], 10, 20);
    kel_test::reference_draw(want, W, glyphs[1], 15, 20);
    kel_test::reference_draw(want, W, glyphs[0], 32, 20);
    // The literal is split after \xC8 because a hex escape takes in all hex digits that follow,
    // and the letter a is one.
    kouttextxy(10, 20, f, "ab\xC8" "a");
    EXPECT_EQ(screen, want);
    EXPECT_EQ(text_x, 10 + 5 + 17 + 0 + 5);
    EXPECT_EQ(text_y, 20);
    EXPECT_EQ(kgettextwidth("ab\xC8" "a", f), 27);
    // The height is the 9 of glyph a although b is just 4 high. With a loaded font an empty
    // string, or one whose codes have no glyph, has height 0.
    EXPECT_EQ(kgettextheight("ab\xC8" "a", f), 9);
    EXPECT_EQ(kgettextheight("", f), 0);
    EXPECT_EQ(kgettextheight("\xC8", f), 0);
    // Code 200 and codes with no glyph (offset 0: the header, W 0) draw nothing.
    std::vector<uint8_t> before = screen;
    // The 256-byte table has 2 bytes for each code and so ends at code 127. Codes 200 and -1 have
    // no entry at all, while 'z' has one that holds 0.
    EXPECT_EQ(koutchar(200, 0, 0, f), 0);
    EXPECT_EQ(koutchar(-1, 0, 0, f), 0);
    EXPECT_EQ(koutchar('z', 0, 0, f), 0);
    EXPECT_EQ(screen, before);
    // In cell mode a loaded font takes pixel coordinates.
    std::fill(screen.begin(), screen.end(), 0);
    std::fill(want.begin(), want.end(), 0);
    // Cell mode is still on from the start of the test. With the built-in font, cell 2,3 would be
    // pixel 16,24, but the expected glyph here stands at 2,3.
    koutchar('a', 2, 3, f);
    kel_test::reference_draw(want, W, glyphs[0], 2, 3);
    EXPECT_EQ(screen, want);
}

// A font the program built itself is drawn as it is.
TEST_F(LoadedFont, AFontInTheProgramsOwnMemory) {
    std::mt19937 rng(5);
    TestGlyph g = kel_test::random_glyph('x', 12, 6, rng);
    Bytes file = kel_test::font_file({g});
    ktextcolor(4);
    std::vector<uint8_t> want = screen;
    kel_test::reference_draw(want, W, g, 3, 4);
    // The bytes belong to the vector, so they are passed as a bare pointer and not wrapped in
    // Font, whose destructor would free them a second time.
    EXPECT_EQ(koutchar('x', 3, 4, file.data()), 12);
    EXPECT_EQ(screen, want);
}

// The drawing code reads the table offset as signed, the measuring code as
// unsigned: a table at 32768 or beyond is out of the drawing code's reach.
TEST_F(LoadedFont, SignedAndUnsignedReadingsOfTheOffsets) {
    std::mt19937 rng(11);
    Bytes file = kel_test::font_file({kel_test::random_glyph('k', 6, 7, rng)});
    Bytes big(40000, 0);
    // The whole font is copied to 33000, so its glyph moves from 273 to 33273. The header stays at
    // the start of big, and offsets are still counted from there.
    std::copy(file.begin(), file.end(), big.begin() + 33000);
    // The table moves to 33017 and its entry for 'k' with it.
    for (int c = 0; c < 128; ++c) {
        // Reads the little-endian entry; the shift binds tighter than the or. Entries of 0 are
        // left alone so that codes with no glyph keep pointing at the header instead of at 33000.
        int g = file[17 + 2 * c] | file[18 + 2 * c] << 8;
        if (g != 0) kel_test::put16(big, 33017 + 2 * static_cast<size_t>(c), g + 33000);
    }
    // As a signed 16-bit number 33017 is -32519, in front of the font, so koutchar draws nothing.
    // Read as unsigned it reaches the table, and "kk" measures 2 x 6 = 12.
    kel_test::put16(big, 15, 33017);
    Font f(load(big));
    std::vector<uint8_t> before = screen;
    ktextcolor(1);
    EXPECT_EQ(koutchar('k', 0, 0, f), 0);
    EXPECT_EQ(screen, before);
    EXPECT_EQ(kgettextwidth("kk", f), 12);
    EXPECT_EQ(kgettextheight("k", f), 7);
}

// Fonts whose fields point past their end, or whose glyph is too wide: the
// glyph draws nothing and measures 0, and nothing outside the font is read
// (the sanitizer build watches the heap around it).
TEST_F(LoadedFont, DamagedFontsNeverReadOutsideTheirData) {
    std::mt19937 rng(2);
    const TestGlyph g = kel_test::random_glyph('m', 9, 4, rng);
    const Bytes good = kel_test::font_file({g});
    // For 'm' the entry lies at 17 + 218 = 235 and the glyph at 273. Its rows take 2 x 4 = 8 bytes
    // after a 4-byte glyph header, so the intact font ends exactly at 285.
    const size_t entry = 17 + 2 * 'm', glyph = 17 + 256;
    // Each damage edits a fresh copy of the font, and draws tells whether the glyph must still
    // appear. Dropping one byte leaves 284 of the 285 needed, so it must not. Height 5 needs 10
    // row bytes and would end at 287.
    struct Case {
        const char *what;
        std::function<void(Bytes &)> damage;
        bool draws;
    } cases[] = {
        {"intact", [](Bytes &) {}, true},
        {"rows end one byte early", [](Bytes &f) { f.pop_back(); }, false},
        {"rows end at the end", [](Bytes &f) { f.push_back(0); }, true},
        {"glyph header cut", [&](Bytes &f) { f.resize(glyph + 3); }, false},
        {"glyph offset past the end", [&](Bytes &f) { kel_test::put16(f, entry, static_cast<int>(f.size()) - 1); }, false},
        {"glyph offset negative", [&](Bytes &f) { kel_test::put16(f, entry, 0xFFF0); }, false},
        {"table past the end", [](Bytes &f) { kel_test::put16(f, 15, static_cast<int>(f.size()) - 100); }, false},
        {"table offset negative", [](Bytes &f) { kel_test::put16(f, 15, 0x8000); }, false},
        {"table cut", [](Bytes &f) { f.resize(entry + 1); }, false},
        {"shorter than the header", [](Bytes &f) { f.resize(16); }, false},
        {"empty", [](Bytes &f) { f.clear(); }, false},
        {"width 73", [&](Bytes &f) {
             // Rows of width 73 take 10 bytes, 40 for the four rows. The 200 extra bytes hold them
             // easily, so the glyph is refused for its width and not for lack of data.
             kel_test::put16(f, glyph, 73);
             f.resize(f.size() + 200);
         }, false},
        {"width 65535", [&](Bytes &f) { kel_test::put16(f, glyph, 0xFFFF); }, false},
        {"height past the end", [&](Bytes &f) { kel_test::put16(f, glyph + 2, 5); }, false},
    };
    for (const Case &c : cases) {
        Bytes file = good;
        c.damage(file);
        Font f(load(file));
        // Loading does not judge the contents: a damaged or even empty file still gives a non-null
        // font with the file's bytes. The checks are made when a glyph is drawn or measured.
        ASSERT_NE(f.f, nullptr) << c.what;
        ASSERT_EQ(Bytes(f.f, f.f + file.size()), file) << c.what;
        std::fill(screen.begin(), screen.end(), 0);
        ktextcolor(1);
        ktexttransparent(2);
        std::vector<uint8_t> want = screen;
        if (c.draws) kel_test::reference_draw(want, W, g, 1, 1);
        EXPECT_EQ(koutchar('m', 1, 1, f), c.draws ? 9 : 0) << c.what;
        EXPECT_EQ(screen, want) << c.what;
        EXPECT_EQ(kgettextwidth("mm", f), c.draws ? 18 : 0) << c.what;
        EXPECT_EQ(kgettextheight("m", f), c.draws ? 4 : 0) << c.what;
        // The pen shows whether refused glyphs take up room: three good ones move it to 3 x 9 =
        // 27, three refused ones leave it at 0.
        kouttextxy(0, 0, f, "mmm");
        EXPECT_EQ(text_x, c.draws ? 27 : 0) << c.what;
    }
}

// Runs kellib with args; its exit code.
int kellib(std::vector<std::string> args) { return kel_test::run_program(KELLIB_PROGRAM, std::move(args)).exit_code; }

TEST_F(LoadedFont, FromALibraryFileTheEntrySizeIsTheLength) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    std::mt19937 rng(4);
    const TestGlyph g = kel_test::random_glyph('q', 8, 8, rng);
    Bytes file = kel_test::font_file({g});
    // A second glyph whose rows run past the font's entry into the next one.
    kel_test::put16(file, 17 + 2 * 'r', static_cast<int>(file.size()));
    // The header of an 8 x 30 glyph. The entry for 'r' points at offset 285, the end of the small
    // font, so in small.fnt this header is absent and in whole.fnt it is followed by its 30 row
    // bytes.
    Bytes tail{8, 0, 30, 0};
    kel_test::write_bytes(dir.file("small.fnt"), file);
    kel_test::write_bytes(dir.file("next.bin"), Bytes(4, 0));
    Bytes whole = file;
    whole.insert(whole.end(), tail.begin(), tail.end());
    whole.resize(whole.size() + 30, 0xFF);
    kel_test::write_bytes(dir.file("whole.fnt"), whole);
    std::string lib = dir.file("fonts.lib");
    ASSERT_EQ(kellib({"create", lib, "--seed", "99", dir.file("small.fnt"), dir.file("next.bin"),
                      dir.file("whole.fnt")}),
              0);
    setlib(lib.c_str());
    // The name has no folder and a different case from the file that was packed, so it has to be
    // found in the library regardless of case.
    Font f(kloadfont("Small.Fnt"));
    ASSERT_NE(f.f, nullptr);
    EXPECT_EQ(Bytes(f.f, f.f + file.size()), file);
    EXPECT_EQ(kgettextwidth("qr", f), 8);  // r reaches outside the entry
    Font w(kloadfont("whole.fnt"));
    // The table is the same as in small.fnt, but this entry is 285 + 4 + 30 = 319 bytes long and
    // holds all of r, so both glyphs count 8.
    EXPECT_EQ(kgettextwidth("qr", w), 16);
    setlib(nullptr);
}

TEST_F(LoadedFont, DataShorterThanTheEntryEndsTheProcess) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    std::mt19937 rng(4);
    kel_test::write_bytes(dir.file("a.fnt"), kel_test::font_file({kel_test::random_glyph('q', 8, 8, rng)}));
    std::string lib = dir.file("cut.lib");
    ASSERT_EQ(kellib({"create", lib, "--seed", "5", dir.file("a.fnt")}), 0);
    // The library holds a single font, and its last three bytes are taken away after kellib has
    // recorded the full size.
    std::filesystem::resize_file(lib, std::filesystem::file_size(lib) - 3);
    // kloadfont ends the process on a short read, so it runs in a child; in the test process it
    // would stop the whole test run.
    kel_test::ChildResult r = kel_test::run_in_child([&] {
        setlib(lib.c_str());
        kloadfont("A.FNT");
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Read Failed.\n");
}

}  // namespace
