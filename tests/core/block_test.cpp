// Blocks: the record, grabbing, putting and copying with clipping, mirroring
// and the image byte.
#include <algorithm>
#include <array>
#include <numeric>

#include "test_support.h"

using kel_test::BlockPtr;
using kel_test::ScreenTest;

namespace {

using BlockTest = ScreenTest;

// A block whose pixel (x, y) is 1 + x + 16 * y (mod 256, never 0 for small blocks).
block numbered_block(int w, int h) {
    block b = kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h));
    // Pixels start at byte 4, after the two 16-bit sizes, and run row by row without padding. In a
    // 10 x 10 block pixel (3, 2) is 1 + 3 + 32 = 36 and the last one, (9, 9), is 154, so the tests
    // can tell from a value which pixel was copied.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b[4 + y * w + x] = static_cast<uint8_t>(1 + x + 16 * y);
    return b;
}

// Plain per-pixel reference of kputblock on the 320 x 200 screen.
void reference_put(std::vector<uint8_t> &dst, int x, int y, block b, bool transparent) {
    int w = kgetblockwidth(b), h = kgetblockheight(b);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            int dx = x + col, dy = y + row;
            // The window comes from the toolkit's globals at the moment of the call, so kclip has
            // to run before this. Both edges are inclusive, and a window with left > right rejects
            // every pixel. dst has no bounds check of its own: the window must lie on the 320 x
            // 200 screen.
            if (dx < clip_left || dx > clip_right || dy < clip_top || dy > clip_bottom) continue;
            uint8_t c = b[4 + row * w + col];
            if (transparent && c == 0) continue;
            dst[static_cast<size_t>(dy) * 320 + dx] = c;
        }
}

TEST(BlockRecord, AllocLaysOutTheRecord) {
    BlockPtr b(kallocblock(3, 2));
    ASSERT_NE(b.b, nullptr);
    // Width 3 and height 2 as little-endian 16-bit numbers, six zeroed pixels, then the image
    // byte: 4 + 6 + 1 = 11 bytes.
    const uint8_t expected[11] = {3, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b.b, expected, 11), 0);
    EXPECT_EQ(kget_imagebyte(b), 0);
}

TEST(BlockRecord, AllocRefusesNegativeSizes) {
    EXPECT_EQ(kallocblock(-1, 5), nullptr);
    EXPECT_EQ(kallocblock(5, -1), nullptr);
    // The product of these two sizes is positive (2^30), so a check on the product alone would let
    // them through; each size has to be tested.
    EXPECT_EQ(kallocblock(-32768, -32768), nullptr);
    // A size of zero is legal, unlike a negative one. The record is then the four size bytes with
    // the image byte right behind them.
    BlockPtr empty(kallocblock(0, 0));
    ASSERT_NE(empty.b, nullptr);
    EXPECT_EQ(kget_imagebyte(empty), 0);
}

TEST(BlockRecord, LargestBlockSizeIsComputedWithoutOverflow) {
    // 32767 x 32767 + 5 bytes fits a signed 32-bit size; it may or may not
    // be granted, but never as a truncated record.
    block b = kallocblock(32767, 32767);
    // A null result passes, since the request is about 1 GiB (1,073,676,294 bytes). Only a granted
    // block is checked, by writing its image byte, the last byte of the record.
    if (b != nullptr) {
        EXPECT_EQ(kgetblockwidth(b), 32767);
        kset_imagebyte(b, 7);
        EXPECT_EQ(b[4 + 32767LL * 32767], 7);
        kfreeblock(b);
    }
}

TEST(BlockRecord, NullBlockCallsDoNothing) {
    kfreeblock(nullptr);
    kset_imagebyte(nullptr, 3);
    kflipblock(nullptr, 1);
    EXPECT_EQ(kget_imagebyte(nullptr), 0);
    EXPECT_EQ(kget_imagebit(nullptr), 0);
}

