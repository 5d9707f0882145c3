// kelconv, run as a program on PNG files that Pillow writes and reads back,
// and on toolkit files read back through the toolkit's own loaders.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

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

ChildResult kelconv(std::vector<std::string> args) { return kel_test::run_program(KELCONV_PROGRAM, std::move(args)); }

void pillow(std::vector<std::string> args) {
    args.insert(args.begin(), PILLOW_SCRIPT);
    ChildResult r = kel_test::run_program(PILLOW_PYTHON, args);
    ASSERT_EQ(r.exit_code, 0) << "Pillow (" PILLOW_PYTHON ") failed: " << r.err;
}

// A PNG as Pillow decodes it.
struct Png {
    int w = 0, h = 0;
    std::string mode;
    std::vector<int> palette;  // 768 values (mode P)
    std::vector<int> data;     // indices (P) or R G B A per pixel
    std::string transparency;
};

std::vector<int> numbers(const std::string &line) {
    std::istringstream in(line);
    std::vector<int> v;
    for (int x; in >> x;) v.push_back(x);
    return v;
}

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

int from_register(int v) { return (std::min(v, 63) * 255 + 31) / 63; }

void expect_registers(const Png &png, const palette_entry *pal) {
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(pal[i].red, png.palette[3 * i] >> 2) << "entry " << i;
        ASSERT_EQ(pal[i].green, png.palette[3 * i + 1] >> 2) << "entry " << i;
        ASSERT_EQ(pal[i].blue, png.palette[3 * i + 2] >> 2) << "entry " << i;
    }
}

std::vector<int> block_pixels(block b) {
    return std::vector<int>(b + 4, b + 4 + kgetblockwidth(b) * kgetblockheight(b));
}

std::set<std::string> folder(const TempDir &dir) {
    std::set<std::string> names;
    for (auto &e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
}

TEST(Kelconv, PalettedPngRoundTripsThroughEveryFormat) {
    TempDir dir;
    std::string in = dir.file("in.png");
    pillow({"indexed", in, "37", "21", "5"});
    Png original = decode(in);
    struct Case {
        const char *ext;
        bool keeps_palette;
    };
    for (Case c : {Case{"pak", false}, Case{"blk", false}, Case{"spr", true}, Case{"pcx", true}, Case{"bmp", true},
                   Case{"cel", true}}) {
        SCOPED_TRACE(c.ext);
        std::string out = dir.file(std::string("out.") + c.ext), back = dir.file(std::string("back-") + c.ext + ".png");
        ChildResult r = kelconv({in, out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> args{out, back};
        if (!c.keeps_palette) args.insert(args.end(), {"--palette", in});
        r = kelconv(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Png again = decode(back);
        EXPECT_EQ(again.w, 37);
        EXPECT_EQ(again.h, 21);
        EXPECT_EQ(again.data, original.data);
        for (int i = 0; i < 768; ++i) ASSERT_EQ(again.palette[i] >> 2, original.palette[i] >> 2) << i;

        // The toolkit reads the same indices and 0-63 registers.
        std::array<palette_entry, 256> pal{};
        block b = nullptr;
        std::vector<block> table(1, nullptr);
        if (std::string(c.ext) == "pak") b = kloadpak(out.c_str());
        if (std::string(c.ext) == "blk") b = kloadblock(out.c_str());
        std::string ext = c.ext;
        if (ext == "pcx" || ext == "bmp" || ext == "cel") {
            b = (ext == "pcx" ? kloadpcx : ext == "bmp" ? kloadbmp : kloadcel)(out.c_str(), pal.data());
            expect_registers(original, pal.data());
        }
        if (std::string(c.ext) == "spr") {
            ASSERT_EQ(kloadsprites(pal.data(), out.c_str(), table.data(), 0, 0), 0);
            b = table[0];
            expect_registers(original, pal.data());
        }
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(block_pixels(b), original.data);
        kfreeblock(b);
    }
}

TEST(Kelconv, RegisterMappingIsExactBothWays) {
    TempDir dir;
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 256; ++i) pal[3 * i] = i % 64, pal[3 * i + 1] = (i * 7) % 64, pal[3 * i + 2] = 63 - i % 64;
    write_bytes(dir.file("a.pal"), pal);
    ASSERT_EQ(kelconv({dir.file("a.pal"), dir.file("a.png")}).exit_code, 0);
    Png png = decode(dir.file("a.png"));
    ASSERT_EQ(png.w * png.h, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(png.data[i], i);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(png.palette[3 * i + k], from_register(pal[3 * i + k])) << i;
    }
    ASSERT_EQ(kelconv({dir.file("a.png"), dir.file("b.pal")}).exit_code, 0);
    EXPECT_EQ(read_bytes(dir.file("b.pal")), pal);
}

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
        if (p[3] == 0) {
            ASSERT_EQ(v, 0) << i;
            continue;
        }
        ASSERT_NE(v, 0) << "an opaque pixel got the transparent colour, pixel " << i;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(out.palette[3 * v + k] >> 2, p[k] >> 2) << i;
        used.insert(v);
    }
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
            ASSERT_EQ(pal[v].red, p[0] >> 2) << i;
            ASSERT_EQ(pal[v].green, p[1] >> 2) << i;
            ASSERT_EQ(pal[v].blue, p[2] >> 2) << i;
        }
        kfreeblock(b);
    }
}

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
        int limit = extra.empty() ? 255 : 15;
        EXPECT_LE(*std::max_element(px.begin(), px.end()), limit);
        EXPECT_GT(std::set<int>(px.begin(), px.end()).size(), extra.empty() ? 128u : 8u);
        kfreesprites(table.data(), 0, 0);
    }
}

