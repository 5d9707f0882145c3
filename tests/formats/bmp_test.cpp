// BMP images: the saver's header values and padding, the loader's bit
// counts, palettes and grey rule, header sizes, colours used, top-down
// rows, run-length coded pixels, and refused or damaged files.
#include <random>

#include "image_support.h"

using namespace kel_test;

namespace {

// A BMP with an information header of header_size bytes (12: the core
// header), the palette entries given (4 bytes each, 3 in a core file) and
// the file rows given bottom row first (or top first for a negative
// height), already padded. data_offset 0: right after the palette.
struct BmpFields {
    int header_size = 40;
    // colours_used goes into the header as given and does not change how many palette entries are
    // written, so a test can make the two disagree.
    int width = 1, height = 1, bits = 8, compression = 0, colours_used = 0;
    std::vector<std::array<uint8_t, 3>> palette;  // blue, green, red
    Bytes rows;
    // A value here only changes the offset field and, if it lies beyond the headers and palette,
    // adds zeros up to it. The rows still go at the end of the file, even when the offset points
    // back before them.
    int data_offset = 0;
    Bytes gap;  // bytes between the palette and the rows
};

// Nothing is checked for consistency, so that the tests can build files the loader must refuse.
Bytes make_bmp(const BmpFields &s) {
    Bytes info;
    if (s.header_size == 12) {
        // The core header stores width and height in 16 bits and has no fields for compression or
        // colours used, so those two settings are lost here.
        info = cat({le32(12), le16(s.width), le16(s.height), le16(1), le16(s.bits)});
    } else {
        info = cat({le32(s.header_size), le32(s.width), le32(s.height), le16(1), le16(s.bits), le32(s.compression), le32(0),
                    le32(0), le32(0), le32(s.colours_used), le32(0)});
        // Longer headers are filled with zeros. A size below 40 still gets 40 bytes, so for 20
        // just the size field is wrong and the file is not short.
        info.resize(static_cast<size_t>(std::max(s.header_size, 40)), 0);
    }
    Bytes pal;
    for (auto e : s.palette) {
        pal.insert(pal.end(), e.begin(), e.end());
        if (s.header_size != 12) pal.push_back(0);
    }
    // For a 40-byte header and 256 entries this gives 14 + 40 + 1024 = 1078.
    size_t offset = s.data_offset ? static_cast<size_t>(s.data_offset) : 14 + info.size() + pal.size() + s.gap.size();
    // The file-size field stays 0 in every file made here, so the loader must not depend on it.
    Bytes head = cat({text("BM"), le32(0), le32(0), le32(static_cast<int64_t>(offset))});
    Bytes f = cat({head, info, pal, s.gap});
    f.resize(std::max(f.size(), offset), 0);
    return cat({f, s.rows});
}

// The caller owns the block returned; the tests hand it to a BlockPtr, or expect null.
block load(const Bytes &file, Palette &pal) { return load_bytes(kloadbmp, file, pal.data()); }

// The entries are in file order: blue, green, red. Only blue depends on salt. With salt 0, entry
// 10 is {70, 245, 31}, which must load as blue 17, green 61 and red 7.
std::vector<std::array<uint8_t, 3>> entries(int n, int salt) {
    std::vector<std::array<uint8_t, 3>> e(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        e[i] = {static_cast<uint8_t>(i * 7 + salt), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3 + 1)};
    return e;
}

// The file has 8-bit components and the palette 6-bit ones, so the two low bits are dropped. The
// indices run backwards because bgr starts with blue.
void expect_entry(const Palette &pal, int i, std::array<uint8_t, 3> bgr) {
    EXPECT_EQ(pal[i].red, bgr[2] >> 2) << "entry " << i;
    EXPECT_EQ(pal[i].green, bgr[1] >> 2) << "entry " << i;
    EXPECT_EQ(pal[i].blue, bgr[0] >> 2) << "entry " << i;
}

TEST(Bmp, SavedFileOf3x2) {
    BlockPtr b(block_of(3, 2, {1, 2, 3, 4, 5, 6}));
    Palette pal = ramp_palette();
    Bytes f = saved_bytes(ksavebmp, b, pal.data());
    ASSERT_EQ(f.size(), 1078u + 4 * 2);
    // The file size is 1078 + 2 * 4 = 1086, as each row of 3 pixels takes 4 bytes. The image size
    // field holds 6, the pixels without their padding.
    Bytes want = cat({text("BM"), le32(1086), le32(0), le32(1078), le32(40), le32(3), le32(2), le16(1), le16(8), le32(0), le32(6),
                      le32(0), le32(0), le32(0), le32(0)});
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 54), want);
    for (int i = 0; i < 256; ++i) {
        // Each entry is written blue, green, red and a zero byte, with the components shifted up,
        // so 63 becomes 252.
        EXPECT_EQ(f[54 + 4 * i], static_cast<uint8_t>(pal[i].blue << 2));
        EXPECT_EQ(f[55 + 4 * i], static_cast<uint8_t>(pal[i].green << 2));
        EXPECT_EQ(f[56 + 4 * i], static_cast<uint8_t>(pal[i].red << 2));
        EXPECT_EQ(f[57 + 4 * i], 0);
    }
    // Bottom row first, each padded with one zero byte.
    EXPECT_EQ(Bytes(f.begin() + 1078, f.end()), (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(Bmp, RoundTrips) {
    std::mt19937 rng(2);
    Palette pal = ramp_palette();
    // 1024 x 300 and 2048 x 129: bottom-up rows read in more than one run.
    for (auto [w, h] : {std::pair{320, 200}, {321, 3}, {1, 1}, {2, 5}, {1027, 2}, {1024, 300}, {2048, 129}}) {
        BlockPtr b(kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h)));
        fill_random(b, rng, 0.1);
        // A palette of ones cannot pass for the saved one, so the last check shows that the loader
        // filled it in. Shifting left by 2 on saving and right by 2 on loading gives back each
        // value from 0 to 63.
        Palette back = filled_palette(1);
        BlockPtr again(load(saved_bytes(ksavebmp, b, pal.data()), back));
        ASSERT_NE(again.b, nullptr);
        EXPECT_EQ(again.width(), w);
        EXPECT_EQ(again.height(), h);
        EXPECT_EQ(pixels_of(again), pixels_of(b)) << w << " x " << h;
        EXPECT_TRUE(same_palette(back, pal));
    }
}

