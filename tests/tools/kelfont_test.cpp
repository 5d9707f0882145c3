// kelfont, run as a program on BDF fonts written by the test; what it
// writes is loaded with kloadfont and drawn.
#include <filesystem>
#include <sstream>

#include "compiler_quirks.h"
#include "child_process.h"
#include "temp_dir.h"
#include "test_support.h"

namespace {

using kel_test::ChildResult;

ChildResult kelfont(std::vector<std::string> args) { return kel_test::run_program(KELFONT_PROGRAM, std::move(args)); }

// The rows run from top to bottom, and there must be h of them with w characters each: bdf()
// writes h into BBX but one bitmap line per row, and indexes every row up to w without checking
// its length.
struct BdfGlyph {
    std::string name;
    // xoff and yoff place the lower left corner of the w x h box relative to the origin on the
    // baseline, so a yoff of -2 lets a glyph hang two rows below it.
    int code, advance, w, h, xoff, yoff;
    std::vector<std::string> rows;  // '#' and '.', w characters each
};

// A BDF font of ascent 6 and descent 2.
std::string bdf(const std::vector<BdfGlyph> &glyphs, int ascent = 6, int descent = 2) {
    // The bounding box line is the same whatever glyphs are passed, while the ascent and descent
    // follow the arguments. STARTPROPERTIES 2 has to match the two properties written after it.
    std::ostringstream s;
    s << "STARTFONT 2.1\nCOMMENT written by the kelfont test\nFONT -test-small\nSIZE 8 75 75\n"
      << "FONTBOUNDINGBOX 8 8 0 -2\nSTARTPROPERTIES 2\nFONT_ASCENT " << ascent << "\nFONT_DESCENT " << descent
      << "\nENDPROPERTIES\nCHARS " << glyphs.size() << "\n";
    for (const BdfGlyph &g : glyphs) {
        s << "STARTCHAR " << g.name << "\nENCODING " << g.code << "\nSWIDTH 500 0\nDWIDTH " << g.advance
          << " 0\nBBX " << g.w << " " << g.h << " " << g.xoff << " " << g.yoff << "\nBITMAP\n";
        for (const std::string &r : g.rows) {
            // BDF pads every row to whole bytes: 5 pixels take 1 byte, 72 take 9 and 80 take 10.
            // The unused low bits stay 0.
            std::vector<int> bytes(static_cast<size_t>((g.w + 7) / 8), 0);
            // The leftmost pixel is the top bit, so "..#.." becomes 20 and "#...#" becomes 88.
            for (int i = 0; i < g.w; ++i)
                if (r[static_cast<size_t>(i)] == '#') bytes[static_cast<size_t>(i / 8)] |= 0x80 >> (i % 8);
            char hex[3];
            for (int b : bytes) {
                std::snprintf(hex, sizeof hex, "%02X", b);
                s << hex;
            }
            s << "\n";
        }
        s << "ENDCHAR\n";
    }
    s << "ENDFONT\n";
    return s.str();
}

void write_text(const std::string &path, const std::string &text) {
    kel_test::write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The box of 6 rows stands on the baseline and is one column narrower than the advance, which
// leaves a blank column before the next glyph.
const BdfGlyph glyph_A{"A", 'A', 6, 5, 6, 0, 0, {"..#..", ".#.#.", "#...#", "#####", "#...#", "#...#"}};
// Five rows from 2 below the baseline reach 3 above it; with an ascent of 6 they fill rows 3 to 7
// of the 8-row cell.
const BdfGlyph glyph_g{"g", 'g', 5, 4, 5, 0, -2, {".###", "#..#", ".###", "...#", "###."}};

struct Kelfont : kel_test::ScreenTest {
    kel_test::TempDir dir;
};

TEST_F(Kelfont, ConvertsAFontAndTextIsDrawnWithIt) {
    BdfGlyph high{"eacute", 233, 6, 5, 6, 0, 0, glyph_A.rows};
    // One row of 80 pixels, 8 more than the 72 that the message below gives as the limit.
    BdfGlyph wide{"wide", 'W', 80, 80, 1, 0, 0, {std::string(80, '#')}};
    write_text(dir.file("small.bdf"), bdf({glyph_A, glyph_g, high, wide}));
    ChildResult r = kelfont({dir.file("small.bdf"), dir.file("small.fnt")});
    // Leaving glyphs out is reported on stderr but is no failure, as long as some glyph remains to
    // be written.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("left out 1 glyph with codes above 127"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("233 (eacute)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("left out 1 glyph wider than 72 pixels: 87 'W' (wide) 80 wide"), std::string::npos) << r.err;

    kfont f = kloadfont(dir.file("small.fnt").c_str());
    ASSERT_NE(f, nullptr);
    ktextcolor(9);
    ktexttransparent(0);
    kouttextxy(10, 20, f, "Ag");
    // The pen moves on by the advances, not by the box widths: 10 + 6 + 5 = 21.
    EXPECT_EQ(text_x, 21);
    EXPECT_EQ(kgettextheight("Ag", f), 8);
    // W and code 233 were left out of the font and add nothing to the width, so it stays 6 + 5 =
    // 11.
    EXPECT_EQ(kgettextwidth("AgW\xE9", f), 11);
    // A sits on the baseline (rows 0-5 of the cell), g reaches 2 rows below it.
    std::vector<std::string> want = {"..#........", ".#.#.......", "#...#......", "#####..###.",
                                     "#...#.#..#.", "#...#..###.", ".........#.", "......###.."};
    // Reads the 11 x 8 cell back from the screen; a pixel of a colour other than 9 counts as
    // background.
    for (int j = 0; j < 8; ++j) {
        std::string row;
        for (int i = 0; i < 11; ++i) row += at(10 + i, 20 + j) == 9 ? '#' : '.';
        EXPECT_EQ(row, want[static_cast<size_t>(j)]) << "row " << j;
    }
    kfreefont(f);
}

TEST_F(Kelfont, GlyphsPastTheReachOfTheDrawingCodeAreLeftOut) {
    // 128 glyphs of 72 x 40: 364 bytes each, more than 32768 in all.
    std::vector<BdfGlyph> glyphs;
    for (int c = 0; c < 128; ++c) {
        // The box is one row high, yet the glyph fills a cell of 40 rows, because the cell height
        // comes from the ascent 30 and descent 10 passed to bdf() below.
        KEL_GCC_FALSE_POSITIVE(BdfGlyph g{"g" + std::to_string(c), c, 72, 72, 1, 0, 0, {std::string(72, c % 2 ? '#' : '.')}};)
        glyphs.push_back(g);
    }
    write_text(dir.file("big.bdf"), bdf(glyphs, 30, 10));
    ChildResult r = kelfont({dir.file("big.bdf"), dir.file("big.fnt")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 32491 / 364 rounds down to 89, so codes 0 to 88 are stored and 39 glyphs are left out. As
    // the codes start at 0, the first one named in the message equals the count stored.
    size_t stored = (32768 - 17 - 256 - 4) / 364;
    EXPECT_NE(r.err.find("left out " + std::to_string(128 - stored) +
                         " glyphs past the first 32768 bytes, which the drawing code cannot reach: " +
                         std::to_string(stored)),
              std::string::npos)
        << r.err;
    EXPECT_LE(std::filesystem::file_size(dir.file("big.fnt")), 32768u);
    kfont f = kloadfont(dir.file("big.fnt").c_str());
    std::string text;
    // Starts at 1 because a zero byte would end the C string. The width therefore counts 88
    // glyphs, codes 1 to 88, and the codes from 89 on add nothing.
    for (size_t c = 1; c < 128; ++c) text += static_cast<char>(c);
    EXPECT_EQ(kgettextwidth(text.c_str(), f), 72 * static_cast<int>(stored - 1));
    kfreefont(f);
}

TEST_F(Kelfont, FailuresAndUsage) {
    // The sole glyph has a code above 127, so nothing is left to store and the run fails instead
    // of writing an empty font.
    write_text(dir.file("high.bdf"), bdf({{"x", 300, 5, 4, 1, 0, 0, {"####"}}}));
    ChildResult r = kelfont({dir.file("high.bdf"), dir.file("out.fnt")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.fnt")));

    std::string damaged = bdf({glyph_A});
    damaged.replace(damaged.find("BITMAP\n") + 7, 2, "zz");
    write_text(dir.file("damaged.bdf"), damaged);
    r = kelfont({dir.file("damaged.bdf"), dir.file("out.fnt")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("damaged.bdf:17: bitmap row 'zz' of glyph A is not hexadecimal"), std::string::npos)
        << r.err;

    std::string whole = bdf({glyph_A});
    // The bitmap rows are complete, but ENDCHAR and ENDFONT are gone.
    write_text(dir.file("cut.bdf"), whole.substr(0, whole.find("ENDCHAR")));
    EXPECT_EQ(kelfont({dir.file("cut.bdf"), dir.file("out.fnt")}).exit_code, 1);
    EXPECT_EQ(kelfont({dir.file("none.bdf"), dir.file("out.fnt")}).exit_code, 1);
    // The failing runs share this output name, so one check covers them all.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.fnt")));

    r = kelfont({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("usage: kelfont", 0), 0u);
    r = kelfont({"--bold", "a.bdf", "b.fnt"});
    // Status 2 stands for a wrong command line, 1 for a font that cannot be read or converted.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("unknown option --bold\nusage: kelfont"), std::string::npos) << r.err;
    EXPECT_EQ(kelfont({dir.file("high.bdf")}).exit_code, 2);
}

}  // namespace

namespace {

TEST(Fontsheet, DrawsTheBuiltInFontAndAnswersUsage) {
    kel_test::TempDir dir;
    ChildResult r = kel_test::run_program(FONTSHEET_PROGRAM, {"--scale", "1", dir.file("f.ppm")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<uint8_t> ppm = kel_test::read_bytes(dir.file("f.ppm"));
    std::string head(ppm.begin(), ppm.begin() + 15);
    EXPECT_EQ(head, "P6\n188 174\n255\n");
    // The 15 header bytes are followed by three bytes per pixel: 15 + 98136 = 98151.
    EXPECT_EQ(ppm.size(), 15u + 188 * 174 * 3);
    EXPECT_EQ(kel_test::run_program(FONTSHEET_PROGRAM, {"--help"}).exit_code, 0);
    r = kel_test::run_program(FONTSHEET_PROGRAM, {"-x", "f.ppm"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("usage: fontsheet"), std::string::npos);
}

}  // namespace
