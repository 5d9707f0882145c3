// Every image loader reads its entry of a library file (made by kellib)
// exactly as it reads the plain file; a wrong password ends the process.
#include <filesystem>
#include <functional>
#include <random>

#include "child_process.h"
#include "image_support.h"

using namespace kel_test;

namespace {

int kellib(std::vector<std::string> args) { return run_program(KELLIB_PROGRAM, std::move(args)).exit_code; }

using Loader = block (*)(const char *, palette_entry *);

struct ImageLibrary : ::testing::Test {
    TempDir dir;
    // Must stay below dir, which its initialiser uses: members are initialised in the order they
    // are declared.
    std::string lib = dir.file("pics.lib");
    void SetUp() override {
        SKIP_WITHOUT_CHILD_PROCESSES();  // the library files are made by kellib
        setlib(nullptr);
        setpassword("");
    }
    // The library and password are set without any handle, so a test that left them set would
    // change what later tests in the same process load.
    void TearDown() override {
        setlib(nullptr);
        setpassword("");
    }
};

// A BMP whose rows start 300 bytes after the palette: the pixel-data
// offset counts from the start of the entry.
Bytes bmp_with_gap(const Bytes &saved) {
    // 1078 is the 14-byte file header, the 40-byte info header and 256 palette entries of 4 bytes.
    // The filler goes in right after them.
    Bytes f(saved.begin(), saved.begin() + 1078);
    f.insert(f.end(), 300, 0xEE);
    f.insert(f.end(), saved.begin() + 1078, saved.end());
    uint32_t offset = 1078 + 300;
    // The pixel-data offset is stored at byte 10, low byte first: 1378 becomes 0x62, 0x05, 0, 0.
    for (int i = 0; i < 4; ++i) f[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
    return f;
}

Bytes ilbm_of(const Bytes &pixels, int w, int h) {
    // Eight planes, word-aligned plane rows, uncompressed; a CMAP first.
    int plane_bytes = (w + 15) / 16 * 2;
    Bytes body;
    for (int y = 0; y < h; ++y) {
        Bytes row(static_cast<size_t>(8 * plane_bytes), 0);
        for (int x = 0; x < w; ++x)
            for (int p = 0; p < 8; ++p)
                if (pixels[static_cast<size_t>(y * w + x)] >> p & 1) row[p * plane_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        body.insert(body.end(), row.begin(), row.end());
    }
    Bytes cmap(768);
    for (int i = 0; i < 768; ++i) cmap[i] = static_cast<uint8_t>(i);
    // Again 20 bytes: the size, a zero position, 8 planes with no masking or compression, and 8
    // zero bytes.
    Bytes bmhd = cat({be16(w), be16(h), Bytes(4, 0), {8, 0, 0, 0}, Bytes(8, 0)});
    Bytes chunks = cat({text("BMHD"), be32(20), bmhd, text("CMAP"), be32(768), cmap, text("BODY"), be32(static_cast<int64_t>(body.size())), body});
    if (body.size() % 2) chunks.push_back(0);
    return cat({text("FORM"), be32(static_cast<int64_t>(chunks.size() + 4)), text("ILBM"), chunks});
}

TEST_F(ImageLibrary, LoadsThroughALibraryFileEqualPlainLoads) {
    std::mt19937 rng(8);
    BlockPtr picture(kallocblock(37, 23));
    fill_random(picture, rng, 0.3);
    Palette pal = ramp_palette();
    ASSERT_EQ(ksavepcx(dir.file("a.pcx").c_str(), picture, pal.data()), 0);
    ASSERT_EQ(ksavebmp(dir.file("b.bmp").c_str(), picture, pal.data()), 0);
    ASSERT_EQ(ksavecel(dir.file("c.cel").c_str(), picture, pal.data()), 0);
    write_bytes(dir.file("gap.bmp"), bmp_with_gap(read_bytes(dir.file("b.bmp"))));
    write_bytes(dir.file("d.iff"), ilbm_of(pixels_of(picture), 37, 23));
    // The order must match loaders below, where index i picks both the name and its loader; the
    // BMP loader appears twice for this reason.
    const std::vector<std::string> names = {"a.pcx", "b.bmp", "c.cel", "gap.bmp", "d.iff"};
    std::vector<std::string> args{"create", lib, "--seed", "99", "--password", "EASEL"};
    for (const std::string &n : names) args.push_back(dir.file(n));
    ASSERT_EQ(kellib(args), 0);

    Loader loaders[] = {kloadpcx, kloadbmp, kloadcel, kloadbmp, kloadiff};
    for (size_t i = 0; i < names.size(); ++i) {
        // Both palettes start alike, so bytes that a loader leaves alone can't make them differ.
        Palette plain_pal = filled_palette(3), lib_pal = filled_palette(3);
        // The round before left the library selected, and the plain load needs it off to read the
        // file by its full path.
        setlib(nullptr);
        BlockPtr plain(loaders[i](dir.file(names[i]).c_str(), plain_pal.data()));
        setlib(lib.c_str());
        // The library was made with EASEL, so this also checks that the case of the password
        // doesn't matter.
        setpassword("easel");
        BlockPtr from_lib(loaders[i](names[i].c_str(), lib_pal.data()));
        ASSERT_NE(plain.b, nullptr) << names[i];
        ASSERT_NE(from_lib.b, nullptr) << names[i];
        EXPECT_EQ(from_lib.width(), 37) << names[i];
        EXPECT_EQ(from_lib.height(), 23) << names[i];
        EXPECT_EQ(pixels_of(from_lib), pixels_of(plain)) << names[i];
        // Comparing with the source picture as well catches a fault that both ways of loading
        // share.
        EXPECT_EQ(pixels_of(from_lib), pixels_of(picture)) << names[i];
        EXPECT_TRUE(same_palette(lib_pal, plain_pal)) << names[i];
    }
    // A missing library file is an ordinary failure of every image loader.
    setlib(lib.c_str());
    // The file goes after it has been selected, so the failure has to show in the load. One name
    // serves every loader, since none gets as far as reading a format.
    std::filesystem::remove(lib);
    Palette p{};
    for (Loader l : loaders) EXPECT_EQ(l("a.pcx", p.data()), nullptr);
}

TEST_F(ImageLibrary, WrongPasswordEndsTheProcessSilentlyForIff) {
    BlockPtr picture(kallocblock(2, 2));
    Palette pal{};
    ASSERT_EQ(ksavepcx(dir.file("a.pcx").c_str(), picture, pal.data()), 0);
    write_bytes(dir.file("d.iff"), ilbm_of(Bytes(4, 1), 2, 2));
    ASSERT_EQ(kellib({"create", lib, "--password", "OWL", dir.file("a.pcx"), dir.file("d.iff")}), 0);
    // A wrong password ends the process, so each load runs in a child, which would otherwise take
    // the test program with it. The library and password are set inside the child.
    auto child = [&](Loader l, const char *name) {
        return run_in_child([&] {
            setlib(lib.c_str());
            setpassword("crow");
            Palette p{};
            l(name, p.data());
        });
    };
    ChildResult pcx = child(kloadpcx, "a.pcx");
    EXPECT_EQ(pcx.exit_code, 1);
    EXPECT_EQ(pcx.out, "Incorrect password");
    ChildResult iff = child(kloadiff, "d.iff");
    EXPECT_EQ(iff.exit_code, 1);
    // The exit code is the same as for PCX, but the IFF loader prints nothing.
    EXPECT_EQ(iff.out, "");
    // The password is still wrong here, yet the missing name is what gets reported, in upper case.
    ChildResult missing = child(kloadbmp, "none.bmp");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "File not found in library: NONE.BMP");
}

}  // namespace