TEST(Kelconv, PaletteOptionMapsEachPixelToTheNearestColour) {
    TempDir dir;
    std::string in = dir.file("in.png");
    pillow({"rgba", in, "50", "40", "9", "300"});
    std::mt19937 rng(4);
    std::vector<uint8_t> pal(768);
    for (auto &v : pal) v = static_cast<uint8_t>(rng() % 64);
    write_bytes(dir.file("game.pal"), pal);
    ChildResult r = kelconv({in, dir.file("out.png"), "--palette", dir.file("game.pal")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Png rgba = decode(in), out = decode(dir.file("out.png"));
    for (int i = 0; i < 50 * 40; ++i) {
        const int *p = &rgba.data[4 * i];
        int want = 0;
        if (p[3] != 0) {
            int best = 1 << 30;
            for (int c = 1; c < 256; ++c) {  // colour 0 stays for the transparent pixels
                int d = 0;
                for (int k = 0; k < 3; ++k) d += (p[k] - from_register(pal[3 * c + k])) * (p[k] - from_register(pal[3 * c + k]));
                if (d < best) best = d, want = c;
            }
        }
        ASSERT_EQ(out.data[i], want) << "pixel " << i;
    }
    for (int i = 0; i < 768; ++i) ASSERT_EQ(out.palette[i], from_register(pal[i]));
}

TEST(Kelconv, SheetIsCutIntoSpritesAndJoinedAgain) {
    TempDir dir;
    std::string in = dir.file("sheet.png");
    pillow({"indexed", in, "96", "70", "11"});
    Png sheet = decode(in);
    ChildResult r = kelconv({in, dir.file("run.spr"), "--cell", "32x35"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::array<palette_entry, 256> pal{};
    std::vector<block> table(8, nullptr);
    ASSERT_EQ(kloadsprites(pal.data(), dir.file("run.spr").c_str(), table.data(), 0, 7), 0);
    for (int k = 0; k < 6; ++k) {
        ASSERT_NE(table[k], nullptr) << k;
        ASSERT_EQ(kgetblockwidth(table[k]), 32);
        ASSERT_EQ(kgetblockheight(table[k]), 35);
        for (int y = 0; y < 35; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(table[k][4 + y * 32 + x], sheet.data[(k / 3 * 35 + y) * 96 + k % 3 * 32 + x]) << k;
    }
    EXPECT_EQ(table[6], nullptr);
    kfreesprites(table.data(), 0, 7);
    expect_registers(sheet, pal.data());

    r = kelconv({dir.file("run.spr"), dir.file("again.png"), "--columns", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Png again = decode(dir.file("again.png"));
    EXPECT_EQ(again.w, 96);
    EXPECT_EQ(again.h, 70);
    EXPECT_EQ(again.data, sheet.data);
    EXPECT_EQ(again.transparency, "0") << "a sheet of sprites marks colour 0 transparent";
}

TEST(Kelconv, SeveralPngsShareOnePaletteInASpriteFile) {
    TempDir dir;
    std::vector<std::string> args;
    std::vector<Png> inputs;
    for (int k = 0; k < 3; ++k) {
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
            ASSERT_EQ(pal[v].red, p[0] >> 2);
            ASSERT_EQ(pal[v].green, p[1] >> 2);
            ASSERT_EQ(pal[v].blue, p[2] >> 2);
        }
    }
    kfreesprites(table.data(), 0, 2);
}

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
    for (int i = 0; i < 256; ++i) {
        int want = a.data[i] == 5 ? 0 : a.data[i] == 0 ? 5 : a.data[i];
        ASSERT_EQ(b.data[i], want);
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(b.palette[k] >> 2, a.palette[15 + k] >> 2);
        EXPECT_EQ(b.palette[15 + k] >> 2, a.palette[k] >> 2);
    }
}

TEST(Kelconv, RefusedInputsLeaveTheOutputAsItWas) {
    TempDir dir;
    std::string good = dir.file("good.png");
    pillow({"indexed", good, "8", "8", "1"});
    std::vector<uint8_t> png = read_bytes(good);
    write_bytes(dir.file("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2));
    pillow({"indexed", dir.file("wide.png"), "40000", "1", "1"});
    write_bytes(dir.file("short.pak"), {100, 0, 100, 0, 5, 7, 0, 1});
    write_bytes(dir.file("short.blk"), {100, 0, 100, 0, 5, 7});
    write_bytes(dir.file("notspr.spr"), std::vector<uint8_t>(900, 'x'));
    write_bytes(dir.file("short.pal"), std::vector<uint8_t>(700, 1));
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
        {{good, dir.file("old.xyz")}, "unknown file type"},
        {{dir.file("short.pak"), out_png}, "PAK"},
        {{good, dir.file("old.blk"), "--palette", dir.file("photo.jpg")}, "unknown file type"},
    };
    write_bytes(out_png, {'o', 'l', 'd'});
    write_bytes(dir.file("old.blk"), {'o', 'l', 'd'});
    std::set<std::string> before = folder(dir);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ChildResult r = kelconv(c.args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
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
    for (std::vector<std::string> bad : {std::vector<std::string>{"--frobnicate", "a.png", "b.pak"},
                                         {"a.png"},
                                         {"a.png", "b.pak", "--colors", "300"},
                                         {"a.png", "b.spr", "--cell", "12"}}) {
        r = kelconv(bad);
        EXPECT_EQ(r.exit_code, 2) << bad[0];
        EXPECT_NE(r.err.find("usage: kelconv"), std::string::npos) << r.err;
    }
}

}  // namespace