TEST_F(BlockTest, NewBlockTakesCornersInEitherOrder) {
    // The values wrap at 256, so screen pixel (x, y) holds (320 * y + x) mod 256; (5, 15) holds
    // 4805 mod 256 = 197.
    std::iota(screen.begin(), screen.end(), 0);
    BlockPtr a(knewblock(10, 20, 5, 15));
    BlockPtr b(knewblock(5, 15, 10, 20));
    ASSERT_EQ(a.width(), 6);
    ASSERT_EQ(a.height(), 6);
    // Sizes and the 6 x 6 pixels are compared; the image byte behind them is left out.
    EXPECT_EQ(std::memcmp(a.b, b.b, 4 + 36), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(a.at(x, y), at(5 + x, 15 + y));
}

TEST_F(BlockTest, NewBlockGrabsFromTheBlockThatIsTheSurface) {
    BlockPtr src(numbered_block(8, 8));
    // From here on knewblock reads from src instead of the screen, so grab's first pixel is src's
    // (2, 3), which is 1 + 2 + 48 = 51.
    ksetscreen(src);
    BlockPtr grab(knewblock(2, 3, 4, 5));
    ASSERT_EQ(grab.width(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(grab.at(x, y), src.at(2 + x, 3 + y));
}


TEST_F(BlockTest, PutClipsAtEveryEdge) {
    struct {
        const char *name;
        int x, y;
        int cl, ct, cr, cb;
    } cases[] = {
        {"negative position", -3, -2, 0, 0, 319, 199},
        {"right and bottom edge", 315, 195, 0, 0, 319, 199},
        {"just off the right", 320, 0, 0, 0, 319, 199},
        {"left of the clip window", 0, 0, 10, 0, 319, 199},
        {"touching the clip left", 1, 0, 10, 0, 319, 199},
        {"inside a narrow window", 0, 0, 3, 4, 6, 5},
        {"empty window", 0, 0, 50, 50, 10, 10},
        {"far negative", -32768, -32768, 0, 0, 319, 199},
        {"far positive", 32767, 32767, 0, 0, 319, 199},
        {"below the bottom", 0, 200, 0, 0, 319, 199},
        {"inside", 100, 100, 0, 0, 319, 199},
    };
    BlockPtr b(numbered_block(10, 10));
    for (int mode : {0, 1}) {
        for (const auto &c : cases) {
            // The block's values end at 154, so the background 0xEE (238) can't be mistaken for a
            // drawn pixel.
            std::fill(screen.begin(), screen.end(), 0xEE);
            kclip(c.cl, c.ct, c.cr, c.cb);
            std::vector<uint8_t> expected = screen;
            // Must follow kclip, because the reference reads the current window. The block has no
            // colour 0, so both modes expect the same picture here; the random test below covers
            // real transparency.
            reference_put(expected, c.x, c.y, b, mode != 0);
            kputblock(c.x, c.y, b, mode);
            EXPECT_EQ(screen, expected) << c.name << " mode " << mode;
        }
    }
}

TEST_F(BlockTest, PutPartlyOffTheTopLeftAndBottomRightDrawsThePartInside) {
    BlockPtr b(numbered_block(10, 10));
    kputblock(-3, -2, b, 0);
    // With the block at (-3, -2), its pixel (3, 2) lands on the screen's origin and its last pixel
    // (9, 9) on (6, 7). Column 7 and row 8 therefore stay untouched.
    EXPECT_EQ(at(0, 0), b.at(3, 2));
    EXPECT_EQ(at(6, 7), b.at(9, 9));
    EXPECT_EQ(at(7, 0), 0);
    EXPECT_EQ(at(0, 8), 0);
    std::fill(screen.begin(), screen.end(), 0);
    kputblock(315, 195, b, 0);
    EXPECT_EQ(at(319, 199), b.at(4, 4));
    EXPECT_EQ(at(315, 195), b.at(0, 0));
}

TEST_F(BlockTest, TransparentPutKeepsPixelsUnderColourZero) {
    BlockPtr b(kallocblock(4, 1));
    // A new block is all zero, so this is its one visible pixel.
    b.at(1, 0) = 5;
    std::fill(screen.begin(), screen.end(), 9);
    kputblock(0, 0, b, 1);
    EXPECT_EQ(at(0, 0), 9);
    EXPECT_EQ(at(1, 0), 5);
    kputblock(0, 0, b, 0x10000);  // only the low 16 bits of the mode count
    EXPECT_EQ(at(0, 0), 0);
    // The low 16 bits of -1 are 0xFFFF, which is not zero, so this put is transparent again.
    kputblock(0, 1, b, -1);
    EXPECT_EQ(at(0, 1), 9);
}

TEST_F(BlockTest, TransparentPutEqualsThePerPixelRuleOnRandomBlocks) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> size(1, 70), pos(-80, 330), share(0, 4);
    for (int round = 0; round < 400; ++round) {
        int w = size(rng), h = size(rng) % 20 + 1;
        BlockPtr b(kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h)));
        kel_test::fill_random(b, rng, share(rng) * 0.25);
        for (auto &p : screen) p = static_cast<uint8_t>(rng());
        // Every third round gets a random window, which may be empty. kclip raises left and top to
        // 0 and lowers right and bottom to the last pixel, which keeps the reference's writes on
        // the screen.
        if (round % 3 == 0) kclip(pos(rng) / 2, pos(rng) / 2, pos(rng), pos(rng));
        std::vector<uint8_t> expected = screen;
        int x = pos(rng), y = pos(rng) - 60;
        reference_put(expected, x, y, b, true);
        kputblock(x, y, b, 1);
        ASSERT_EQ(screen, expected) << "round " << round << " " << w << "x" << h << " at " << x << "," << y;
        // Resets the window as well as the surface, so the rounds without a kclip of their own
        // start with the whole screen.
        knormscreen();
    }
}

