// Block files and palette files.
#include <array>
#include <random>

#include "child_process.h"
#include "temp_dir.h"
#include "test_support.h"

using kel_test::BlockPtr;
using kel_test::read_bytes;
using kel_test::run_in_child;
using kel_test::TempDir;
using kel_test::write_bytes;

namespace {

using Bytes = std::vector<uint8_t>;

// The size is a 4-byte header and one byte for each of the 16 * 8 = 128 pixels, with no padding or
// trailer.
TEST(BlockFile, SixteenByEightIs132BytesAndLoadsBack) {
    TempDir dir;
    std::mt19937 rng(1);
    BlockPtr b(kallocblock(16, 8));
    kel_test::fill_random(b, rng, 0.2);
    ASSERT_EQ(ksaveblock(dir.file("b.blk").c_str(), b), 0);
    Bytes f = read_bytes(dir.file("b.blk"));
    ASSERT_EQ(f.size(), 132u);
    // Width and height are two bytes each, low byte first.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{16, 0, 8, 0}));
    BlockPtr back(kloadblock(dir.file("b.blk").c_str()));
    ASSERT_NE(back.b, nullptr);
    EXPECT_EQ(back.width(), 16);
    EXPECT_EQ(back.height(), 8);
    EXPECT_TRUE(std::equal(b.pixels(), b.pixels() + 128, back.pixels()));
}

TEST(BlockFile, RandomBlocksRoundTrip) {
    TempDir dir;
    std::mt19937 rng(2);
    // The two sizes without pixels must still load as a real block that keeps its width and
    // height, 0 x 9 included. 400 x 300 is 120000 pixels, more than a 16-bit count can hold.
    for (auto [w, h] : {std::pair{0, 0}, {0, 9}, {1, 1}, {319, 7}, {400, 300}}) {
        BlockPtr b(kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h)));
        kel_test::fill_random(b, rng, 0.5);
        ASSERT_EQ(ksaveblock(dir.file("b.blk").c_str(), b), 0);
        BlockPtr back(kloadblock(dir.file("b.blk").c_str()));
        ASSERT_NE(back.b, nullptr);
        EXPECT_EQ(back.width(), w);
        EXPECT_EQ(back.height(), h);
        EXPECT_TRUE(std::equal(b.pixels(), b.pixels() + w * h, back.pixels()));
    }
}

// A file that has its whole header is accepted however few pixels follow.
TEST(BlockFile, ShortFileLoadsWithMissingPixelsZero) {
    TempDir dir;
    Bytes full{3, 0, 2, 0, 1, 2, 3, 4, 5, 6};
    for (size_t len = 4; len <= full.size(); ++len) {
        write_bytes(dir.file("s.blk"), Bytes(full.begin(), full.begin() + static_cast<long>(len)));
        BlockPtr b(kloadblock(dir.file("s.blk").c_str()));
        ASSERT_NE(b.b, nullptr) << len;
        // Pixel i lies at file byte i + 4. With len 7 the file holds pixels 0 to 2 (1, 2, 3), and
        // pixels 3 to 5 must read as 0.
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(b.pixels()[i], i + 4 < len ? full[i + 4] : 0) << len << " " << i;
    }
}

// The sizes are signed 16-bit values: FF FF is -1 and 00 80 is -32768. The last case claims 32767
// x 32767, over a thousand million pixels, in a file of 7 bytes. It is refused outright, although
// a modestly short file would be filled up with zeros.
TEST(BlockFile, BadHeadersGiveNull) {
    TempDir dir;
    struct Case {
        const char *what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"three bytes", {1, 0, 1}},
        {"negative width", {0xFF, 0xFF, 2, 0, 1, 2}},
        {"negative height", {2, 0, 0x00, 0x80, 1, 2}},
        {"absurd size for a tiny file", {0xFF, 0x7F, 0xFF, 0x7F, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        write_bytes(dir.file("x.blk"), c.file);
        block b = kloadblock(dir.file("x.blk").c_str());
        EXPECT_EQ(b, nullptr) << c.what;
        // Releases the block if a load unexpectedly succeeds; when the check above holds, b is
        // null here.
        kfreeblock(b);
    }
    EXPECT_EQ(kloadblock(dir.file("none.blk").c_str()), nullptr);
}

TEST(BlockFile, SaveIntoMissingFolderGivesOne) {
    TempDir dir;
    BlockPtr b(kallocblock(2, 2));
    // Failure is reported as 1, against 0 for a written file.
    EXPECT_EQ(ksaveblock(dir.file("no/such.blk").c_str(), b), 1);
}

TEST(PaletteFile, RoundTripKeepsEveryValue) {
    TempDir dir;
    std::array<palette_entry, 256> pal{}, back{};
    // The components run through the whole byte range, and i * 7 wraps (37 gives 259, stored as
    // 3). Values above 63 must come back unchanged, so nothing may be scaled or masked on the way.
    for (int i = 0; i < 256; ++i) pal[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
    ksavepalette(dir.file("p.pal").c_str(), pal.data());
    EXPECT_EQ(read_bytes(dir.file("p.pal")).size(), 768u);
    kloadpalette(dir.file("p.pal").c_str(), back.data());
    // Comparing 768 raw bytes relies on palette_entry being exactly three bytes with no padding.
    EXPECT_EQ(std::memcmp(pal.data(), back.data(), 768), 0);
}

TEST(PaletteFile, ShortFileReadsAs255) {
    TempDir dir;
    // Four bytes fill entry 0 and the red of entry 1; every later component must be set to 255.
    // The array starts as zeros, so a 255 can only come from the loader.
    write_bytes(dir.file("p.pal"), {1, 2, 3, 4});
    std::array<palette_entry, 256> pal{};
    kloadpalette(dir.file("p.pal").c_str(), pal.data());
    EXPECT_EQ(pal[0].red, 1);
    EXPECT_EQ(pal[1].red, 4);
    EXPECT_EQ(pal[1].green, 255);
    EXPECT_EQ(pal[255].blue, 255);
}

TEST(PaletteFile, SaveIntoMissingFolderWritesNothing) {
    TempDir dir;
    std::array<palette_entry, 256> pal{};
    ksavepalette(dir.file("no/such.pal").c_str(), pal.data());
    // The missing folder must not be created as a side effect of the failed save.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

// kloadpalette ends the whole process when the file is missing, which would take the test runner
// with it. The call therefore runs in a child, whose exit code and output are checked here.
TEST(PaletteFile, MissingFileEndsTheProcess) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    TempDir dir;
    std::string name = dir.file("none.pal");
    auto r = run_in_child([&] {
        std::array<palette_entry, 256> pal{};
        kloadpalette(name.c_str(), pal.data());
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    // The message is expected on the child's standard output, with its leading newline.
    EXPECT_EQ(r.out, "\nCould not find palette file.\n");
}

}  // namespace
