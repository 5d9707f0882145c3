// PAK files: the byte-exact run-length code, round trips, damaged files.
#include <random>

#include "temp_dir.h"
#include "test_support.h"

using kel_test::BlockPtr;
using kel_test::read_bytes;
using kel_test::TempDir;
using kel_test::write_bytes;

namespace {

using Bytes = std::vector<uint8_t>;

// A block holds 4 bytes ahead of its first pixel, so the pixels go in at b + 4, row after row. The
// copy has no bound of its own: pixels may hold fewer than w x h values, but not more. The caller
// owns the block.
block block_of(int w, int h, const Bytes &pixels) {
    block b = kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h));
    std::copy(pixels.begin(), pixels.end(), b + 4);
    return b;
}

// The file ksavepak writes for b.
Bytes saved(block b) {
    // The bytes are read into the return value before dir goes out of scope, so the result does
    // not depend on the temporary folder.
    TempDir dir;
    EXPECT_EQ(ksavepak(dir.file("x.pak").c_str(), b), 0);
    return read_bytes(dir.file("x.pak"));
}

Bytes header(int w, int h) {
    // Both sizes are 16 bits, low byte first: 320 becomes 0x40, 0x01. A negative size keeps its
    // two's complement bytes, so -3 becomes 0xFD, 0xFF, which the damaged-file cases rely on.
    return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
}

Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

block load_bytes(const Bytes &file) {
    TempDir dir;
    write_bytes(dir.file("x.pak"), file);
    return kloadpak(dir.file("x.pak").c_str());
}

void expect_same_block(block a, block b) {
    // A failed ASSERT leaves this helper but not the test that called it. The null checks must
    // come first because the lines below read through both blocks.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(kgetblockwidth(a), kgetblockwidth(b));
    ASSERT_EQ(kgetblockheight(a), kgetblockheight(b));
    size_t n = static_cast<size_t>(kgetblockwidth(a)) * static_cast<size_t>(kgetblockheight(a));
    EXPECT_TRUE(std::equal(a + 4, a + 4 + n, b + 4));
}

TEST(Pak, RowsAreCodedByteExactly) {
    struct Case {
        // A count of 1 to 255 and a value make a run; 00, a count from 2 upward and that many
        // bytes make a literal. A lone pixel is written as the run 01 v, because a literal of one
        // would start with 00 01, the end marker. 600 equal pixels split into 255 + 255 + 90
        // (0x5A).
        Bytes row, codes;
    } cases[] = {
        {{1, 2, 3, 4, 4}, {0x00, 0x03, 1, 2, 3, 0x02, 4}},
        {{1, 1, 2, 3}, {0x02, 1, 0x00, 0x02, 2, 3}},
        {{1, 2, 2}, {0x01, 1, 0x02, 2}},
        {{7}, {0x01, 7}},
        {{1, 2}, {0x00, 0x02, 1, 2}},
        {{5, 5, 1, 2}, {0x02, 5, 0x00, 0x02, 1, 2}},
        {{1, 1, 2}, {0x02, 1, 0x01, 2}},
        {{9, 8, 7, 7}, {0x00, 0x02, 9, 8, 0x02, 7}},
        {Bytes(600, 5), {0xFF, 5, 0xFF, 5, 0x5A, 5}},
    };
    for (const Case &c : cases) {
        int w = static_cast<int>(c.row.size());
        BlockPtr b(block_of(w, 1, c.row));
        Bytes want = cat(cat(header(w, 1), c.codes), {0x00, 0x01});
        EXPECT_EQ(saved(b), want) << "row of " << w << " pixels";
        // Loads the expected bytes and not the saver's output, so the loader is checked against
        // the table even where the saver differs.
        BlockPtr back(load_bytes(want));
        expect_same_block(b, back);
    }
}

TEST(Pak, EachRowIsCodedOnItsOwn) {
    // Two rows of 3 3: a run never crosses the row boundary.
    BlockPtr b(block_of(2, 2, {3, 3, 3, 3}));
    EXPECT_EQ(saved(b), cat(header(2, 2), {0x02, 3, 0x02, 3, 0x00, 0x01}));
}