TEST_F(BlockTest, CopyScreenClipsTheDestinationOnly) {
    std::iota(screen.begin(), screen.end(), 0);
    BlockPtr dst(kallocblock(128, 200));
    ksetscreen(dst);
    kclip(0, 0, 127, 199);
    // A null source is the screen. The 100 columns would fill 50 to 149 of a block that ends at
    // 127, so 78 arrive: column 127 takes screen column 77.
    kcopyscreen(0, 0, 99, 9, nullptr, 50, 0, dst);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 128; ++x) {
            uint8_t expected = x >= 50 && x < 128 ? at(x - 50, y) : 0;
            ASSERT_EQ(dst.at(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_EQ(dst.at(0, 10), 0);
}

TEST_F(BlockTest, CopyScreenSkipsRowsAndColumnsClippedAtTopLeft) {
    BlockPtr src(numbered_block(10, 10));
    kclip(2, 3, 319, 199);
    kcopyscreen(0, 0, 9, 9, src, 0, 0, nullptr);
    EXPECT_EQ(at(1, 5), 0);
    EXPECT_EQ(at(2, 2), 0);
    // Clipping at the top left has to advance the source by the same amount: the first visible
    // pixel is src's (2, 3), not its (0, 0).
    EXPECT_EQ(at(2, 3), src.at(2, 3));
    EXPECT_EQ(at(9, 9), src.at(9, 9));
    EXPECT_EQ(at(10, 9), 0);
}

TEST_F(BlockTest, CopyScreenWithReversedCornersCopiesTheRectangleBetweenThem) {
    BlockPtr src(numbered_block(10, 10));
    std::vector<uint8_t> forward;
    kcopyscreen(2, 3, 6, 8, src, 20, 30, nullptr);
    forward = screen;
    // Both axes reversed, then x alone, then y alone. Whichever corner is named first, the
    // rectangle's top left goes to (20, 30).
    for (auto corners : {std::array<int, 4>{6, 8, 2, 3}, {6, 3, 2, 8}, {2, 8, 6, 3}}) {
        std::fill(screen.begin(), screen.end(), 0);
        kcopyscreen(corners[0], corners[1], corners[2], corners[3], src, 20, 30, nullptr);
        EXPECT_EQ(screen, forward);
    }
    EXPECT_EQ(at(20, 30), src.at(2, 3));
    EXPECT_EQ(at(24, 35), src.at(6, 8));
}

TEST_F(BlockTest, CopyScreenDrawsNothingOutsideOrInAnEmptyWindow) {
    BlockPtr src(numbered_block(10, 10));
    kcopyscreen(0, 0, 9, 9, src, 320, 0, nullptr);
    // The ten columns would cover -10 to -1, which ends exactly one pixel before the screen.
    kcopyscreen(0, 0, 9, 9, src, -10, 0, nullptr);
    kcopyscreen(0, 0, 9, 9, src, 0, 200, nullptr);
    kclip(50, 50, 10, 10);
    kcopyscreen(0, 0, 9, 9, src, 5, 5, nullptr);
    // No pixel of src is 0, so a single drawn pixel would lower this count.
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), 320 * 200);
}

