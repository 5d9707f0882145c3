// Sprite files: ranges, versions, the signature, damaged files.
#include <array>
#include <random>

#include "temp_dir.h"
#include "test_support.h"

using kel_test::read_bytes;
using kel_test::TempDir;
using kel_test::write_bytes;

namespace {

using Bytes = std::vector<uint8_t>;

// A sprite table that frees what it still holds.
struct Table {
    // The braces set all entries to null, so the destructor meets only null or what a test or a
    // load has put there.
    std::array<block, 200> entry{};
    // The range includes both ends, 0 to 199. Every non-null entry is freed, so a test that stores
    // a made-up pointer must clear it before the table goes out of scope.
    ~Table() { kfreesprites(entry.data(), 0, 199); }
};

// Pixels start at byte 4 of a block. Pixel i is seed + i modulo 256, so sprite(4, 2, 10) holds 10
// to 17. The caller owns the block; the tests hand it to a Table.
block sprite(int w, int h, uint8_t seed) {
    block b = kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h));
    for (int i = 0; i < w * h; ++i) b[4 + i] = static_cast<uint8_t>(seed + i);
    return b;
}

// The sizes are compared first because std::equal takes its length from a alone and would read
// past a smaller b. Neither block may be null, so callers check the loaded one beforehand.
bool same_pixels(block a, block b) {
    if (kgetblockwidth(a) != kgetblockwidth(b) || kgetblockheight(a) != kgetblockheight(b)) return false;
    int n = kgetblockwidth(a) * kgetblockheight(a);
    return std::equal(a + 4, a + 4 + n, b + 4);
}

struct SpriteFile : ::testing::Test {
    TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    std::string name = dir.file("s.spr");
    std::array<palette_entry, 256> palette{};
    Table saved;

    // Sprites 3 (4 x 2) and 7 (3 x 5), saved with first 0 and last 10.
    void SetUp() override {
        // The three channels differ, for example entry 200 is 200, 100, 55, so swapped channels or
        // shifted entries would show.
        for (int i = 0; i < 256; ++i) palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(255 - i)};
        saved.entry[3] = sprite(4, 2, 10);
        saved.entry[7] = sprite(3, 5, 50);
        // A fatal failure here keeps the test body from running, so the tests can rely on the file
        // being there.
        ASSERT_EQ(ksavesprites(palette.data(), name.c_str(), saved.entry.data(), 0, 10), 0);
    }
};

// Low byte first: 7 becomes 7, 0.
Bytes le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