TEST(Bmp, EightBitsWithPadding) {
    // 321 wide: file rows of 324 bytes; the first file row is the bottom one.
    BmpFields s;
    s.width = 321;
    s.height = 2;
    s.palette = entries(256, 0);
    s.palette[9] = {255, 255, 255};
    Bytes bottom(324, 9), top(324, 4);
    // The padding has a colour of its own. A loader that took rows of 321 bytes instead of 324
    // would bring the 77s into the picture.
    bottom[321] = bottom[322] = bottom[323] = 77;  // padding
    s.rows = cat({bottom, top});
    Palette pal{};
    BlockPtr b(load(make_bmp(s), pal));
    ASSERT_NE(b.b, nullptr);
    // The second file row is the top of the picture, so the 4s come first.
    EXPECT_EQ(pixels_of(b), cat({Bytes(321, 4), Bytes(321, 9)}));
    EXPECT_EQ(pal[9].red, 63);
    for (int i = 0; i < 256; ++i)
        if (i != 9) expect_entry(pal, i, s.palette[i]);
}

TEST(Bmp, OneAndFourBitRows) {
    // 1 bit: indices 0 and 1, a black and white palette whatever the file says.
    BmpFields one;
    one.bits = 1;
    one.width = 10;
    one.height = 1;
    one.palette = entries(2, 50);
    // The highest bit is the leftmost pixel: A5 gives 1 0 1 0 0 1 0 1, and the two top bits of 80
    // give 1 0. The two FF bytes pad the row to 4 bytes and must not be read as pixels.
    one.rows = {0xA5, 0x80, 0xFF, 0xFF};
    Palette pal = filled_palette(20);
    BlockPtr b1(load(make_bmp(one), pal));
    ASSERT_NE(b1.b, nullptr);
    EXPECT_EQ(pixels_of(b1), (Bytes{1, 0, 1, 0, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(pal[0].red, 0);
    EXPECT_EQ(pal[1].green, 63);
    EXPECT_EQ(pal[2].red, 20);  // the rest untouched
    // 4 bits, 3 wide: rows of 4 bytes, high nibble first.
    BmpFields four;
    four.bits = 4;
    four.width = 3;
    four.height = 2;
    four.palette = entries(16, 3);
    // The first row, 12 3F, gives 1, 2, 3 and its last nibble is left over. It is the bottom row,
    // so 10, 11, 12 from AB CD come out first.
    four.rows = {0x12, 0x3F, 0xEE, 0xEE, 0xAB, 0xCD, 0xEE, 0xEE};
    BlockPtr b4(load(make_bmp(four), pal));
    ASSERT_NE(b4.b, nullptr);
    EXPECT_EQ(pixels_of(b4), (Bytes{10, 11, 12, 1, 2, 3}));
    for (int i = 0; i < 16; ++i) expect_entry(pal, i, four.palette[i]);
    // Sixteen entries are read for 4 bits; entry 16 keeps the value the palette was filled with.
    EXPECT_EQ(pal[16].red, 20);
}

TEST(Bmp, TwentyFourBitsAreGreyLevels) {
    struct Case {
        // The expected indices fit weights of 0.30 red, 0.59 green and 0.11 blue, each product
        // rounded down before the sum. White is 76 + 150 + 28 = 254, not 255, and (9, 9, 9) is 2 +
        // 5 + 0 = 7.
        uint8_t blue, green, red, index;
    } cases[] = {{0, 0, 255, 76}, {255, 0, 0, 28}, {0, 255, 0, 150}, {255, 255, 255, 254}, {0, 0, 0, 0}, {9, 9, 9, 7}};
    BmpFields s;
    s.bits = 24;
    s.width = static_cast<int>(std::size(cases));
    for (const Case &c : cases) s.rows.insert(s.rows.end(), {c.blue, c.green, c.red});
    // Six pixels take 18 bytes, and the row is padded to the next multiple of 4, which is 20.
    s.rows.resize((s.rows.size() + 3) / 4 * 4, 0);
    Palette pal{};
    BlockPtr b(load(make_bmp(s), pal));
    ASSERT_NE(b.b, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(b.pixels()[i], cases[i].index) << i;
    // The palette is a grey ramp that the loader supplies itself, as the file has none. Four
    // neighbouring indices share a level: 148 to 151 all give 37.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(pal[i].red, i >> 2);
        EXPECT_EQ(pal[i].blue, i >> 2);
    }
}

TEST(Bmp, HeaderSizesAndColoursUsed) {
    struct Case {
        const char *what;
        // entries_read is the count the loader must take: 2^bits when colours_used is 0 or too
        // large, otherwise colours_used. So 17 colours at 4 bits means 16.
        int header_size, bits, colours_used, entries_read;
    } cases[] = {
        {"40-byte header, all 256", 40, 8, 0, 256},
        {"108-byte header", 108, 8, 0, 256},
        {"124-byte header, 3 colours used", 124, 8, 3, 3},
        {"colours used beyond 2^bits reads all", 40, 4, 17, 16},
        {"4 bits, 5 colours used", 40, 4, 5, 5},
        {"core header", 12, 8, 0, 256},
        {"core header, 4 bits", 12, 4, 0, 16},
    };
    for (const Case &c : cases) {
        BmpFields s;
        s.header_size = c.header_size;
        s.bits = c.bits;
        s.width = 2;
        s.height = 1;
        s.colours_used = c.colours_used;
        s.palette = entries(c.entries_read, 11);
        // Both forms code the pixels 2 and 1, in one byte each or in the two nibbles of 21, and
        // fill the row to 4 bytes.
        s.rows = c.bits == 8 ? Bytes{2, 1, 0, 0} : Bytes{0x21, 0, 0, 0};
        Palette pal = filled_palette(50);
        BlockPtr b(load(make_bmp(s), pal));
        ASSERT_NE(b.b, nullptr) << c.what;
        EXPECT_EQ(pixels_of(b), (Bytes{2, 1})) << c.what;
        for (int i = 0; i < c.entries_read; ++i) expect_entry(pal, i, s.palette[i]);
        // The entry after the last one read must keep its 50, which shows that the loader did not
        // run on into the pixel rows. With 256 entries there is no such entry to look at.
        if (c.entries_read < 256) {
            EXPECT_EQ(pal[c.entries_read].red, 50) << c.what;
        }
    }
}

TEST(Bmp, NegativeHeightIsTopDown) {
    BmpFields s;
    s.width = 2;
    s.height = -3;
    s.palette = entries(256, 0);
    // With a negative height the first file row is the top one. The block's own height is the
    // positive 3, and each row still carries two bytes of padding.
    s.rows = {1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0};
    Palette pal{};
    BlockPtr b(load(make_bmp(s), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(b.height(), 3);
    EXPECT_EQ(pixels_of(b), (Bytes{1, 1, 2, 2, 3, 3}));
}

TEST(Bmp, PixelDataOffsetIsFollowed) {
    BmpFields s;
    s.width = 3;
    s.palette = entries(256, 0);
    // A loader that assumed the rows to follow the palette directly would read EE here instead of
    // 5, 6, 7.
    s.gap = Bytes(100, 0xEE);
    s.rows = {5, 6, 7, 0};
    Bytes f = make_bmp(s);
    ASSERT_EQ(f.size(), 1078u + 100 + 4);
    Palette pal{};
    BlockPtr b(load(f, pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixels_of(b), (Bytes{5, 6, 7}));
    // An offset back inside the header is followed too.
    s.gap.clear();
    s.rows.clear();
    s.data_offset = 2;  // the rows are the file-size field: 0 0 0 0 ... 3 pixels wide
    BlockPtr back(load(make_bmp(s), pal));
    ASSERT_NE(back.b, nullptr);
    EXPECT_EQ(pixels_of(back), (Bytes{0, 0, 0}));
}

TEST(Bmp, RefusedFiles) {
    struct Case {
        const char *what;
        BmpFields s;
    };
    // Starts from a good 2 x 2 picture with rows of 4 bytes and applies the change, so each case
    // fails for its named reason alone.
    auto variant = [](auto change) {
        BmpFields s;
        s.width = 2;
        s.height = 2;
        s.palette = entries(256, 0);
        s.rows = Bytes(8, 1);
        change(s);
        return s;
    };
    Case cases[] = {
        {"8-bit run-length coding of 4-bit pixels", variant([](BmpFields &s) {
             s.compression = 1;
             s.bits = 4;
         })},
        {"4-bit run-length coding of 8-bit pixels", variant([](BmpFields &s) { s.compression = 2; })},
        {"bit fields", variant([](BmpFields &s) { s.compression = 3; })},
        {"compression 4", variant([](BmpFields &s) { s.compression = 4; })},
        {"16 bits", variant([](BmpFields &s) { s.bits = 16; })},
        {"32 bits", variant([](BmpFields &s) { s.bits = 32; })},
        {"2 bits", variant([](BmpFields &s) { s.bits = 2; })},
        {"header size 20", variant([](BmpFields &s) { s.header_size = 20; })},
        {"width 0", variant([](BmpFields &s) { s.width = 0; })},
        {"negative width", variant([](BmpFields &s) { s.width = -2; })},
        {"height 0", variant([](BmpFields &s) { s.height = 0; })},
        {"width 40000", variant([](BmpFields &s) { s.width = 40000; })},
        {"height -40000", variant([](BmpFields &s) { s.height = -40000; })},
    };
    // The width and height of 40000 are beyond 32767, the largest size a signed 16-bit block
    // dimension can hold.
    for (const Case &c : cases) {
        Palette pal = filled_palette(50);
        EXPECT_EQ(load(make_bmp(c.s), pal), nullptr) << c.what;
        // Entries 0 and 1 are black and white whatever happens.
        EXPECT_EQ(pal[0].red, 0) << c.what;
        EXPECT_EQ(pal[1].red, 63) << c.what;
        EXPECT_EQ(pal[2].red, 50) << c.what;
    }
    // Rows the file does not hold fail the load after the palette is read.
    Case late[] = {
        {"30000 x 30000", variant([](BmpFields &s) { s.width = s.height = 30000; })},
        {"rows cut short", variant([](BmpFields &s) { s.rows.pop_back(); })},
    };
    // 30000 fits a block dimension, so that header is accepted and only the missing rows stop the
    // load. In the other case the one byte removed is padding of the top row: even that counts as
    // a missing row byte. A short block file, by contrast, is filled up with zeros.
    for (const Case &c : late) {
        Palette pal = filled_palette(50);
        EXPECT_EQ(load(make_bmp(c.s), pal), nullptr) << c.what;
        for (int i = 0; i < 256; ++i) expect_entry(pal, i, c.s.palette[i]);
    }
    Bytes not_bmp = make_bmp(variant([](BmpFields &) {}));
    not_bmp[1] = 'A';
    Palette pal = filled_palette(50);
    // The same palette goes through all three failed loads, so entry 2 must still hold its 50
    // after the last of them.
    EXPECT_EQ(load(not_bmp, pal), nullptr);
    EXPECT_EQ(load(Bytes(not_bmp.begin(), not_bmp.begin() + 40), pal), nullptr);
    EXPECT_EQ(kloadbmp("no-such-file.bmp", pal.data()), nullptr);
    EXPECT_EQ(pal[1].blue, 63);
    EXPECT_EQ(pal[2].blue, 50);
}

// Run-length coded pixels: compression 1 for 8 bits, 2 for 4 bits. The
// expected pixels are the block's, top row first; the data codes the
// bottom row first unless the height is negative.
TEST(Bmp, RunLengthCodedPixels) {
    const Bytes eol{0, 0}, end{0, 1};
    // A delta moves right by dx and on by dy rows in coding order. In the skipping case one pixel
    // 5 leaves x at 1, delta(2, 1) leads to x 3 in the next row, and the 6 lands there as the last
    // pixel of the middle row.
    auto delta = [](int dx, int dy) { return Bytes{0, 2, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy)}; };
    struct Case {
        const char *what;
        int bits, width, height;
        // A pair with a nonzero first byte is a run: {2, 7} is two pixels of 7. A zero followed by
        // 3 or more starts a literal of that many pixels, padded to an even number of bytes. Three
        // 8-bit pixels therefore take 4 bytes, and so do five nibbles, while three nibbles fit in
        // 2.
        Bytes data;
        // Clipping shows here as well: {5, 4} on a row 2 wide gives 4, 4 and drops three pixels,
        // and the next row begins with its own data. Pixels that no code reaches are 0.
        Bytes want;  // empty: refused
    } cases[] = {
        {"8 bits: runs and rows", 8, 3, 2, cat({{2, 7, 1, 8}, eol, {3, 9}, eol, end}), {9, 9, 9, 7, 7, 8}},
        {"8 bits: a literal of odd length is padded", 8, 4, 2, cat({{0, 3, 4, 5, 6, 0xEE, 1, 1}, eol, {0, 4, 1, 2, 3, 4}, end}),
         {1, 2, 3, 4, 4, 5, 6, 1}},
        {"8 bits: delta skips pixels, which stay 0", 8, 4, 3, cat({{1, 5}, delta(2, 1), {1, 6}, eol, {4, 3}, end}),
         {3, 3, 3, 3, 0, 0, 0, 6, 5, 0, 0, 0}},
        {"8 bits: a run past the right edge is dropped, not wrapped", 8, 2, 2, cat({{5, 4}, eol, {1, 2}, end}), {2, 0, 4, 4}},
        {"8 bits: a literal past the right edge is dropped", 8, 2, 2, cat({{0, 3, 1, 2, 3, 0}, eol, {0, 4, 4, 5, 6, 7}, end}),
         {4, 5, 1, 2}},
        {"8 bits: rows the data ends early leave 0", 8, 2, 3, cat({{2, 1}, end}), {0, 0, 0, 0, 1, 1}},
        {"8 bits: a delta past the last row ends the picture", 8, 2, 2, cat({{2, 1}, delta(0, 9), {2, 2}}), {0, 0, 1, 1}},
        {"8 bits: an end of line after the last row ends the picture", 8, 1, 2, cat({{1, 1}, eol, {1, 2}, eol}), {2, 1}},
        {"8 bits: a run of 255 on a wide row", 8, 300, 1, cat({{255, 3}, {45, 4}, end}),
         cat({Bytes(255, 3), Bytes(45, 4)})},
        {"4 bits: a run alternates the nibbles", 4, 5, 1, cat({{5, 0x12}, end}), {1, 2, 1, 2, 1}},
        {"4 bits: literals of 3, 4 and 5 nibbles", 4, 5, 3,
         cat({{0, 3, 0x12, 0x30}, eol, {0, 4, 0x45, 0x67}, eol, {0, 5, 0x89, 0xAB, 0xC0, 0xEE}, end}),
         {8, 9, 10, 11, 12, 4, 5, 6, 7, 0, 1, 2, 3, 0, 0}},
        {"4 bits: delta and clipping", 4, 3, 2, cat({{1, 0x50}, delta(0, 1), {6, 0x9A}, end}), {0, 9, 10, 5, 0, 0}},
        {"cut short in a run", 8, 2, 2, {2, 1, 2}, {}},
        {"cut short in a literal", 8, 4, 1, {0, 4, 1, 2, 3}, {}},
        {"cut short in a delta", 8, 2, 2, {0, 2, 1}, {}},
        {"no end code while rows remain", 8, 2, 2, cat({{2, 1}, eol, {2, 2}}), {}},
        {"no data at all", 8, 2, 2, {}, {}},
    };
    for (const Case &c : cases) {
        BmpFields s;
        s.bits = c.bits;
        s.compression = c.bits == 8 ? 1 : 2;
        s.width = c.width;
        s.height = c.height;
        s.palette = entries(1 << c.bits, 4);
        s.rows = c.data;
        Palette pal = filled_palette(50);
        BlockPtr b(load(make_bmp(s), pal));
        // A picture ends at the end code or once the position moves past the last row. Data that
        // runs out earlier is refused, even when the last row is already full but no end of line
        // or end code follows it.
        if (c.want.empty()) {
            EXPECT_EQ(b.b, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(b.b, nullptr) << c.what;
        EXPECT_EQ(b.width(), c.width) << c.what;
        EXPECT_EQ(pixels_of(b), c.want) << c.what;
        for (int i = 0; i < (1 << c.bits); ++i) expect_entry(pal, i, s.palette[i]);
    }
    // A negative height: the data codes the top row first.
    BmpFields top;
    top.compression = 1;
    top.width = 2;
    top.height = -2;
    top.rows = cat({{2, 1}, eol, {1, 2}, end});
    top.palette = entries(256, 0);
    Palette pal{};
    BlockPtr b(load(make_bmp(top), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixels_of(b), (Bytes{1, 1, 2, 0}));
}

// Run-length data may claim at most 65 536 pixels plus 1 032 per byte of
// it (from the data offset to the end): at the bound the picture loads,
// all 0 but for what the data codes; one pixel beyond, it is refused with
// the sizes, for 8 and 4 bits alike.
TEST(Bmp, RunLengthPicturesAreBoundedByTheirData) {
    const Bytes four_bytes{0, 0, 0, 1};  // an end of line, the end code: 65536 + 4 x 1032 = 69664 pixels
    struct Case {
        int bits, width, height;
        Bytes data;
        bool loads;
    } cases[] = {
        {8, 260, 260, {0, 1}, true},   // 67600: the bound of 2 bytes
        {8, 32, 2177, four_bytes, true},
        {4, 32, 2177, four_bytes, true},
        {8, 5, 13933, four_bytes, false},  // 69665
        {4, 5, 13933, four_bytes, false},
        {8, 5, -13933, four_bytes, false},
        {8, 32767, 32767, {0, 1}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width) + " x " + std::to_string(c.height));
        BmpFields s;
        s.bits = c.bits;
        s.compression = c.bits == 8 ? 1 : 2;
        s.width = c.width;
        s.height = c.height;
        s.palette = entries(1 << c.bits, 3);
        s.rows = c.data;
        Palette pal{};
        kel_clear_error();
        BlockPtr b(load(make_bmp(s), pal));
        for (int i = 0; i < (1 << c.bits); ++i) expect_entry(pal, i, s.palette[i]);  // read either way
        if (c.loads) {
            ASSERT_NE(b.b, nullptr) << kel_error_text();
            EXPECT_EQ(pixels_of(b), Bytes(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), 0));
            continue;
        }
        EXPECT_EQ(b.b, nullptr);
        EXPECT_EQ(kel_error(), KEL_ERR_FORMAT);
        const uint64_t at_most = 65536 + 1032 * c.data.size();
        const std::string want = ": " + std::to_string(c.width) + " x " + std::to_string(std::abs(c.height)) +
                                 " pixels cannot come from " + std::to_string(c.data.size()) +
                                 " bytes of run-length data (at most " + std::to_string(at_most) + ")";
        const std::string text = kel_error_text();
        EXPECT_TRUE(text.size() > want.size() && text.compare(text.size() - want.size(), want.size(), want) == 0) << text;
    }
}

// Runs, literals and deltas that aim anywhere stay inside the picture (the
// sanitizer build checks every write); 4-bit pixels stay below 16.
TEST(Bmp, HostileRunLengthDataStaysInside) {
    // The fixed seed gives the same 300 files in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    auto byte = [&] { return static_cast<uint8_t>(rng()); };
    for (int k = 0; k < 300; ++k) {
        BmpFields s;
        s.bits = k % 2 ? 4 : 8;
        s.compression = s.bits == 8 ? 1 : 2;
        s.width = 1 + static_cast<int>(rng() % 40);
        // Every third picture, starting with the first, is top-down.
        s.height = (1 + static_cast<int>(rng() % 40)) * (k % 3 ? 1 : -1);
        s.palette = entries(1 << s.bits, 0);
        for (int i = 0; i < 200; ++i) {
            // Two pairs in three are codes: end of line, delta, a literal
            // or any code but the end.
            if (rng() % 3 == 0) {
                // Setting the low bit keeps the count from being 0, so this pair is always a run
                // and never a code.
                s.rows.insert(s.rows.end(), {static_cast<uint8_t>(byte() | 1), byte()});
                continue;
            }
            // Setting bit 1 makes the last choice at least 2, so none of the four is 1, the end
            // code. Literals and deltas take an even number of bytes and the pairs stay aligned,
            // so a picture here can end only by moving past its last row.
            const uint8_t codes[] = {0, 2, static_cast<uint8_t>(3 + rng() % 253), static_cast<uint8_t>(byte() | 2)};
            s.rows.insert(s.rows.end(), {0, codes[rng() % 4]});
        }
        Palette pal{};
        BlockPtr b(load(make_bmp(s), pal));
        // Data that runs out before the last row is refused, which is as good a result here as a
        // loaded picture.
        if (b.b == nullptr) continue;
        EXPECT_EQ(b.width(), s.width);
        if (s.bits == 4) {
            for (uint8_t v : pixels_of(b)) ASSERT_LT(v, 16);
        }
    }
}

TEST(Bmp, PaletteComponentsPastTheEndAre255) {
    // The file ends after the first palette entry, which is also the one
    // row of the 1 x 1 picture.
    BmpFields s;
    s.width = 1;
    s.palette = {{8, 12, 16}};
    // The offset is 54, where the palette starts. The file's last 4 bytes are thus entry 0 and
    // also the padded row, whose one pixel is 8.
    s.data_offset = 14 + 40;
    Bytes f = make_bmp(s);
    ASSERT_EQ(f.size(), 14u + 40 + 4);
    Palette pal{};
    BlockPtr b(load(f, pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pal[0].blue, 2);
    EXPECT_EQ(pal[0].green, 3);
    EXPECT_EQ(pal[0].red, 4);
    // Components that are missing become 255 as they stand, not 63: the shift down to 6 bits
    // applies only to bytes that were read. Missing palette bytes do not fail the load, while
    // missing row bytes do.
    EXPECT_EQ(pal[1].red, 255);
    EXPECT_EQ(pal[255].blue, 255);
}

}  // namespace