TEST(BlockFlip, MirrorsRowsAndColumns) {
    BlockPtr b(numbered_block(5, 3));
    std::vector<uint8_t> before(b.pixels(), b.pixels() + 15);
    // Mode 2 is neither of the two directions and leaves the pixels alone.
    kflipblock(b, 2);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), b.pixels()));
    kflipblock(b, 0);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(b.at(x, 0), before[2 * 5 + x]);
        EXPECT_EQ(b.at(x, 1), before[1 * 5 + x]);
        EXPECT_EQ(b.at(x, 2), before[0 * 5 + x]);
    }
    // A second flip of the rows restores the block, so the mirrored columns below can be compared
    // with before directly.
    kflipblock(b, 0);
    kflipblock(b, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(b.at(x, y), before[y * 5 + 4 - x]);
    BlockPtr even(numbered_block(2, 4));
    kflipblock(even, 0);
    // With an even height there is no middle row to stay put: the old bottom row, starting at 1 +
    // 48 = 49, comes to the top.
    EXPECT_EQ(even.at(0, 0), 1 + 48);
    EXPECT_EQ(even.at(1, 3), 2);
}

TEST(BlockImageByte, UpdateSetsTheImageBitOverATableWithNullEntries) {
    block zeros = kallocblock(4, 4);          // all colour 0
    block solid = kallocblock(3, 3);
    std::memset(solid + 4, 8, 9);
    kset_imagebyte(solid, 0xFF);              // bit 0 must be cleared, bits 1-7 kept
    block some = numbered_block(4, 4);
    // Offset 5 in a block 4 wide is pixel (1, 1). One pixel of colour 0 is enough to set the image
    // bit, and 0x80 becomes 0x81.
    some[4 + 5] = 0;
    kset_imagebyte(some, 0x80);
    block table[5] = {zeros, nullptr, solid, some, nullptr};
    // The last index is inclusive, and the null entries at 1 and 4 are passed over.
    kupdate_imagebytes(table, 0, 4);
    EXPECT_EQ(kget_imagebyte(zeros), 1);
    EXPECT_EQ(kget_imagebyte(solid), 0xFE);
    EXPECT_EQ(kget_imagebit(solid), 0);
    EXPECT_EQ(kget_imagebyte(some), 0x81);
    EXPECT_EQ(kget_imagebit(some), 1);
    // Cleared so that a reversed range that was walked after all would show as a 1 here.
    kset_imagebyte(zeros, 0);
    kupdate_imagebytes(table, 3, 0);  // first > last: nothing
    EXPECT_EQ(kget_imagebyte(zeros), 0);
    kupdate_imagebytes(table + 1, 0, 0);  // a lone null entry
    for (block b : table) kfreeblock(b);
}

}  // namespace