TEST(Pak, OneColourScreenIs806Bytes) {
    BlockPtr b(kallocblock(320, 200));
    std::fill(b.pixels(), b.pixels() + 320 * 200, 0x2A);
    Bytes file = saved(b);
    ASSERT_EQ(file.size(), 806u);
    Bytes want = header(320, 200);
    // 320 pixels are a run of 255 and a run of 65 (0x41), 4 bytes a row. With the header and the
    // end marker that makes 4 + 200 x 4 + 2 = 806.
    for (int y = 0; y < 200; ++y) want = cat(want, {0xFF, 0x2A, 0x41, 0x2A});
    EXPECT_EQ(file, cat(want, {0x00, 0x01}));
}

TEST(Pak, LongNonRepeatingRowSplitsInto255And45) {
    Bytes row(300);
    // The values wrap from 255 to 0 at i = 256, so no two neighbours are equal and the row has no
    // runs. Its 300 pixels are then literals of 255 (0xFF) and 45 (0x2D).
    for (int i = 0; i < 300; ++i) row[i] = static_cast<uint8_t>(i);
    BlockPtr b(block_of(300, 1, row));
    Bytes want = cat(header(300, 1), {0x00, 0xFF});
    want.insert(want.end(), row.begin(), row.begin() + 255);
    want = cat(want, {0x00, 0x2D});
    want.insert(want.end(), row.begin() + 255, row.end());
    EXPECT_EQ(saved(b), cat(want, {0x00, 0x01}));
    BlockPtr back(load_bytes(saved(b)));
    expect_same_block(b, back);
}

TEST(Pak, RandomBlocksRoundTrip) {
    std::mt19937 rng(11);
    // Sizes include an empty block, rows longer than 1600 pixels and images
    // of more than 65535 pixels.
    struct Size {
        int w, h;
    } sizes[] = {{0, 0}, {0, 5}, {5, 0}, {1, 1}, {17, 3}, {320, 200}, {2000, 3}, {400, 300}, {4000, 20}};
    for (Size s : sizes)
        for (int style = 0; style < 3; ++style) {
            BlockPtr b(kallocblock(static_cast<int16_t>(s.w), static_cast<int16_t>(s.h)));
            size_t n = static_cast<size_t>(s.w) * s.h;
            // Noise, long runs, and runs of 1 to 3 mixed with noise.
            std::uniform_int_distribution<int> colour(0, style == 1 ? 2 : 255), len(1, style == 1 ? 600 : 3);
            // This loop has no step of its own: i moves in the inner loop, which draws k equal
            // pixels and stops at the end of the image. A run may go on into the next row, where
            // the saver has to start afresh.
            for (size_t i = 0; i < n;) {
                uint8_t v = static_cast<uint8_t>(colour(rng));
                size_t k = style == 0 ? 1 : static_cast<size_t>(len(rng));
                for (; k > 0 && i < n; --k) b.pixels()[i++] = v;
            }
            BlockPtr back(load_bytes(saved(b)));
            expect_same_block(b, back);
        }
}

TEST(Pak, WorstCaseRowsTakeFourBytesForThreePixels) {
    // x y y, over and over: a single pixel (01 x) then a pair (02 y).
    Bytes row;
    // Each triple ends in 2i + 1 and the next starts with 2i + 2, so pixels of different triples
    // never join into a run, even after the cast to 8 bits. 600 triples are 1800 pixels and 600 x
    // 4 = 2400 code bytes a row.
    for (int i = 0; i < 600; ++i) row.insert(row.end(), {static_cast<uint8_t>(2 * i), static_cast<uint8_t>(2 * i + 1), static_cast<uint8_t>(2 * i + 1)});
    BlockPtr b(block_of(1800, 2, Bytes(row.begin(), row.end())));
    std::copy(row.begin(), row.end(), b.pixels() + 1800);
    Bytes file = saved(b);
    EXPECT_EQ(file.size(), 4u + 2 * 2400 + 2);
    BlockPtr back(load_bytes(file));
    expect_same_block(b, back);
}