TEST_F(SpriteFile, TableWithSpritesThreeAndSevenSavesHighestSevenAndEightEntries) {
    Bytes f = read_bytes(name);
    // version, signature, palette, h = 7, eight entries of which two carry blocks
    ASSERT_EQ(f.size(), 2u + 13 + 768 + 2 + 8 * 2 + (4 + 8) + (4 + 15));
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 2), le16(4));
    EXPECT_EQ(std::string(f.begin() + 2, f.begin() + 15), " Sprite File ");
    EXPECT_EQ(std::memcmp(f.data() + 15, palette.data(), 768), 0);
    EXPECT_EQ(Bytes(f.begin() + 783, f.begin() + 785), le16(7));
    // Bytes 785 to 790 are the present words of sprites 0 to 2. Sprite 3 starts at 791 with its
    // present word, width 4 and height 2, and its pixels follow at 797.
    EXPECT_EQ(Bytes(f.begin() + 785, f.begin() + 791), (Bytes{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(f.begin() + 791, f.begin() + 797), (Bytes{1, 0, 4, 0, 2, 0}));
}

TEST_F(SpriteFile, LoadsBackTheWholeRange) {
    Table t;
    for (auto &e : t.entry) e = nullptr;
    std::array<palette_entry, 256> pal{};
    ASSERT_EQ(kloadsprites(pal.data(), name.c_str(), t.entry.data(), 0, 10), 0);
    EXPECT_EQ(std::memcmp(pal.data(), palette.data(), 768), 0);
    for (int n = 0; n <= 10; ++n) {
        if (n == 3 || n == 7) {
            ASSERT_NE(t.entry[n], nullptr) << n;
            EXPECT_TRUE(same_pixels(t.entry[n], saved.entry[n])) << n;
        } else {
            EXPECT_EQ(t.entry[n], nullptr) << n;
        }
    }
}

// Sprite 3 lies below the range, so the load has to step over its pixels to reach sprite 7.
TEST_F(SpriteFile, PartRangeSkipsAndLeavesTheRest) {
    Table t;
    block marker = reinterpret_cast<block>(&t);  // never freed: overwritten or checked and cleared
    // The marker did not come from kallocblock, so this works only if the load overwrites old
    // entries without freeing them.
    for (int n = 0; n <= 10; ++n) t.entry[n] = marker;
    std::array<palette_entry, 256> pal{};
    ASSERT_EQ(kloadsprites(pal.data(), name.c_str(), t.entry.data(), 5, 9), 0);
    for (int n = 0; n <= 4; ++n) EXPECT_EQ(t.entry[n], marker) << n;
    // Entries inside the range without a sprite become null, including 8 and 9, which lie above
    // the file's highest number 7.
    for (int n : {5, 6, 8, 9}) EXPECT_EQ(t.entry[n], nullptr) << n;
    ASSERT_NE(t.entry[7], nullptr);
    EXPECT_TRUE(same_pixels(t.entry[7], saved.entry[7]));
    EXPECT_EQ(t.entry[10], marker);
    // The table's destructor would otherwise pass the markers to kfreesprites.
    for (int n : {0, 1, 2, 3, 4, 10}) t.entry[n] = nullptr;
}

TEST_F(SpriteFile, SavingFromTwoWritesEmptyEntriesBelow) {
    Table t;
    t.entry[0] = sprite(2, 2, 1);
    t.entry[1] = sprite(2, 2, 2);
    t.entry[2] = sprite(1, 1, 9);
    ASSERT_EQ(ksavesprites(palette.data(), name.c_str(), t.entry.data(), 2, 2), 0);
    Bytes f = read_bytes(name);
    // Read as words: highest number 2, absent, absent, present, width 1, height 1, then the pixel
    // 9. Sprites 0 and 1 exist in the table but lie below the first number, yet their places are
    // kept so that position still gives the number.
    EXPECT_EQ(Bytes(f.begin() + 783, f.end()), (Bytes{2, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 9}));
}

TEST_F(SpriteFile, VersionThreeStartsAtSpriteOne) {
    Bytes f = read_bytes(name);
    // Only the low byte of the version changes. The file still has eight entries, but counting
    // from 1 up to h = 7 reads just seven of them.
    f[0] = 3;
    write_bytes(name, f);
    Table t;
    std::array<palette_entry, 256> pal{};
    ASSERT_EQ(kloadsprites(pal.data(), name.c_str(), t.entry.data(), 0, 10), 0);
    // Every entry moves up by one; the last one (7) lies above h and is not read.
    ASSERT_NE(t.entry[4], nullptr);
    EXPECT_TRUE(same_pixels(t.entry[4], saved.entry[3]));
    for (int n = 0; n <= 10; ++n) {
        if (n != 4) {
            EXPECT_EQ(t.entry[n], nullptr) << n;
        }
    }
}

TEST_F(SpriteFile, SignatureIgnoresCaseAndOtherwiseChangesNothing) {
    Bytes f = read_bytes(name);
    std::memcpy(f.data() + 2, " SPRITE FILE ", 13);
    write_bytes(name, f);
    Table t;
    std::array<palette_entry, 256> pal{};
    ASSERT_EQ(kloadsprites(pal.data(), name.c_str(), t.entry.data(), 0, 10), 0);
    EXPECT_NE(t.entry[7], nullptr);

    // Replaces the S after the leading space. The load still returns 0, so the result alone does
    // not tell a foreign file from a loaded one.
    f[3] = 'X';
    write_bytes(name, f);
    Table u;
    block marker = reinterpret_cast<block>(&u);
    u.entry[7] = marker;
    std::array<palette_entry, 256> untouched{};
    EXPECT_EQ(kloadsprites(untouched.data(), name.c_str(), u.entry.data(), 0, 10), 0);
    EXPECT_EQ(u.entry[7], marker);
    // The saved red of entry 1 is 1, so 0 proves that the palette was not copied; entry 0 could
    // not show this, as its saved red is 0 too.
    EXPECT_EQ(untouched[1].red, 0);
    u.entry[7] = nullptr;
}

TEST_F(SpriteFile, MissingFileLoadsAsMinusOneAndUnwritableFileSavesAsMinusOne) {
    Table t;
    EXPECT_EQ(kloadsprites(palette.data(), dir.file("none.spr").c_str(), t.entry.data(), 0, 10), -1);
    EXPECT_EQ(ksavesprites(palette.data(), dir.file("no/folder.spr").c_str(), saved.entry.data(), 0, 10), -1);
}

TEST_F(SpriteFile, TruncatedAtEveryLengthKeepsWhatWasWhole) {
    Bytes good = read_bytes(name);
    size_t sprite7_end = good.size();
    // 832 - 27 = 805, just past sprite 3's last pixel. The loop stops one byte short of the whole
    // file, so sprite 7 is never whole and must be null at every cut, even when a single pixel is
    // missing.
    size_t sprite3_end = good.size() - (2 * 4 + 4 + 15);  // before the present words of 4-7
    for (size_t len = 0; len < good.size(); ++len) {
        write_bytes(name, Bytes(good.begin(), good.begin() + static_cast<long>(len)));
        Table t;
        std::array<palette_entry, 256> pal{};
        ASSERT_EQ(kloadsprites(pal.data(), name.c_str(), t.entry.data(), 0, 10), 0) << len;
        for (int n = 0; n <= 10; ++n) {
            bool whole = (n == 3 && len >= sprite3_end) || (n == 7 && len >= sprite7_end);
            if (whole) {
                ASSERT_NE(t.entry[n], nullptr) << "length " << len << " sprite " << n;
                EXPECT_TRUE(same_pixels(t.entry[n], saved.entry[n]));
            } else {
                EXPECT_EQ(t.entry[n], nullptr) << "length " << len << " sprite " << n;
            }
        }
    }
}

TEST_F(SpriteFile, AbsurdSizesStopTheLoadCleanly) {
    // Sprite 0 announces 65535 x 65535 pixels; sprite 1 never gets read.
    Bytes f = read_bytes(name);
    // Keeps the version, signature and palette, and drops everything from the highest number on.
    f.resize(783);
    // In order: highest number 1, sprite 0 present with its size, then sprite 1 as a 1 x 1 block
    // with pixel 5, placed where sprite 0's pixels should be. Taken as signed 16-bit values the
    // size would be -1 x -1, one pixel, and the load would wrongly go on.
    for (const Bytes &part : {le16(1), le16(1), le16(0xFFFF), le16(0xFFFF), le16(1), le16(1), le16(1), Bytes{5}})
        f.insert(f.end(), part.begin(), part.end());
    write_bytes(name, f);
    Table t;
    std::array<palette_entry, 256> pal{};
    EXPECT_EQ(kloadsprites(pal.data(), name.c_str(), t.entry.data(), 0, 10), 0);
    EXPECT_EQ(t.entry[0], nullptr);
    EXPECT_EQ(t.entry[1], nullptr);
    // Skipped (outside the range), the same sprite runs off the end: still safe.
    EXPECT_EQ(kloadsprites(pal.data(), name.c_str(), t.entry.data(), 1, 10), 0);
    EXPECT_EQ(t.entry[1], nullptr);
}

TEST(Sprites, FreeSpritesReleasesOnlyNonNull) {
    std::array<block, 200> t{};
    // Fills every third entry, 0 to 198, and leaves null gaps that the call has to pass over.
    for (int n = 0; n < 200; n += 3) t[n] = kallocblock(2, 2);
    kfreesprites(t.data(), 0, 199);
    for (block b : t) EXPECT_EQ(b, nullptr);
}

TEST(Sprites, RandomTablesRoundTrip) {
    std::mt19937 rng(3);
    TempDir dir;
    std::string name = dir.file("r.spr");
    for (int round = 0; round < 5; ++round) {
        std::array<palette_entry, 256> pal{};
        for (auto &p : pal) p = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
        std::array<block, 200> t{};
        for (int n = 0; n < 40; ++n)
            if (rng() % 2) {
                // Width or height can come out as 0, and such an empty block must still load back
                // as present, not as null.
                t[n] = kallocblock(static_cast<int16_t>(rng() % 70), static_cast<int16_t>(rng() % 40));
                kel_test::fill_random(t[n], rng, 0.3);
            }
        ASSERT_EQ(ksavesprites(pal.data(), name.c_str(), t.data(), 0, 39), 0);
        std::array<block, 200> back{};
        std::array<palette_entry, 256> pal2{};
        ASSERT_EQ(kloadsprites(pal2.data(), name.c_str(), back.data(), 0, 39), 0);
        EXPECT_EQ(std::memcmp(pal.data(), pal2.data(), 768), 0);
        for (int n = 0; n < 40; ++n) {
            // Fatal on a mismatch, because same_pixels would otherwise be given a null block.
            ASSERT_EQ(t[n] == nullptr, back[n] == nullptr) << n;
            if (t[n]) {
                EXPECT_TRUE(same_pixels(t[n], back[n])) << n;
            }
        }
        // These are plain arrays without Table's destructor, so each round frees its own blocks.
        kfreesprites(t.data(), 0, 199);
        kfreesprites(back.data(), 0, 199);
    }
}

}  // namespace
