// kelconv, run as a program on PNG files that Pillow writes and reads back,
// and on toolkit files read back through the toolkit's own loaders.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "../formats/image_support.h"
#include "compiler_quirks.h"
#include "child_process.h"
#include "temp_dir.h"
#include "test_support.h"

using kel_test::ChildResult;
using kel_test::read_bytes;
using kel_test::TempDir;
using kel_test::write_bytes;

namespace fs = std::filesystem;

namespace {

// Returns the result unchecked, because tests here expect failures as well as successes: exit_code
// is compared with 0, 1 or 2, and r.err and r.out are searched for the expected words.
ChildResult kelconv(std::vector<std::string> args) { return kel_test::run_program(KELCONV_PROGRAM, std::move(args)); }

// ASSERT_EQ needs a function that returns void, and its failure leaves only this helper, not the
// test that called it. The test then runs on, so a missing input shows up again in its own checks.
void pillow(std::vector<std::string> args) {
    args.insert(args.begin(), PILLOW_SCRIPT);
    ChildResult r = kel_test::run_program(PILLOW_PYTHON, args);
    // The macro is pasted between two string literals, so PILLOW_PYTHON must itself be a quoted
    // literal and not an expression.
    ASSERT_EQ(r.exit_code, 0) << "Pillow (" PILLOW_PYTHON ") failed: " << r.err;
}

// A PNG as Pillow decodes it.
struct Png {
    // The sizes stay 0 when the dump gave no readable first line, so a failed decode is an empty
    // picture and not garbage.
    int w = 0, h = 0;
    std::string mode;
    std::vector<int> palette;  // 768 values (mode P)
    // One int for each pixel in mode P, four in the other case, so pixel i is data[i] or starts at
    // data[4 * i]. The reader has to know which of the two it asked for.
    std::vector<int> data;     // indices (P) or R G B A per pixel
    // Filled for mode P only, and kept as the text of the dump's line, which is why a test
    // compares it with "0" and not with a number.
    std::string transparency;
};

// Reading stops at the first word that is not a number, without an error, and an empty line gives
// an empty vector. Callers index the result directly, so a short line is not caught here.
std::vector<int> numbers(const std::string &line) {
    std::istringstream in(line);
    std::vector<int> v;
    for (int x; in >> x;) v.push_back(x);
    return v;
}

// Runs the script's dump command and takes its output line by line: first width, height and mode,
// then for mode P the palette, the indices and the transparency, otherwise one line of R G B A
// values. The order of the getline calls must match the order in which the script prints. The
// check is EXPECT because ASSERT cannot be used in a function that returns a value.
Png decode(const std::string &path) {
    ChildResult r = kel_test::run_program(PILLOW_PYTHON, {PILLOW_SCRIPT, "dump", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::istringstream in(r.out);
    Png png;
    std::string line;
    std::getline(in, line);
    std::istringstream(line) >> png.w >> png.h >> png.mode;
    if (png.mode == "P") {
        std::getline(in, line);
        png.palette = numbers(line);
        std::getline(in, line);
        png.data = numbers(line);
        std::getline(in, png.transparency);
    } else {
        std::getline(in, line);
        png.data = numbers(line);
    }
    return png;
}

// Scales 0-63 to 0-255 and rounds to nearest, 31 being half of the divisor 63. Register 1 gives
// (255 + 31) / 63 = 4 and 63 gives 255. Values above 63 count as 63. The result is 4 * v plus 0 to
// 3, so both a shift by 2 and nearest_register lead back to v.
int from_register(int v) { return (std::min(v, 63) * 255 + 31) / 63; }
// The register whose colour lies nearest to the 8-bit component c.
int nearest_register(int c) { return (c * 63 + 127) / 255; }

// Takes the register as the component without its two low bits, the rule these tests expect for
// paletted PNGs. That is not nearest_register: a component of 200 gives 50 here but 49 there, so
// this helper does not suit pictures converted from RGBA. The palette must hold all 768 values.
// Like pillow(), it stops at its first failure without ending the test.
void expect_registers(const Png &png, const palette_entry *pal) {
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(pal[i].red, png.palette[3 * i] >> 2) << "entry " << i;
        ASSERT_EQ(pal[i].green, png.palette[3 * i + 1] >> 2) << "entry " << i;
        ASSERT_EQ(pal[i].blue, png.palette[3 * i + 2] >> 2) << "entry " << i;
    }
}

// Skips the 4 bytes in front of the pixels and copies width times height values, widened to int so
// that they compare directly with Png::data. As it is a copy, the block may be freed afterwards.
// The block must not be null; callers check that first.
std::vector<int> block_pixels(block b) {
    return std::vector<int>(b + 4, b + 4 + kgetblockwidth(b) * kgetblockheight(b));
}

// A set of bare names, so two snapshots compare equal whatever order the directory is read in.
// Subfolders are listed but not entered.
std::set<std::string> folder(const TempDir &dir) {
    std::set<std::string> names;
    for (auto &e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
}

// Each format is written from the PNG and then checked twice: converted back to a PNG by kelconv,
// and loaded by the toolkit itself, so an error made alike in both directions of kelconv still
// shows. The width of 37 is odd and no multiple of 4, so formats that pad their rows, as BMP does,
// must drop the padding again.
TEST(Kelconv, PalettedPngRoundTripsThroughEveryFormat) {
    TempDir dir;
    std::string in = dir.file("in.png");
    pillow({"indexed", in, "37", "21", "5"});
    Png original = decode(in);
    struct Case {
        const char *ext;
        // False for formats that store pixels alone; the way back then needs the colours from
        // elsewhere.
        bool keeps_palette;
    };
    for (Case c : {Case{"pak", false}, Case{"blk", false}, Case{"spr", true}, Case{"pcx", true}, Case{"bmp", true},
                   Case{"cel", true}}) {
        SCOPED_TRACE(c.ext);
        std::string out = dir.file(std::string("out.") + c.ext), back = dir.file(std::string("back-") + c.ext + ".png");
        ChildResult r = kelconv({in, out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> args{out, back};
        // The original PNG serves as the palette source, so the comparison below can be the same
        // for all six formats.
        if (!c.keeps_palette) args.insert(args.end(), {"--palette", in});
        r = kelconv(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Png again = decode(back);
        EXPECT_EQ(again.w, 37);
        EXPECT_EQ(again.h, 21);
        EXPECT_EQ(again.data, original.data);
        // Only the upper six bits survive in a register. A component of 200 becomes register 50,
        // which from_register turns into 202; the values differ, but both give 50 after the shift.
        for (int i = 0; i < 768; ++i) ASSERT_EQ(again.palette[i] >> 2, original.palette[i] >> 2) << i;

        // The toolkit reads the same indices and 0-63 registers.
        std::array<palette_entry, 256> pal{};
        block b = nullptr;
        std::vector<block> table(1, nullptr);
        if (std::string(c.ext) == "pak") b = kloadpak(out.c_str());
        if (std::string(c.ext) == "blk") b = kloadblock(out.c_str());
        std::string ext = c.ext;
        if (ext == "pcx" || ext == "bmp" || ext == "cel") {
            // The three loaders have the same signature, so the conditional picks a function and
            // the call follows once.
            b = (ext == "pcx" ? kloadpcx : ext == "bmp" ? kloadbmp : kloadcel)(out.c_str(), pal.data());
            expect_registers(original, pal.data());
        }
        if (std::string(c.ext) == "spr") {
            // The range 0 to 0 asks for one sprite, which matches the single slot in table. Here 0
            // is the return value for success.
            ASSERT_EQ(kloadsprites(pal.data(), out.c_str(), table.data(), 0, 0), 0);
            b = table[0];
            expect_registers(original, pal.data());
        }
        // Also catches a format added to the list above without a loader branch, since b then
        // stays null.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(block_pixels(b), original.data);
        kfreeblock(b);
    }
}

// Goes from registers to 8-bit colours and back, and expects the same 768 bytes at the end, so the
// two conversions must be exact inverses for every register value.
TEST(Kelconv, RegisterMappingIsExactBothWays) {
    TempDir dir;
    std::vector<uint8_t> pal(768);
    // Red counts up, blue counts down and green steps by 7, which shares no factor with 64, so
    // each component takes every value from 0 to 63. The pattern repeats after 64 entries, so each
    // colour occurs four times and a converter that merged equal colours would fail the index
    // check below.
    for (int i = 0; i < 256; ++i) pal[3 * i] = i % 64, pal[3 * i + 1] = (i * 7) % 64, pal[3 * i + 2] = 63 - i % 64;
    write_bytes(dir.file("a.pal"), pal);
    ASSERT_EQ(kelconv({dir.file("a.pal"), dir.file("a.png")}).exit_code, 0);
    Png png = decode(dir.file("a.png"));
    // A palette becomes a picture with one pixel for each entry, in order, whatever its shape.
    ASSERT_EQ(png.w * png.h, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(png.data[i], i);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(png.palette[3 * i + k], from_register(pal[3 * i + k])) << i;
    }
    ASSERT_EQ(kelconv({dir.file("a.png"), dir.file("b.pal")}).exit_code, 0);
    EXPECT_EQ(read_bytes(dir.file("b.pal")), pal);
}

// 200 opaque colours and the transparent one need 201 entries, which fit in 256, so nothing has to
// be approximated beyond the rounding to registers. The picture is written as a PNG first and then
// in three toolkit formats, with the same expectations.
TEST(Kelconv, FewColoursAreKeptExactlyWithTransparencyOnColourZero) {
    TempDir dir;
    std::string in = dir.file("in.png");
    pillow({"rgba", in, "97", "61", "3", "200"});
    Png rgba = decode(in);
    ChildResult r = kelconv({in, dir.file("out.png")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Png out = decode(dir.file("out.png"));
    std::set<int> used;
    for (int i = 0; i < 97 * 61; ++i) {
        const int *p = &rgba.data[4 * i];
        int v = out.data[i];
        // For a fully transparent pixel only the index matters; its R, G and B are not compared
        // with anything.
        if (p[3] == 0) {
            ASSERT_EQ(v, 0) << i;
            continue;
        }
        ASSERT_NE(v, 0) << "an opaque pixel got the transparent colour, pixel " << i;
        // The colour goes through the register and back, since the PNG shows what the 6-bit
        // register can hold. A component of 200 goes to register 49 and returns as (49 * 255 + 31)
        // / 63 = 198.
        for (int k = 0; k < 3; ++k) ASSERT_EQ(out.palette[3 * v + k], from_register(nearest_register(p[k]))) << i;
        used.insert(v);
    }
    // Counts the distinct indices of the opaque pixels. Two colours sharing an entry would give
    // fewer than 200, one colour spread over two entries more.
    EXPECT_EQ(used.size(), 200u);

    // The same colours in every toolkit format that holds a palette.
    for (const char *ext : {"pcx", "bmp", "cel"}) {
        SCOPED_TRACE(ext);
        std::string name = dir.file(std::string("out.") + ext);
        r = kelconv({in, name});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::array<palette_entry, 256> pal{};
        std::string e = ext;
        block b = (e == "pcx" ? kloadpcx : e == "bmp" ? kloadbmp : kloadcel)(name.c_str(), pal.data());
        ASSERT_NE(b, nullptr);
        for (int i = 0; i < 97 * 61; ++i) {
            const int *p = &rgba.data[4 * i];
            int v = b[4 + i];
            if (p[3] == 0) {
                ASSERT_EQ(v, 0) << i;
                continue;
            }
            // The toolkit's palette holds registers, so nearest_register is compared directly,
            // without from_register as for the PNG above.
            ASSERT_EQ(pal[v].red, nearest_register(p[0])) << i;
            ASSERT_EQ(pal[v].green, nearest_register(p[1])) << i;
            ASSERT_EQ(pal[v].blue, nearest_register(p[2])) << i;
        }
        kfreeblock(b);
    }
}

// With more colours than a palette holds there is no exact answer to compare with, so the test
// sets bounds: no index above the limit, and enough distinct indices to show that the palette is
// really used.
TEST(Kelconv, TrueColourPhotoIsQuantised) {
    TempDir dir;
    std::string in = dir.file("photo.png");
    pillow({"photo", in, "640", "480"});
    for (std::vector<std::string> extra : {std::vector<std::string>{}, {"--colors", "16", "--dither"}}) {
        std::vector<std::string> args{in, dir.file("photo.spr")};
        args.insert(args.end(), extra.begin(), extra.end());
        ChildResult r = kelconv(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::array<palette_entry, 256> pal{};
        std::vector<block> table(1, nullptr);
        ASSERT_EQ(kloadsprites(pal.data(), dir.file("photo.spr").c_str(), table.data(), 0, 0), 0);
        ASSERT_NE(table[0], nullptr);
        EXPECT_EQ(kgetblockwidth(table[0]), 640);
        std::vector<int> px = block_pixels(table[0]);
        // --colors 16 leaves indices 0 to 15; without the option the whole byte range is open.
        int limit = extra.empty() ? 255 : 15;
        EXPECT_LE(*std::max_element(px.begin(), px.end()), limit);
        // The lower bound is about half the palette in both runs. Without it a picture reduced to
        // a handful of colours would pass.
        EXPECT_GT(std::set<int>(px.begin(), px.end()).size(), extra.empty() ? 128u : 8u);
        kfreesprites(table.data(), 0, 0);
    }
}

// Works out the expected index by trying every colour, then demands the same choice from kelconv
// for each pixel. The generator has a fixed start value, so a failing pixel can be reproduced.
TEST(Kelconv, PaletteOptionMapsEachPixelToTheNearestColour) {
    TempDir dir;
    std::string in = dir.file("in.png");
    pillow({"rgba", in, "50", "40", "9", "300"});
    std::mt19937 rng(4);
    std::vector<uint8_t> pal(768);
    // The remainder keeps the values within 0-63, the range of a register, as the palette file
    // stores registers and not 8-bit colours.
    for (auto &v : pal) v = static_cast<uint8_t>(rng() % 64);
    write_bytes(dir.file("game.pal"), pal);
    ChildResult r = kelconv({in, dir.file("out.png"), "--palette", dir.file("game.pal")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Png rgba = decode(in), out = decode(dir.file("out.png"));
    for (int i = 0; i < 50 * 40; ++i) {
        const int *p = &rgba.data[4 * i];
        int want = 0;
        if (p[3] != 0) {
            // Larger than any possible distance, which is at most 3 * 255 * 255 = 195075, so
            // colour 1 always replaces it.
            int best = 1 << 30;
            for (int c = 1; c < 256; ++c) {  // colour 0 stays for the transparent pixels
                int d = 0;
                // The squared distance is taken between 8-bit values, after from_register.
                // Comparing registers instead would round the pixel first and could choose another
                // entry.
                for (int k = 0; k < 3; ++k) d += (p[k] - from_register(pal[3 * c + k])) * (p[k] - from_register(pal[3 * c + k]));
                // The strict comparison keeps the lowest index when two entries are equally near,
                // so kelconv has to settle ties in the same way to pass.
                if (d < best) best = d, want = c;
            }
        }
        ASSERT_EQ(out.data[i], want) << "pixel " << i;
    }
    for (int i = 0; i < 768; ++i) ASSERT_EQ(out.palette[i], from_register(pal[i]));
}

// A 96 x 70 sheet cut into 32 x 35 cells gives three columns and two rows, six sprites in all,
// numbered row by row from the top left.
TEST(Kelconv, SheetIsCutIntoSpritesAndJoinedAgain) {
    TempDir dir;
    std::string in = dir.file("sheet.png");
    pillow({"indexed", in, "96", "70", "11"});
    Png sheet = decode(in);
    ChildResult r = kelconv({in, dir.file("run.spr"), "--cell", "32x35"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::array<palette_entry, 256> pal{};
    // Two slots more than there are sprites, so that the check after the loop can see that nothing
    // was loaded past the sixth.
    std::vector<block> table(8, nullptr);
    ASSERT_EQ(kloadsprites(pal.data(), dir.file("run.spr").c_str(), table.data(), 0, 7), 0);
    for (int k = 0; k < 6; ++k) {
        ASSERT_NE(table[k], nullptr) << k;
        ASSERT_EQ(kgetblockwidth(table[k]), 32);
        ASSERT_EQ(kgetblockheight(table[k]), 35);
        // k / 3 is the row of the cell and k % 3 its column. Sprite 4 lies in row 1 and column 1,
        // so its first pixel is sheet.data[35 * 96 + 32], which is index 3392.
        for (int y = 0; y < 35; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(table[k][4 + y * 32 + x], sheet.data[(k / 3 * 35 + y) * 96 + k % 3 * 32 + x]) << k;
    }
    EXPECT_EQ(table[6], nullptr);
    kfreesprites(table.data(), 0, 7);
    expect_registers(sheet, pal.data());

    // Three columns restore the original layout. Any other number would give a picture of another
    // size, and the pixel data could not be compared one to one.
    r = kelconv({dir.file("run.spr"), dir.file("again.png"), "--columns", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Png again = decode(dir.file("again.png"));
    EXPECT_EQ(again.w, 96);
    EXPECT_EQ(again.h, 70);
    EXPECT_EQ(again.data, sheet.data);
    EXPECT_EQ(again.transparency, "0") << "a sheet of sprites marks colour 0 transparent";
}

// The three pictures measure 10 x 20, 17 x 17 and 24 x 14, so a mix-up of their order shows in the
// width. With 60 colours each they need at most 180 entries beside colour 0, so one palette can
// hold them all without approximation.
TEST(Kelconv, SeveralPngsShareOnePaletteInASpriteFile) {
    TempDir dir;
    std::vector<std::string> args;
    std::vector<Png> inputs;
    for (int k = 0; k < 3; ++k) {
        // The declaration stands inside the macro and name is used on the following lines, so the
        // macro must expand without a scope of its own.
        KEL_GCC_FALSE_POSITIVE(std::string name = dir.file("f" + std::to_string(k) + ".png");)
        pillow({"rgba", name, std::to_string(10 + 7 * k), std::to_string(20 - 3 * k), std::to_string(k), "60"});
        inputs.push_back(decode(name));
        args.push_back(name);
    }
    args.push_back(dir.file("set.spr"));
    ChildResult r = kelconv(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::array<palette_entry, 256> pal{};
    std::vector<block> table(3, nullptr);
    ASSERT_EQ(kloadsprites(pal.data(), dir.file("set.spr").c_str(), table.data(), 0, 2), 0);
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(table[k], nullptr);
        ASSERT_EQ(kgetblockwidth(table[k]), inputs[k].w);
        for (int i = 0; i < inputs[k].w * inputs[k].h; ++i) {
            const int *p = &inputs[k].data[4 * i];
            int v = table[k][4 + i];
            if (p[3] == 0) {
                ASSERT_EQ(v, 0);
                continue;
            }
            // All sprites are looked up in the one palette the file holds, so an index that was
            // right only for its own picture's palette would give a wrong colour here.
            ASSERT_EQ(pal[v].red, nearest_register(p[0]));
            ASSERT_EQ(pal[v].green, nearest_register(p[1]));
            ASSERT_EQ(pal[v].blue, nearest_register(p[2]));
        }
    }
    kfreesprites(table.data(), 0, 2);
}

// Index 5 is the transparent one in this picture, while the toolkit's sprites use 0. Without the
// option kelconv must refuse and name the option to use; with it, indices 0 and 5 trade places.
// The refusal is exit status 1, since only the content of the PNG reveals the conflict.
TEST(Kelconv, TransparencyOnAnotherIndexIsNamedOrSwapped) {
    TempDir dir;
    std::string in = dir.file("in.png");
    pillow({"indexed", in, "16", "16", "2", "5"});
    ChildResult r = kelconv({in, dir.file("out.pak")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("--transparent-index 5"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("out.pak")));

    r = kelconv({in, dir.file("out.png"), "--transparent-index", "5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Png a = decode(in), b = decode(dir.file("out.png"));
    // These are the 16 x 16 pixels, not the 256 palette entries.
    for (int i = 0; i < 256; ++i) {
        // A swap and not a plain replacement: if 5 became 0 while 0 stayed, pixels of two
        // different colours would share one index.
        int want = a.data[i] == 5 ? 0 : a.data[i] == 0 ? 5 : a.data[i];
        ASSERT_EQ(b.data[i], want);
    }
    // The palette entries must move with the pixels, or the colours on screen would change. Entry
    // 5 starts at 3 * 5 = 15.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(b.palette[k] >> 2, a.palette[15 + k] >> 2);
        EXPECT_EQ(b.palette[15 + k] >> 2, a.palette[k] >> 2);
    }
}

// Each run gets an input that fails and an output file that already exists. The message must name
// the fault, and the old output and the folder's list of names must be the same afterwards.
TEST(Kelconv, RefusedInputsLeaveTheOutputAsItWas) {
    TempDir dir;
    std::string good = dir.file("good.png");
    pillow({"indexed", good, "8", "8", "1"});
    std::vector<uint8_t> png = read_bytes(good);
    write_bytes(dir.file("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2));
    pillow({"indexed", dir.file("wide.png"), "40000", "1", "1"});
    // The first four bytes give width and height as 100 x 100, low byte first. That asks for 10000
    // pixels, but only a few bytes follow.
    write_bytes(dir.file("short.pak"), {100, 0, 100, 0, 5, 7, 0, 1});
    write_bytes(dir.file("short.blk"), {100, 0, 100, 0, 5, 7});
    write_bytes(dir.file("notspr.spr"), std::vector<uint8_t>(900, 'x'));
    // A palette file here has 256 * 3 = 768 bytes, so 700 is too short to be one.
    write_bytes(dir.file("short.pal"), std::vector<uint8_t>(700, 1));
    // The name ends in .png, so the format is accepted from the name and the refusal has to come
    // from what the entry is.
    fs::create_directory(dir.file("folder.png"));
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    const std::string out_png = dir.file("old.png");
    std::vector<Case> cases = {
        {{dir.file("cut.png"), out_png}, "cut.png"},
        {{dir.file("wide.png"), out_png}, "larger than"},
        {{dir.file("short.pak"), out_png, "--palette", good}, "PAK"},
        {{dir.file("short.blk"), out_png, "--palette", good}, "damaged block file"},
        {{dir.file("notspr.spr"), out_png}, "not a sprite file"},
        {{dir.file("short.pal"), out_png}, "not a palette file"},
        {{dir.file("folder.png"), out_png}, "not a regular file"},
        {{dir.file("missing.png"), out_png}, "cannot open"},
        {{dir.file("short.pak"), out_png}, "PAK"},
    };
    write_bytes(out_png, {'o', 'l', 'd'});
    write_bytes(dir.file("old.blk"), {'o', 'l', 'd'});
    // Taken after all inputs and old outputs have been written; a file added later would make
    // every comparison below fail.
    std::set<std::string> before = folder(dir);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ChildResult r = kelconv(c.args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Exactly one line: a failed conversion does not print the usage text with it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(read_bytes(out_png), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(read_bytes(dir.file("old.blk")), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(folder(dir), before) << "a temporary file was left behind";
    }
}

TEST(Kelconv, AnswersHelpAndRefusesUnknownOptions) {
    ChildResult r = kelconv({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("usage: kelconv"), std::string::npos);
    EXPECT_NE(r.out.find("v x 255 / 63"), std::string::npos);
    EXPECT_NE(r.out.find("General Public License"), std::string::npos);
    // An unknown option, a missing output, a number out of range and a cell size without its
    // height. The test creates none of the named files, yet the status is 2 and not 1, so the
    // command line has to be judged before the files are opened.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--frobnicate", "a.png", "b.pak"},
                                         {"a.png"},
                                         {"a.png", "b.pak", "--colors", "300"},
                                         {"a.png", "b.spr", "--cell", "12"}}) {
        r = kelconv(bad);
        EXPECT_EQ(r.exit_code, 2) << bad[0];
        EXPECT_NE(r.err.find("usage: kelconv"), std::string::npos) << r.err;
    }
}

// Options that do not apply to the conversion asked for are wrong usage,
// refused before any file is read or written.
TEST(Kelconv, OptionsThatDoNotApplyAreRefused) {
    TempDir dir;
    std::string png = dir.file("in.png");
    pillow({"indexed", png, "8", "8", "3"});
    // Provides a real PCX input for the --transparent-index row, so that its refusal cannot be due
    // to a missing file.
    ASSERT_EQ(kelconv({png, dir.file("in.pcx")}).exit_code, 0);
    struct Case {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{png, dir.file("a.pcx"), "--cell", "4x4"}, "--cell applies to"},
        {{png, dir.file("a.spr"), "--columns", "2"}, "--columns applies to"},
        {{png, dir.file("a.bmp"), "--zero-transparent"}, "--zero-transparent applies to a PNG written"},
        {{dir.file("in.pcx"), dir.file("a.bmp"), "--transparent-index", "3"}, "--transparent-index applies to a paletted PNG read"},
        {{png, dir.file("a.iff")}, "cannot write them"},
    };
    for (const Case &c : cases) {
        ChildResult r = kelconv(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // In every row args[1] is the output; the options follow it.
        EXPECT_FALSE(fs::exists(c.args[1])) << c.args[1];
    }
}

// The picture formats' extensions and words are the toolkit's table's: IFF
// by each of its extensions, in any case, read but refused as output; a
// format's name as a --from or --to word in any case, or an extension.
TEST(Kelconv, TheTablesExtensionsAndWordsInAnyCase) {
    TempDir dir;
    const std::vector<uint8_t> iff = kel_test::small_pbm_iff();
    // The same bytes under four names. The extension of pic.dat says nothing about the format, so
    // the rows that use it need --from, and the last row checks the refusal without it.
    for (const char *name : {"pic.lbm", "PIC.ILBM", "pic.Iff", "pic.dat"}) write_bytes(dir.file(name), iff);
    std::string png = dir.file("in.png");
    pillow({"indexed", png, "8", "8", "2"});
    std::array<palette_entry, 256> want_pal{};
    // The toolkit's own reading of the IFF is the reference for all successful rows, so it is
    // loaded once and freed after the loop.
    block want = kloadiff(dir.file("pic.lbm").c_str(), want_pal.data());
    ASSERT_NE(want, nullptr);

    struct Case {
        std::vector<std::string> args;  // the last file is the output
        int exit_code;
        const char *says;  // on standard error; "" for none
    };
    const Case cases[] = {
        {{dir.file("pic.lbm"), dir.file("a.pcx")}, 0, ""},
        {{dir.file("PIC.ILBM"), dir.file("B.PCX")}, 0, ""},
        {{dir.file("pic.Iff"), dir.file("c.Bmp")}, 0, ""},
        {{dir.file("pic.dat"), dir.file("d.cel"), "--from", "ILBM"}, 0, ""},
        {{dir.file("pic.dat"), dir.file("e.cel"), "--from", "Iff"}, 0, ""},
        {{dir.file("pic.lbm"), dir.file("f.out"), "--to", "PCX"}, 0, ""},
        {{dir.file("pic.lbm"), dir.file("g.out"), "--to", "pak"}, 0, ""},
        {{png, dir.file("h.LBM")}, 2, "kelconv reads iff files but cannot write them"},
        {{png, dir.file("i.ilbm")}, 2, "kelconv reads iff files but cannot write them"},
        {{png, dir.file("j.out"), "--to", "Lbm"}, 2, "kelconv reads iff files but cannot write them"},
        {{png, dir.file("k.out"), "--to", "gif"}, 2, "--to: unknown format 'gif'"},
        {{dir.file("pic.dat"), dir.file("l.pcx")}, 2, "unknown file type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " to " + c.args[1]);
        ChildResult r = kelconv(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.exit_code != 0) {
            EXPECT_FALSE(fs::exists(c.args[1]));
            // A refused row has no output to load, so the comparison with the reference is
            // skipped.
            continue;
        }
        std::array<palette_entry, 256> pal{};
        // Some outputs are named .out, so for those rows the loader cannot go by the extension.
        block got = kloadimage(c.args[1].c_str(), pal.data());
        ASSERT_NE(got, nullptr) << kel_error_text();
        EXPECT_EQ(block_pixels(got), block_pixels(want));
        // A PAK file holds no palette, so only its pixels are compared. The format is the last
        // argument in that row, which is how it is told apart.
        if (c.args.back() != "pak") {
            EXPECT_EQ(std::memcmp(pal.data(), want_pal.data(), sizeof pal), 0);
        }
        kfreeblock(got);
    }
    kfreeblock(want);

    // The help lists every extension of the table.
    ChildResult help = kelconv({"--help"});
    // The table has no count here: the loop runs until kimageformat returns null for an index past
    // the end.
    for (int32_t i = 0; const kel_image_format *f = kimageformat(i); ++i) {
        std::istringstream extensions(f->extensions);
        // The extensions of a format are one string separated by spaces, without their dots, so
        // the dot is added for the search.
        for (std::string e; extensions >> e;) EXPECT_NE(help.out.find("." + e), std::string::npos) << e;
    }
}

// OUT is written through the toolkit's save path: a FIFO, a device or a
// folder is refused with the target's name and the reason, a 640 file stays
// 640, a link is followed and stays a link, and nothing is left beside it.
TEST(Kelconv, WritesAsTheToolkitsSaversDo) {
    TempDir dir;
    std::string png = dir.file("in.png");
    pillow({"indexed", png, "8", "8", "4"});
    std::string fifo = dir.file("fifo.pcx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.pcx"));
    for (const std::string &out : {fifo, std::string("/dev/null"), dir.file("folder.pcx")}) {
        // The extension is not added to the target; it only chooses between the words pcx and png
        // for --to. With the skip below this makes four runs: the FIFO, /dev/null and the folder
        // as PCX, and /dev/null once more as PNG.
        for (const char *ext : {"", ".png"}) {
            std::string target = out;
            if (*ext && out != "/dev/null") continue;  // one PNG case suffices
            ChildResult r = kelconv({png, target, "--to", *ext ? "png" : "pcx"});
            EXPECT_EQ(r.exit_code, 1) << target << ": " << r.err;
            // rfind with position 0 can match only at the start of the text, so this checks that
            // the message begins with the target's name.
            EXPECT_EQ(r.err.rfind("kelconv: " + target + ": cannot be created: ", 0), 0u) << r.err;
            EXPECT_EQ(r.err.find("/."), std::string::npos) << "names a hidden temporary file: " << r.err;
        }
    }
    // Writing to a temporary file and renaming it over the target would turn the FIFO into a
    // regular file, so its type is checked after the refusals.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(dir.file("folder.pcx")));

    for (const char *ext : {".pcx", ".png", ".spr", ".pal"}) {
        std::string kept = dir.file(std::string("kept") + ext), link = dir.file(std::string("link") + ext);
        write_bytes(kept, {'o', 'l', 'd'});
        // The mode is set explicitly, since the one given at creation depends on the process's
        // umask.
        ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
        ASSERT_EQ(kelconv({png, kept}).exit_code, 0) << ext;
        struct stat st {};
        ASSERT_EQ(::stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << ext;
        // The old content is three bytes, so a larger file proves that it was really replaced.
        EXPECT_GT(read_bytes(kept).size(), 3u) << ext;
        // The link's target is a bare name, which the system resolves from the folder that holds
        // the link.
        fs::create_symlink(std::string("kept") + ext, link);
        // Puts the old content back, so that the size check after the second run tells whether the
        // write went through the link.
        write_bytes(kept, {'o', 'l', 'd'});
        ASSERT_EQ(kelconv({png, link}).exit_code, 0) << ext;
        EXPECT_TRUE(fs::is_symlink(link)) << ext;
        EXPECT_GT(read_bytes(kept).size(), 3u) << ext;
    }
    // The directory iterator leaves out the entries for the folder itself and its parent, so any
    // name starting with a dot is a leftover file.
    for (const std::string &name : folder(dir)) EXPECT_NE(name[0], '.') << "left behind: " << name;
}

// An opaque picture written as sprites keeps every pixel visible: colour 0,
// which sprites do not draw, goes to transparent pixels only.
TEST(Kelconv, OpaquePicturesStayVisibleAsSprites) {
    TempDir dir;
    std::string photo = dir.file("photo.png"), few = dir.file("few.png");
    pillow({"photo", photo, "64", "32"});
    pillow({"rgba", few, "16", "16", "5", "12"});
    // The few-colour picture made opaque: the logo case, white and all.
    ChildResult opaque = kel_test::run_program(PILLOW_PYTHON, {"-c",
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
        "im.putdata([(r, g, b, 255) for (r, g, b, a) in im.getdata()])\nim.save(sys.argv[1])", few});
    ASSERT_EQ(opaque.exit_code, 0) << opaque.err;
    // Covers four ways of choosing colours: quantising a photo, keeping a few colours, cutting a
    // sheet, and mapping to a given palette. In the last list the photo only stands in for the
    // palette and is exchanged for photo.pal below.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{photo, dir.file("photo.spr")}, {few, dir.file("few.spr")},
          {photo, dir.file("sheet.spr"), "--cell", "16x16"}, {few, dir.file("given.spr"), "--palette", photo}}) {
        // The palette file is made from the photo just before the run that reads it.
        if (args.size() > 2 && args[2] == "--palette") {
            ASSERT_EQ(kelconv({photo, dir.file("photo.pal")}).exit_code, 0);
        }
        std::vector<std::string> a = args;
        if (a.size() > 2 && a[2] == "--palette") a[3] = dir.file("photo.pal");
        ChildResult r = kelconv(a);
        ASSERT_EQ(r.exit_code, 0) << a[1] << ": " << r.err;
        std::array<palette_entry, 256> pal{};
        // Sixteen slots are ample: the 64 x 32 photo cut into 16 x 16 cells gives 4 x 2 = 8
        // sprites, and the other runs give one.
        std::array<block, 16> table{};
        ASSERT_EQ(kloadsprites(pal.data(), a[1].c_str(), table.data(), 0, 15), 0);
        int sprites = 0, zero = 0;
        for (block b : table) {
            if (b == nullptr) continue;
            ++sprites;
            for (int v : block_pixels(b)) zero += v == 0;
        }
        kfreesprites(table.data(), 0, 15);
        // Without this check a file with no sprites would pass, as there would be no zero pixels
        // to count.
        EXPECT_GT(sprites, 0) << a[1];
        EXPECT_EQ(zero, 0) << a[1] << ": opaque pixels became transparent";
    }
}

// A 16-bit gradient quantised for the 6-bit registers: without dithering
// it shows bands of the registers' steps; --dither spreads the error over
// the colours the registers can show, so that areas keep their true shade.
// 256 colours never do worse than 64.
TEST(Kelconv, DitherRemovesBandingOnAGradient) {
    std::string convert = "/usr/bin/convert";
    if (!fs::exists(convert)) GTEST_SKIP() << "ImageMagick (convert) is not installed";
    TempDir dir;
    std::string grad = dir.file("grad.png");
    // Made 32 x 512 and turned on its side, so the shade changes along a width of 512. Red runs
    // only from 32 to 48, about four register steps, so without dithering each step forms a wide
    // band.
    ChildResult made = kel_test::run_program(convert, {"-size", "32x512", "gradient:#203040-#304c68", "-rotate", "90", "-depth", "16",
                                                       "PNG48:" + grad});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Png src = decode(grad);
    ASSERT_EQ(src.w, 512);
    // The mean error of 8 x 8 averages of the shown picture against the
    // source's, in 8-bit steps.
    auto banding = [&](const std::vector<std::string> &options) {
        // Each call writes the same file again and measures it before returning, so the results do
        // not depend on one another.
        std::string out = dir.file("out.pcx");
        std::vector<std::string> args{grad, out};
        args.insert(args.end(), options.begin(), options.end());
        ChildResult r = kelconv(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::array<palette_entry, 256> pal{};
        block b = kloadpcx(out.c_str(), pal.data());
        EXPECT_NE(b, nullptr);
        // The lambda returns a double, so ASSERT cannot be used in it; a huge error stands for a
        // picture that did not load. The literal must be a double too, because both return
        // statements have to deduce the same type.
        if (b == nullptr) return 1e9;
        double err = 0;
        int boxes = 0;
        // Only whole boxes are counted: 512 x 32 pixels give 64 x 4 = 256 of them.
        for (int by = 0; by + 8 <= src.h; by += 8)
            for (int bx = 0; bx + 8 <= src.w; bx += 8, ++boxes)
                for (int c = 0; c < 3; ++c) {
                    double want = 0, got = 0;
                    for (int y = by; y < by + 8; ++y)
                        for (int x = bx; x < bx + 8; ++x) {
                            // The source is read as R G B A, four values for each pixel, and alpha
                            // is left out as c stops at 2.
                            want += src.data[static_cast<size_t>(4 * (y * src.w + x) + c)];
                            const palette_entry &e = pal[b[4 + y * src.w + x]];
                            got += from_register(c == 0 ? e.red : c == 1 ? e.green : e.blue);
                        }
                    // The sums are compared, not the single pixels, so errors of opposite sign
                    // within a box cancel. That is what dithering relies on. Division by 64 turns
                    // the difference of two sums into one of averages.
                    err += std::abs(want - got) / 64;
                }
        kfreeblock(b);
        return err / (3 * boxes);
    };
    double plain = banding({}), dithered = banding({"--dither"});
    double plain64 = banding({"--colors", "64"});
    EXPECT_LT(dithered, plain * 0.5) << "plain " << plain << ", dithered " << dithered;
    EXPECT_LT(dithered, 0.5) << "dithered areas stay within half a step of their shade";
    // The small allowance is for rounding in the floating-point sums, so that equal results pass.
    EXPECT_LE(plain, plain64 + 1e-9) << "256 colours " << plain << ", 64 colours " << plain64;
}

// PNG inputs get libspng's strictest checks, and the messages say what is
// wrong in words; so do the toolkit's own refusals.
TEST(Kelconv, DamagedInputsAreNamedInWords) {
    TempDir dir;
    std::string good = dir.file("good.png");
    pillow({"indexed", good, "8", "8", "6"});
    std::vector<uint8_t> png = read_bytes(good);
    // Each variant starts from a fresh copy of the intact PNG, so the damages do not add up. It
    // returns the path, which lets the table below create its files while it is being built.
    auto variant = [&](const char *name, auto change) {
        std::vector<uint8_t> v = png;
        change(v);
        write_bytes(dir.file(name), v);
        return dir.file(name);
    };
    // The closing IEND chunk has no data and takes 12 bytes: length, type and checksum, four each.
    // So iend is where it starts, and the byte before it is the last checksum byte of the
    // preceding chunk.
    const size_t iend = png.size() - 12;
    // In the row of zero width, bytes 16 to 19 are the width in the PNG header, after 8 bytes of
    // signature, 4 of length and 4 of type. Changing them also spoils that chunk's checksum, yet
    // the message expected is the one about the empty size.
    struct Case {
        std::string file;
        const char *says;
    } cases[] = {
        {variant("noiend.png", [&](std::vector<uint8_t> &v) { v.resize(iend); }), "the PNG is cut short"},
        {variant("idatcrc.png", [&](std::vector<uint8_t> &v) { v[iend - 1] ^= 1; }), "damaged PNG: a chunk's checksum does not match its data"},
        {variant("iendcrc.png", [&](std::vector<uint8_t> &v) { v.back() ^= 1; }), "damaged PNG: a chunk's checksum does not match its data"},
        {variant("wide0.png", [&](std::vector<uint8_t> &v) { std::fill(v.begin() + 16, v.begin() + 20, 0); }),
         "the PNG is empty (0 x 8 pixels)"},
        {variant("junk.iff", [&](std::vector<uint8_t> &v) { v.assign(64, 'x'); }), "not an IFF file, or damaged"},
        {variant("junk.pcx", [&](std::vector<uint8_t> &v) { v.assign(200, 'x'); }), "not a PCX file, or damaged"},
    };
    for (const Case &c : cases) {
        ChildResult r = kelconv({c.file, dir.file("out.bmp")});
        EXPECT_EQ(r.exit_code, 1) << c.file;
        // Compares the whole of standard error, so any extra line or wording from a library makes
        // the test fail.
        EXPECT_EQ(r.err, "kelconv: " + c.file + ": " + c.says + "\n") << c.file;
    }
}

// The exit status says which side is at fault: 2 for whatever the command
// line alone rules out, found before any file is read (with the usage
// line), 1 for a failure the files themselves cause (one line). Neither
// leaves an output.
TEST(Kelconv, UsageErrorsExitTwoAndFailedConversionsOne) {
    TempDir dir;
    const std::string png = dir.file("in.png"), spr = dir.file("in.spr");
    pillow({"indexed", png, "8", "8", "7"});
    // Provides a valid sprite file, so the rows that take one as input fail for their combination
    // of arguments alone.
    ASSERT_EQ(kelconv({png, spr}).exit_code, 0);
    write_bytes(dir.file("notes.png"), {'t', 'e', 'x', 't'});
    write_bytes(dir.file("pic.dat"), {1, 2, 3});
    struct Case {
        std::vector<std::string> args;  // the output is the last file
        int exit_code;
        const char *says;
    } cases[] = {
        {{png, dir.file("out.xyz")}, 2, "unknown file type"},
        {{png, dir.file("out.iff")}, 2, "cannot write them"},
        {{png, dir.file("out.pcx"), "--to", "gif"}, 2, "unknown format 'gif'"},
        {{dir.file("pic.dat"), dir.file("out.pcx")}, 2, "unknown file type; name it with --from"},
        {{png, dir.file("out.pcx"), "--palette", dir.file("game.jpg")}, 2, "unknown file type"},
        {{png, dir.file("out.pcx"), "--palette", dir.file("street.pak")}, 2, "hold no palette"},
        {{png, png, dir.file("out.pcx")}, 2, "several inputs make a sprite file only"},
        {{spr, png, dir.file("out.spr")}, 2, "one sprite file at a time"},
        {{spr, dir.file("out.bmp")}, 2, "a sprite file converts to"},
        {{png, png, dir.file("out.spr"), "--cell", "4x4"}, 2, "--cell cuts one sheet"},
        {{png, dir.file("out.pcx"), "--alpha", "128"}, 2, "--alpha applies to"},
        {{png, dir.file("out.spr"), "--alpha", "0"}, 2, "--alpha takes a whole number from 1 to 255"},
        {{png, dir.file("out.spr"), "--alpha", "256"}, 2, "--alpha takes a whole number from 1 to 255"},
        {{png, dir.file("out.pcx"), "--bogus"}, 2, "unknown option --bogus"},
        {{dir.file("missing.png"), dir.file("out.pcx")}, 1, "cannot open"},
        {{dir.file("notes.png"), dir.file("out.pcx")}, 1, "not a PNG file"},
        {{png, dir.file("out.spr"), "--cell", "3x3"}, 1, "is not a whole number of 3 x 3 cells"},
        {{png, dir.file("out.pcx"), "--palette", dir.file("missing.pal")}, 1, "missing.pal"},
        {{png, dir.file("no/such/folder/out.pcx")}, 1, "cannot be created"},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args) {
            // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly)
            // about the inlined concatenation in Release builds.
            line += ' ';
            // Cuts off the folder to keep the trace readable. Without a slash find_last_of returns
            // npos, and npos + 1 wraps to 0, so options are appended whole.
            line.append(a, a.find_last_of('/') + 1);
        }
        SCOPED_TRACE(line);
        ChildResult r = kelconv(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.err.rfind("kelconv: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Ties the usage text to the status in both directions: it must appear with 2 and must not
        // appear with 1.
        EXPECT_EQ(r.err.find("usage: kelconv") != std::string::npos, c.exit_code == 2) << r.err;
        const std::string &out = c.args[c.args[c.args.size() - 2].rfind("--", 0) == 0 ? c.args.size() - 3 : c.args.size() - 1];
        if (out != png && out != spr) {
            EXPECT_FALSE(fs::exists(out)) << out;
        }
    }
    // The rule is in the help.
    ChildResult help = kelconv({"--help"});
    EXPECT_NE(help.out.find("2 wrong usage: whatever the command line alone rules out"), std::string::npos) << help.out;
}

// The help gives every format's register rule, one line each, PCX and BMP
// storing v << 2; the manual page gives the same rules.
TEST(Kelconv, HelpAndManualGiveEachFormatsRegisterRule) {
    ChildResult help = kelconv({"--help"});
    std::string man_path = PILLOW_SCRIPT;
    // Finds the manual page from the script's path: everything before the last /tests/ is taken as
    // the source tree, so the script has to lie somewhere below a folder named tests.
    man_path = man_path.substr(0, man_path.rfind("/tests/")) + "/man/kelconv.1";
    std::ifstream in(man_path);
    ASSERT_TRUE(in) << man_path;
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    std::string man((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The page's \- as -, copied character by character (GCC 12 warns,
    // wrongly, about replace() in place in Release builds: -Wrestrict).
    std::string plain;
    for (size_t i = 0; i < man.size(); ++i) {
        // Skips the backslash only when a minus follows, so other escapes stay as they are. The
        // length test keeps a backslash at the very end from reading past the text.
        if (man[i] == '\\' && i + 1 < man.size() && man[i + 1] == '-') ++i;
        plain += man[i];
    }
    man.swap(plain);
    std::vector<std::string> words;
    for (int32_t i = 0; const kel_image_format *f = kimageformat(i); ++i) {
        std::string w = f->name;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold.
        for (char &c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        words.push_back(w);
    }
    // These three are added by hand to the names taken from the picture formats' table, since the
    // help must give a rule for them too.
    words.insert(words.end(), {"spr", "blk", "pal"});
    for (const std::string &w : words) {
        SCOPED_TRACE(w);
        // The line break, the two spaces and the space after the name make sure that a whole entry
        // at the start of a line is found, not the word inside a sentence.
        const size_t at = help.out.find("\n  " + w + " ");
        ASSERT_NE(at, std::string::npos) << help.out;
        // The 3 covers the line break and the two spaces. For pcx the search starts at at + 6, the
        // space after the name, and skips the padding up to the rule's first word.
        const size_t begin = help.out.find_first_not_of(' ', at + 3 + w.size());
        const std::string rule = help.out.substr(begin, help.out.find('\n', begin) - begin);
        EXPECT_EQ(rule.find("not known"), std::string::npos) << rule;
        // The manual must have the name in bold on one line and the rule, word for word, on the
        // next, so a change to the help text has to be made in both places.
        EXPECT_NE(man.find(".B " + w + "\n" + rule + "\n"), std::string::npos) << rule;
        if (w == "pcx" || w == "bmp") {
            EXPECT_NE(rule.find("stores v << 2"), std::string::npos) << rule;
        }
    }
}

// --alpha N: in a sprite file made from an RGBA picture, pixels of alpha
// below N become colour 0 (transparent); by default only alpha 0 does.
// The opaque colour never takes colour 0.
TEST(Kelconv, AlphaSetsWhichPixelsOfASpriteAreTransparent) {
    TempDir dir;
    const std::string png = dir.file("edge.png");
    // Eight pixels of one colour, differing only in alpha. The values sit on both sides of the
    // thresholds tried below: with 128, the pixel of 127 turns transparent and that of 128 stays.
    pillow({"alphas", png, "0", "1", "100", "127", "128", "200", "254", "255"});
    struct Case {
        std::vector<std::string> options;
        // One flag for each pixel, in the order of the alpha values given to the script.
        std::vector<bool> transparent;
    } cases[] = {
        {{}, {true, false, false, false, false, false, false, false}},
        {{"--alpha", "1"}, {true, false, false, false, false, false, false, false}},
        {{"--alpha", "128"}, {true, true, true, true, false, false, false, false}},
        {{"--alpha", "255"}, {true, true, true, true, true, true, true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.empty() ? "default" : c.options[1]);
        std::vector<std::string> args = {png, dir.file("edge.spr")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ChildResult r = kelconv(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::array<palette_entry, 256> pal{};
        block table[1] = {nullptr};
        ASSERT_EQ(kloadsprites(pal.data(), dir.file("edge.spr").c_str(), table, 0, 0), 0);
        ASSERT_NE(table[0], nullptr);
        ASSERT_EQ(kgetblockwidth(table[0]), 8);
        for (int k = 0; k < 8; ++k) {
            const uint8_t v = table[0][4 + k];
            EXPECT_EQ(v == 0, c.transparent[static_cast<size_t>(k)]) << "pixel " << k;
            if (v != 0) {
                // The arithmetic of nearest_register for a red of 200: 12727 / 255 = 49. It holds
                // for every visible pixel whatever its alpha, so a half-transparent pixel keeps
                // its full colour and is not blended.
                EXPECT_EQ(pal[v].red, (200 * 63 + 127) / 255) << "the opaque colour, on its nearest register";
            }
        }
        kfreesprites(table, 0, 0);
    }
}

}  // namespace