TEST(Pak, WidthZeroIsHeaderAndEndMarker) {
    BlockPtr b(kallocblock(0, 7));
    EXPECT_EQ(saved(b), cat(header(0, 7), {0x00, 0x01}));
}

TEST(Pak, EarlyEndMarkerLeavesTheRestZero) {
    BlockPtr b(load_bytes(cat(header(4, 2), {0x03, 9, 0x00, 0x01})));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(Bytes(b.pixels(), b.pixels() + 8), (Bytes{9, 9, 9, 0, 0, 0, 0, 0}));
}

TEST(Pak, NoOpCodesAreSkipped) {
    // The pair 00 00 stands once before the run and once after it, when the pixels are already
    // full; the loader still has to go on to the end marker.
    BlockPtr b(load_bytes(cat(header(2, 1), {0x00, 0x00, 0x02, 4, 0x00, 0x00, 0x00, 0x01})));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(b.at(0, 0), 4);
    EXPECT_EQ(b.at(1, 0), 4);
}

TEST(Pak, DamagedFilesGiveNull) {
    struct Case {
        const char *what;
        // In the last case the header asks for 32767 x 32767 = 1073676289 pixels, while the one
        // run in the file gives 255.
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"half a header", {4, 0}},
        {"no codes", header(2, 2)},
        {"negative width", cat(header(-3, 2), {0x00, 0x01})},
        {"negative height", cat(header(3, -2), {0x00, 0x01})},
        {"run past the pixels", cat(header(2, 2), {0x05, 1, 0x00, 0x01})},
        {"literal past the pixels", cat(header(2, 1), {0x00, 0x03, 1, 2, 3, 0x00, 0x01})},
        {"literal cut short", cat(header(4, 1), {0x00, 0x04, 1, 2})},
        {"pixels full, no end marker", cat(header(2, 1), {0x02, 1})},
        {"odd byte before the end", cat(header(2, 1), {0x02, 1, 0x00})},
        {"absurd size for the bytes there", cat(header(32767, 32767), {0xFF, 1, 0x00, 0x01})},
    };
    for (const Case &c : cases) {
        block b = load_bytes(c.file);
        EXPECT_EQ(b, nullptr) << c.what;
        kfreeblock(b);
    }
}

TEST(Pak, EveryTruncationAndFlippedByteIsSafe) {
    std::mt19937 rng(5);
    BlockPtr b(kallocblock(23, 9));
    for (int i = 0; i < 23 * 9; ++i) b.pixels()[i] = static_cast<uint8_t>(rng() % 4 == 0 ? 7 : rng() % 5);
    Bytes good = saved(b);
    TempDir dir;
    std::string name = dir.file("cut.pak");
    // Without its end marker no prefix loads.
    for (size_t len = 0; len < good.size(); ++len) {
        write_bytes(name, Bytes(good.begin(), good.begin() + static_cast<long>(len)));
        block got = kloadpak(name.c_str());
        EXPECT_EQ(got, nullptr) << "truncated to " << len;
        kfreeblock(got);
    }
    // A flipped byte gives null or a block of the size the header says.
    for (size_t i = 0; i < good.size(); ++i)
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            Bytes bad = good;
            bad[i] ^= mask;
            write_bytes(name, bad);
            block got = kloadpak(name.c_str());
            if (got != nullptr) {
                // The expected size is taken from the changed bytes, since a flip in the first
                // four alters the width or height itself.
                EXPECT_EQ(kgetblockwidth(got), static_cast<int16_t>(bad[0] | bad[1] << 8));
                EXPECT_EQ(kgetblockheight(got), static_cast<int16_t>(bad[2] | bad[3] << 8));
            }
            kfreeblock(got);
        }
}

TEST(Pak, MissingFileGivesNullAndUnwritableFileGivesOne) {
    TempDir dir;
    EXPECT_EQ(kloadpak(dir.file("none.pak").c_str()), nullptr);
    BlockPtr b(kallocblock(2, 2));
    EXPECT_EQ(ksavepak(dir.file("no/such/folder.pak").c_str(), b), 1);
}

}  // namespace
