// PNG images: every colour type and depth into indices, true colour onto
// the caller's palette, the saver's palette and round trip, and damaged or
// hostile files refused with the reason. The PNGs here are made byte by
// byte (stored deflate blocks) so that every field can be set; the files of
// Pillow and ImageMagick are in real_files_test.cpp.
#include <random>

#include "image_support.h"

using namespace kel_test;

namespace {

// Builds PNG files in memory, chunk by chunk, and checks that the loaders turn them into the
// expected indices, palettes, RGBA pixels or errors. make_png packs samples into rows, stored_zlib
// wraps the rows as a zlib stream, and chunk frames each part with its length and checksum, so a
// test can spoil one field and leave the others right. load_both and load_rgba give the same bytes
// to the file form and the memory form and compare the results. The library records its last error
// in state shared by the calls, so a test reads it directly after the call it checks. Two tests
// run only when the toolkit is built without PNG.
uint32_t crc32(const uint8_t *p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// The length field counts the data alone, while the checksum covers the type and the data but not
// the length. A chunk is therefore 12 bytes longer than its data, and an empty IEND is exactly 12
// bytes; the offsets in the tests below are worked out from that. The type must have four
// characters, which is not checked here.
Bytes chunk(const char *type, const Bytes &data) {
    Bytes body = cat({text(type), data});
    return cat({be32(static_cast<int64_t>(data.size())), body, be32(crc32(body.data(), body.size()))});
}

// A zlib stream of stored blocks.
Bytes stored_zlib(const Bytes &raw) {
    // The two zlib header bytes: deflate with a 32 KiB window, and check bits that make the pair,
    // read as one big-endian number, a multiple of 31 (0x7801 = 30721 = 31 x 991).
    Bytes z{0x78, 0x01};
    size_t at = 0;
    // The test stands at the end so that empty input still gives one block, of length 0 and marked
    // last. A deflate stream without a last block would never end.
    do {
        // A stored block has a 16-bit length, so longer input is split: 75250 bytes become blocks
        // of 65535 and 9715.
        size_t n = std::min<size_t>(65535, raw.size() - at);
        bool last = at + n == raw.size();
        // Bit 0 marks the last block and the two type bits above it are 0 for "stored". The rest
        // of the byte is padding, because a stored block's length starts on a byte boundary; as
        // each block also ends on one, a whole byte can be pushed here.
        z.push_back(last ? 1 : 0);
        // The length is followed by its ones' complement, which a decoder compares with it: n = 5
        // gives 05 00 FA FF.
        Bytes len = le16(static_cast<int>(n)), nlen = le16(static_cast<int>(~n & 0xFFFF));
        z.insert(z.end(), len.begin(), len.end());
        z.insert(z.end(), nlen.begin(), nlen.end());
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    // Adler-32 of the uncompressed bytes. a starts at 1 and sums the bytes, b sums the successive
    // values of a, and reducing both at each step keeps them within 16 bits. The bytes 5, 1, 2
    // give a = 6, 7, 9 and b = 6, 13, 22, so the stored value is 0x00160009.
    for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
    Bytes adler = be32(static_cast<int64_t>(b) << 16 | a);
    return cat({z, adler});
}

// These eight bytes come before the first chunk, so the offsets of chunks in the tests start from
// 8.
const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The three zeros are the compression, filter and interlace methods. With 13 bytes of data the
// chunk takes 25 bytes, so whatever follows it begins at offset 33, and in the whole file the
// depth is byte 24 and the colour type byte 25. The values are not checked, which lets the tests
// write sizes and depths that must be refused.
Bytes ihdr(int64_t w, int64_t h, int depth, int type) {
    return chunk("IHDR", cat({be32(w), be32(h), {static_cast<uint8_t>(depth), static_cast<uint8_t>(type), 0, 0, 0}}));
}

// A PNG of w x h samples (one int per sample, channels per pixel by type),
// rows unfiltered; extra chunks go between IHDR and IDAT.
Bytes make_png(int w, int h, int depth, int type, const std::vector<int> &samples, const Bytes &extra = {}) {
    // Types 0 (grey) and 3 (paletted) have one sample per pixel. samples must hold at least w x h
    // x channels values, as the loop below reads that many without a check.
    const int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    Bytes raw;
    size_t s = 0;
    for (int y = 0; y < h; ++y) {
        // Each row begins with its filter type; 0 means the bytes that follow are the samples
        // themselves.
        raw.push_back(0);
        // The accumulator starts afresh in each row, because a PNG row begins on a byte boundary
        // whatever the depth.
        int acc = 0, bits = 0;
        for (int x = 0; x < w * channels; ++x, ++s) {
            int v = samples[s];
            // Samples of 16 bits are stored high byte first and bypass the bit packing below.
            if (depth == 16) {
                raw.push_back(static_cast<uint8_t>(v >> 8));
                raw.push_back(static_cast<uint8_t>(v));
                continue;
            }
            // The first sample ends up in the highest bits: at depth 2 the samples 3, 2, 1, 0 make
            // 0xE4. A sample must fit its depth, or its upper bits would spill into the samples
            // before it.
            acc = acc << depth | v;
            bits += depth;
            // The depths 1, 2, 4 and 8 divide 8, so the count reaches 8 exactly and no sample is
            // split over two bytes. A depth such as 3 would step past 8 and never push a byte
            // here.
            if (bits == 8) raw.push_back(static_cast<uint8_t>(acc)), acc = bits = 0;
        }
        // The last byte of a row is filled up with zeros on the right: the 1-bit samples 1, 0, 1
        // give acc = 5 with 3 bits, stored as 0xA0.
        if (bits) raw.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    }
    // All rows go into a single IDAT, however large. extra stands before it, which is where PLTE
    // and tRNS have to be.
    return cat({signature, ihdr(w, h, depth, type), extra, chunk("IDAT", stored_zlib(raw)), chunk("IEND", {})});
}

// The position in rgb is the index that pixels use. The count is stored only through the chunk's
// length, 3 bytes per entry.
Bytes plte(const std::vector<std::array<uint8_t, 3>> &rgb) {
    Bytes d;
    for (auto c : rgb) d.insert(d.end(), c.begin(), c.end());
    return chunk("PLTE", d);
}

// pal goes in as well as out: true-colour pictures are matched against it, while grey and paletted
// ones write their own entries into it.
block load(const Bytes &f, Palette &pal) { return load_bytes(kloadpng, f, pal.data()); }

// The file and memory forms give the same pixels and palette.
Bytes load_both(const Bytes &f, Palette &pal) {
    // Copied before the first load, which may change pal; both forms must start from the same
    // entries for the comparison of palettes to mean anything.
    Palette mem_pal = pal;
    BlockPtr a(load(f, pal)), b(kloadpng_mem(f.data(), f.size(), mem_pal.data()));
    EXPECT_EQ(a.b == nullptr, b.b == nullptr);
    // When both forms fail this returns no pixels and records no test failure, so a caller notices
    // only by comparing with a result that is not empty.
    if (a.b == nullptr || b.b == nullptr) return {};
    EXPECT_EQ(pixels_of(a), pixels_of(b));
    EXPECT_TRUE(same_palette(pal, mem_pal));
    return pixels_of(a);
}

// Brings an 8-bit component down to the 6 bits of a palette register by dropping the two lowest:
// 255 gives 63, 85 gives 21 and 12 gives 3.
uint8_t reg(int v8) { return static_cast<uint8_t>(v8 >> 2); }

// Rows of three pixels take 3, 6 and 12 bits at depths 1, 2 and 4, so each ends inside a byte and
// the loader has to skip the padding before the second row.
TEST(Png, IndicesAndGreyLevelsAreKept) {
    REQUIRE_PNG();
    struct Case {
        const char *what;
        int depth, type;
        std::vector<int> samples;  // 3 x 2 pixels
        Bytes want;
    } cases[] = {
        {"grey 1 bit", 1, 0, {1, 0, 1, 0, 0, 1}, {1, 0, 1, 0, 0, 1}},
        {"grey 2 bits", 2, 0, {0, 1, 2, 3, 2, 1}, {0, 1, 2, 3, 2, 1}},
        {"grey 4 bits", 4, 0, {15, 0, 7, 8, 1, 14}, {15, 0, 7, 8, 1, 14}},
        {"grey 8 bits", 8, 0, {0, 255, 128, 7, 200, 1}, {0, 255, 128, 7, 200, 1}},
        {"grey 16 bits: the high byte", 16, 0, {0xFFFF, 0x00FF, 0x8001, 0x0100, 0x1234, 0xABCD}, {255, 0, 128, 1, 0x12, 0xAB}},
        {"paletted 1 bit", 1, 3, {1, 1, 0, 0, 1, 0}, {1, 1, 0, 0, 1, 0}},
        {"paletted 2 bits", 2, 3, {3, 2, 1, 0, 1, 2}, {3, 2, 1, 0, 1, 2}},
        {"paletted 4 bits", 4, 3, {9, 2, 15, 0, 4, 5}, {9, 2, 15, 0, 4, 5}},
        {"paletted 8 bits", 8, 3, {200, 2, 255, 0, 4, 5}, {200, 2, 255, 0, 4, 5}},
    };
    for (const Case &c : cases) {
        // Red rises and green falls with the index, and blue is 3 x i modulo 256, so exchanged
        // components or shifted entries show up. Entry 100, for example, has blue 300 - 256 = 44,
        // which is 11 in the register.
        std::vector<std::array<uint8_t, 3>> colours;
        for (int i = 0; i < (c.depth == 8 ? 256 : 1 << c.depth); ++i)
            colours.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
        Bytes f = make_png(3, 2, c.depth, c.type, c.samples, c.type == 3 ? plte(colours) : Bytes{});
        // The value 50 marks entries that the loader has not written; the checks further down look
        // for it.
        Palette pal = filled_palette(50);
        EXPECT_EQ(load_both(f, pal), c.want) << c.what;
        if (c.type == 3) {
            for (size_t i = 0; i < colours.size(); ++i) {
                EXPECT_EQ(pal[i].red, reg(colours[i][0])) << c.what << " entry " << i;
                EXPECT_EQ(pal[i].green, reg(colours[i][1])) << c.what << " entry " << i;
                EXPECT_EQ(pal[i].blue, reg(colours[i][2])) << c.what << " entry " << i;
            }
        } else {
            // A 16-bit grey keeps only its high byte as the index, so it has the 256 levels of an
            // 8-bit one.
            const int d = std::min(c.depth, 8), levels = 1 << d;
            for (int k = 0; k < levels; ++k) {
                // The levels are spread evenly from black to white: at depth 2 they are 0, 85, 170
                // and 255, which become 0, 21, 42 and 63 in the registers.
                uint8_t v = reg(k * 255 / (levels - 1));
                EXPECT_TRUE(pal[k].red == v && pal[k].green == v && pal[k].blue == v) << c.what << " level " << k;
            }
        }
        // From 8 bits on all 256 entries are written, and the index used below would lie past the
        // end of the palette.
        if (c.depth < 8) {
            EXPECT_EQ(pal[1 << c.depth].red, 50) << c.what << ": entries beyond stay";
        }
    }
    // A palette shorter than the depth allows: the entries after it stay.
    Palette pal = filled_palette(50);
    EXPECT_EQ(load_both(make_png(2, 1, 8, 3, {0, 1}, plte({{4, 8, 12}, {255, 255, 255}})), pal), (Bytes{0, 1}));
    EXPECT_EQ(pal[0].blue, 3);
    EXPECT_EQ(pal[1].red, 63);
    EXPECT_EQ(pal[2].red, 50);
}

TEST(Png, TrueColourGoesToTheNearestEntry) {
    REQUIRE_PNG();
    // Entries 0-3: black, white, red, red again (the tie goes to 2); the rest
    // mid grey. 6-bit 63 stands for 255, 32 for 130 (32 x 255 / 63 rounded).
    Palette pal = filled_palette(32);
    pal[0] = {0, 0, 0};
    pal[1] = {63, 63, 63};
    pal[2] = pal[3] = {63, 0, 0};
    // Kept for comparison: a true-colour load must look its colours up in the palette without
    // writing to it.
    const Palette before = pal;
    struct Case {
        const char *what;
        int depth, type;
        std::vector<int> samples;
        // One index for each of the four pixels. In the first case 250, 10, 5 goes to entry 2 and
        // not to its twin 3, and 120, 140, 125 goes to 4, the first of the many equal greys.
        Bytes want;
    } cases[] = {
        {"RGB: exact, near and a tie", 8, 2, {255, 255, 255, 250, 10, 5, 0, 0, 0, 120, 140, 125}, {1, 2, 0, 4}},
        {"RGBA: alpha 0 is 0, any other alpha counts as opaque", 8, 6,
         {255, 255, 255, 0, 255, 255, 255, 1, 0, 0, 0, 255, 255, 0, 0, 128}, {0, 1, 0, 2}},
        {"grey with alpha", 8, 4, {255, 255, 255, 0, 10, 255, 130, 200}, {1, 0, 0, 4}},
        {"RGB of 16 bits", 16, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0xFF00, 0, 0, 0, 0, 0, 0x8282, 0x8282, 0x8282}, {1, 2, 0, 4}},
    };
    for (const Case &c : cases) {
        Palette p = pal;
        EXPECT_EQ(load_both(make_png(4, 1, c.depth, c.type, c.samples), p), c.want) << c.what;
        EXPECT_TRUE(same_palette(p, before)) << c.what << ": the palette is only read";
    }
    // RGB with a tRNS colour: that colour is transparent.
    Palette p = pal;
    // For true colour, tRNS holds one colour as three 16-bit values, even when the samples have 8
    // bits. Red would otherwise match entry 2; the expected index 0 is that of a transparent
    // pixel.
    Bytes trns = chunk("tRNS", cat({be16(255), be16(0), be16(0)}));
    EXPECT_EQ(load_both(make_png(2, 1, 8, 2, {255, 0, 0, 255, 255, 255}, trns), p), (Bytes{0, 1}));
}

// The chunks the loader does not use (text, compressed text, a colour
// profile, gamma, a private chunk) change nothing, even when their
// compressed data is damaged; tRNS among them still counts.
TEST(Png, ChunksTheLoaderDoesNotUseChangeNothing) {
    REQUIRE_PNG();
    // The lower-case first letter of each type marks a chunk that a reader may skip. The damaged
    // iTXt carries 0x07 as its block header, which sets the last-block bit and the reserved block
    // type 3, so inflating it would fail.
    const Bytes others = cat({chunk("tEXt", cat({text("Title"), {0}, text("a picture")})),
                              chunk("zTXt", cat({text("Comment"), {0, 0}, stored_zlib(text("compressed words"))})),
                              chunk("iTXt", cat({text("Author"), {0, 1, 0, 0, 0}, {0x78, 0x01, 0x07, 0}})),  // damaged
                              chunk("iCCP", cat({text("icc"), {0, 0}, stored_zlib(Bytes(200, 7))})),
                              chunk("gAMA", be32(45455)), chunk("prVt", Bytes(3000, 9))});
    Palette a = ramp_palette(), b = a;
    const Bytes plain = load_both(make_png(3, 2, 8, 3, {0, 1, 2, 2, 1, 0}, plte({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}})), a);
    // Two failed loads would both give empty pixels and compare equal below, so the first load has
    // to be known to have worked.
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(load_both(make_png(3, 2, 8, 3, {0, 1, 2, 2, 1, 0}, cat({others, plte({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}})})), b),
              plain);
    EXPECT_TRUE(same_palette(a, b));

    Palette pal = filled_palette(32);
    pal[1] = {63, 63, 63};
    const Bytes trns = chunk("tRNS", cat({be16(255), be16(0), be16(0)}));
    EXPECT_EQ(load_both(make_png(2, 1, 8, 2, {255, 0, 0, 255, 255, 255}, cat({others, trns})), pal), (Bytes{0, 1}));
}

TEST(Png, LargePicturesDecodeWhole) {
    REQUIRE_PNG();
    // Several stored blocks (over 64 KiB of raw rows) and every row filled.
    const int w = 300, h = 250;
    // With one filter byte per row the raw data is 250 x 301 = 75250 bytes, more than one stored
    // block can hold.
    std::vector<int> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) samples.push_back((x * 7 + y * 3) & 255);
    // The palette's first contents do not matter: an 8-bit grey sample is its own index, so the
    // pixels must equal the samples.
    Palette pal{};
    Bytes got = load_both(make_png(w, h, 8, 0, samples), pal);
    ASSERT_EQ(got.size(), samples.size());
    // ASSERT stops at the first wrong pixel, where EXPECT could report up to 75000 of them.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], samples[i]) << "pixel " << i;
}

TEST(Png, SavedFilesArePalettedAndReadBackExactly) {
    REQUIRE_PNG();
    // The fixed seed gives the same pictures in every run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {320, 200}, {17, 33}}) {
        Bytes px(static_cast<size_t>(w * h));
        for (uint8_t &v : px) v = static_cast<uint8_t>(rng());
        BlockPtr b(block_of(w, h, px));
        Palette pal = ramp_palette();
        Bytes f = saved_bytes(ksavepng, b.b, pal.data());
        // The least size of signature, IHDR and a full PLTE, 813 bytes in all. It is asserted
        // first because the checks below read up to offset 43 + 3 x 255 = 808.
        ASSERT_GE(f.size(), 8u + 25 + 12 + 768);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), signature);
        EXPECT_EQ(f[24], 8) << "depth";
        EXPECT_EQ(f[25], 3) << "paletted";
        // PLTE follows IHDR: 256 entries of v x 255 / 63 rounded.
        ASSERT_EQ(Bytes(f.begin() + 33, f.begin() + 41), cat({be32(768), text("PLTE")}));
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(f[41 + 3 * i], (pal[i].red * 255 + 31) / 63) << i;
            EXPECT_EQ(f[43 + 3 * i], (pal[i].blue * 255 + 31) / 63) << i;
        }
        // Filled with another value, so that the palette compared below can only have come from
        // the file.
        Palette back = filled_palette(9);
        EXPECT_EQ(load_both(f, back), px);
        EXPECT_TRUE(same_palette(back, pal));
    }
    // Every 6-bit value survives the trip.
    Palette all{};
    // Each component runs through all of 0 to 63. The trip is exact because v x 255 / 63 is 4v + v
    // / 21, at most 3 above 4v, and dropping two bits gives v again: 32 is saved as 130 and 130 >>
    // 2 is 32.
    for (int i = 0; i < 256; ++i) all[i] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>(63 - i % 64), static_cast<uint8_t>(i / 4)};
    BlockPtr b(block_of(1, 1, {7}));
    Bytes f = saved_bytes(ksavepng, b.b, all.data());
    Palette back{};
    load_both(f, back);
    EXPECT_TRUE(same_palette(back, all));
}

TEST(Png, DamagedAndHostileFilesAreRefusedWithTheReason) {
    REQUIRE_PNG();
    const Bytes good = make_png(2, 2, 8, 0, {1, 2, 3, 4});
    // Changes the lowest bit of one byte in a copy. Aimed at a checksum byte, as at offset 8 + 8 +
    // 13 = 29 for IHDR, it leaves the chunk's data intact, so only the checksum can be the reason
    // for the refusal.
    auto flip = [&](size_t at) {
        Bytes f = good;
        f[at] ^= 1;
        return f;
    };
    // IDAT starts after the signature and IHDR, at 33. The empty IEND is the last 12 bytes, so
    // iend - 1 is the last byte of IDAT's checksum.
    const size_t idat = 8 + 25, iend = good.size() - 12;
    auto first = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    // no_iend ends exactly after a whole IDAT, while cut keeps IDAT's length, its type and only
    // two bytes of its data.
    const Bytes no_iend = first(iend), cut = first(idat + 10);
    // A skipped chunk (text) before IDAT, its checksum cut or wrong.
    const Bytes with_text = make_png(2, 2, 8, 0, {1, 2, 3, 4}, chunk("tEXt", cat({text("Comment"), {0}, text("hello")})));
    // One past the text chunk: 12 bytes of frame and 13 of data ("Comment", a zero, "hello"). The
    // four bytes before this offset are its checksum.
    const size_t text_end = idat + 12 + 13;
    Bytes text_crc = with_text;
    text_crc[text_end - 1] ^= 1;
    // Pixels whose deflate data is damaged (a block of the reserved type 3)
    // under a right checksum, and a row of an unknown filter (5).
    const Bytes bad_deflate = cat({signature, ihdr(2, 2, 8, 0), chunk("IDAT", {0x78, 0x01, 0x07, 0, 0, 0}), chunk("IEND", {})});
    const Bytes bad_filter = cat({signature, ihdr(2, 1, 8, 0), chunk("IDAT", stored_zlib({5, 1, 2})), chunk("IEND", {})});
    const std::string cut_short = "the PNG is cut short", checksum = "damaged PNG: a chunk's checksum does not match its data";
    struct Case {
        const char *what;
        Bytes file;
        int32_t code;
        // The loaders put sizes from the file into some messages: the 30000 x 30000 case is 8 + 25
        // + 100 = 133 bytes long, the number its message must give.
        std::string message;  // after "memory: "
    } cases[] = {
        {"not a PNG", text("GIF89a and more bytes than a PNG header has, surely"), KEL_ERR_FORMAT, "not a PNG file"},
        {"empty input", {}, KEL_ERR_FORMAT, "not a PNG file"},
        {"half a signature", first(5), KEL_ERR_FORMAT, "not a PNG file"},
        {"the signature alone", first(8), KEL_ERR_FORMAT, "the PNG is cut short (in its header)"},
        {"cut in IHDR", first(8 + 20), KEL_ERR_FORMAT, "the PNG is cut short (in its header)"},
        {"no IHDR first", cat({signature, chunk("gAMA", be32(45455)), Bytes(30, 0)}), KEL_ERR_FORMAT,
         "damaged PNG: it does not begin with its header (a 13-byte IHDR chunk)"},
        {"width 0", cat({signature, ihdr(0, 5, 8, 0)}), KEL_ERR_FORMAT, "the PNG is empty (0 x 5 pixels)"},
        {"height 0", cat({signature, ihdr(5, 0, 8, 0)}), KEL_ERR_FORMAT, "the PNG is empty (5 x 0 pixels)"},
        {"wider than a block", cat({signature, ihdr(40000, 1, 8, 0)}), KEL_ERR_TOO_LARGE,
         "a PNG of 40000 x 1 pixels is larger than a block (at most 32767 a side)"},
        {"a picture its data cannot hold", cat({signature, ihdr(30000, 30000, 8, 6), Bytes(100, 0)}), KEL_ERR_FORMAT,
         "damaged PNG (30000 x 30000 pixels cannot come from 133 bytes)"},
        {"IHDR checksum", flip(8 + 8 + 13), KEL_ERR_FORMAT, checksum},
        {"IDAT checksum", flip(iend - 1), KEL_ERR_FORMAT, checksum},
        {"IEND checksum", flip(good.size() - 1), KEL_ERR_FORMAT, checksum},
        {"skipped chunk's checksum", text_crc, KEL_ERR_FORMAT, checksum},
        {"cut in IHDR's checksum", first(8 + 8 + 13 + 2), KEL_ERR_FORMAT, "the PNG is cut short (in its header)"},
        {"cut in IDAT's checksum", first(iend - 1), KEL_ERR_FORMAT, cut_short},
        {"cut in IEND's checksum (3 of 4 bytes)", first(good.size() - 1), KEL_ERR_FORMAT, cut_short},
        {"cut in IEND's checksum (1 of 4 bytes)", first(good.size() - 3), KEL_ERR_FORMAT, cut_short},
        {"cut in a skipped chunk's checksum", Bytes(with_text.begin(), with_text.begin() + static_cast<long>(text_end - 2)),
         KEL_ERR_FORMAT, cut_short},
        {"cut in a skipped chunk's data", Bytes(with_text.begin(), with_text.begin() + static_cast<long>(idat + 12)),
         KEL_ERR_FORMAT, cut_short},
        {"no IEND", no_iend, KEL_ERR_FORMAT, cut_short},
        {"cut in IDAT", cut, KEL_ERR_FORMAT, cut_short},
        {"damaged deflate data", bad_deflate, KEL_ERR_FORMAT, "damaged compressed data in the PNG"},
        {"unknown row filter", bad_filter, KEL_ERR_FORMAT, "damaged PNG: a row of pixels names an unknown filter"},
        {"bad depth", cat({signature, ihdr(2, 2, 3, 0), chunk("IEND", {})}), KEL_ERR_FORMAT,
         "damaged PNG: its header (IHDR) is not valid (invalid bit depth)"},
        {"paletted without PLTE", make_png(2, 1, 8, 3, {0, 0}), KEL_ERR_FORMAT,
         "damaged PNG: a paletted picture without its palette (PLTE)"},
        {"unknown critical chunk", make_png(2, 2, 8, 0, {1, 2, 3, 4}, chunk("ABCD", {1})), KEL_ERR_FORMAT,
         "damaged PNG: a chunk it cannot be read without is of an unknown type"},
    };
    for (const Case &c : cases) {
        Palette pal{};
        kel_clear_error();
        EXPECT_EQ(kloadpng_mem(c.file.data(), c.file.size(), pal.data()), nullptr) << c.what;
        EXPECT_EQ(kel_error(), c.code) << c.what;
        // Copied into a string because the file form below records an error of its own.
        std::string text = kel_error_text();
        EXPECT_EQ(text, "memory: " + c.message) << c.what;
        // The file form says the same with the file's name.
        TempDir dir;
        write_bytes(dir.file("x.png"), c.file);
        kel_clear_error();
        EXPECT_EQ(kloadpng(dir.file("x.png").c_str(), pal.data()), nullptr) << c.what;
        EXPECT_EQ(kel_error(), c.code) << c.what;
        // substr(6) drops the word "memory" and keeps the colon and the reason, to which the path
        // is put in front.
        EXPECT_EQ(std::string(kel_error_text()), dir.file("x.png") + text.substr(6)) << c.what;
    }
    // A null pointer with a size is a wrong argument, unlike the empty input above, whose size is
    // 0 and which is reported as not being a PNG.
    EXPECT_EQ(kloadpng_mem(nullptr, 4, nullptr), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
}

TEST(Png, SaveRefusals) {
    REQUIRE_PNG();
    TempDir dir;
    Palette pal{};
    // A block without width has no pixels to save. The refusal must also leave no file behind,
    // which is checked below.
    BlockPtr empty(kallocblock(0, 3));
    kel_clear_error();
    EXPECT_EQ(ksavepng(dir.file("e.png").c_str(), empty.b, pal.data()), 1);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.png")));
    BlockPtr b(kallocblock(2, 2));
    // The directory "none" does not exist, so creating the file fails; the system's own reason
    // must end the error text.
    EXPECT_EQ(ksavepng(dir.file("none/x.png").c_str(), b.b, pal.data()), 1);
    EXPECT_EQ(kel_error(), KEL_ERR_OPEN);
    EXPECT_EQ(std::string(kel_error_text()), dir.file("none/x.png") + ": cannot be created: No such file or directory");
}

TEST(Png, WithoutLibspngTheCallsFailAsUnsupported) {
    // Skips in the opposite case to the other tests: these results exist only in a toolkit built
    // without PNG.
    if (png_built()) GTEST_SKIP() << "the toolkit is built with PNG";
    // A valid picture, so that the missing support is the only reason left to fail.
    const Bytes f = make_png(1, 1, 8, 0, {0});
    Palette pal{};
    kel_clear_error();
    EXPECT_EQ(kloadpng_mem(f.data(), f.size(), pal.data()), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_UNSUPPORTED);
    TempDir dir;
    BlockPtr b(kallocblock(1, 1));
    EXPECT_EQ(ksavepng(dir.file("x.png").c_str(), b.b, pal.data()), 1);
    EXPECT_EQ(kel_error(), KEL_ERR_UNSUPPORTED);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
}

// kloadpng_rgba: every colour type as 8-bit RGBA, the file and memory
// forms alike, tRNS as alpha, the paletted flag; its failures are
// kloadpng's, the pixel limit included, and leave the sizes as they were.
struct Rgba {
    std::vector<uint8_t> pixels;
    // The value -1 is no possible size or flag, so it shows when a call left an output untouched.
    int32_t w = -1, h = -1, paletted = -1;
};

Rgba load_rgba(const Bytes &f) {
    Rgba mem, file;
    uint8_t *m = kloadpng_rgba_mem(f.data(), f.size(), &mem.w, &mem.h, &mem.paletted);
    TempDir dir;
    write_bytes(dir.file("x.png"), f);
    uint8_t *p = kloadpng_rgba(dir.file("x.png").c_str(), &file.w, &file.h, &file.paletted);
    EXPECT_EQ(m == nullptr, p == nullptr);
    // The returned buffer carries no length; it is four bytes per pixel, taken from the sizes the
    // call wrote. The pixels are copied out because the caller of the loader has to free the
    // buffer, as happens below.
    if (m != nullptr) mem.pixels.assign(m, m + 4 * mem.w * mem.h);
    if (p != nullptr) file.pixels.assign(p, p + 4 * file.w * file.h);
    std::free(m);
    std::free(p);
    EXPECT_EQ(mem.pixels, file.pixels);
    EXPECT_EQ(mem.w, file.w);
    EXPECT_EQ(mem.paletted, file.paletted);
    return mem;
}

TEST(Png, TrueColourPixelsOfEveryColourType) {
    REQUIRE_PNG();
    struct Case {
        const char *what;
        Bytes file;
        // Components keep 8 bits here and are not cut down to registers. A 4-bit grey is scaled by
        // 17, so 5 gives 85, and a palette entry past the end of tRNS is opaque, so the third one
        // has alpha 255.
        std::vector<uint8_t> want;
        int32_t paletted;
    } cases[] = {
        {"RGB", make_png(2, 1, 8, 2, {255, 128, 0, 1, 2, 3}), {255, 128, 0, 255, 1, 2, 3, 255}, 0},
        {"RGBA", make_png(2, 1, 8, 6, {10, 20, 30, 0, 40, 50, 60, 128}), {10, 20, 30, 0, 40, 50, 60, 128}, 0},
        {"RGB of 16 bits: the high byte", make_png(1, 1, 16, 2, {0xFF00, 0x80FF, 0x0001}), {255, 128, 0, 255}, 0},
        {"grey of 4 bits, scaled", make_png(2, 1, 4, 0, {15, 5}), {255, 255, 255, 255, 85, 85, 85, 255}, 0},
        {"grey with alpha", make_png(1, 1, 8, 4, {200, 7}), {200, 200, 200, 7}, 0},
        {"RGB with a tRNS colour", make_png(2, 1, 8, 2, {1, 2, 3, 4, 5, 6}, chunk("tRNS", cat({be16(4), be16(5), be16(6)}))),
         {1, 2, 3, 255, 4, 5, 6, 0}, 0},
        {"paletted with tRNS", make_png(3, 1, 8, 3, {0, 1, 2}, cat({plte({{9, 8, 7}, {6, 5, 4}, {3, 2, 1}}), chunk("tRNS", {0, 77})})),
         {9, 8, 7, 0, 6, 5, 4, 77, 3, 2, 1, 255}, 1},
    };
    for (const Case &c : cases) {
        Rgba got = load_rgba(c.file);
        EXPECT_EQ(got.pixels, c.want) << c.what;
        EXPECT_EQ(got.w * got.h * 4, static_cast<int32_t>(c.want.size())) << c.what;
        EXPECT_EQ(got.paletted, c.paletted) << c.what;
    }
    // Null outputs are allowed.
    const Bytes f = make_png(1, 1, 8, 0, {3});
    uint8_t *p = kloadpng_rgba_mem(f.data(), f.size(), nullptr, nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 3);
    std::free(p);
}

TEST(Png, TrueColourPixelsWithoutLibspngAreUnsupported) {
    if (png_built()) GTEST_SKIP() << "the toolkit is built with PNG";
    const Bytes f = make_png(1, 1, 8, 0, {0});
    kel_clear_error();
    EXPECT_EQ(kloadpng_rgba_mem(f.data(), f.size(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_UNSUPPORTED);
}

TEST(Png, TrueColourPixelsFailAsKloadpngDoes) {
    REQUIRE_PNG();
    const Bytes good = make_png(4, 4, 8, 2, std::vector<int>(48, 9));
    // The last 20 bytes are IEND (12), IDAT's checksum (4) and the final 4 bytes of its data, so
    // the file ends inside IDAT.
    const Bytes cut(good.begin(), good.end() - 20);
    Bytes flipped = good;
    // Offset 43 is the third byte of IDAT's data, the header of the stored block. The chunk's
    // checksum no longer matches it.
    flipped[8 + 25 + 10] ^= 1;
    for (const Bytes &f : {text("not a picture at all, but long enough to be read"), cut, flipped}) {
        Palette pal{};
        kel_clear_error();
        EXPECT_EQ(kloadpng_mem(f.data(), f.size(), pal.data()), nullptr);
        // kloadpng_mem sets the standard: its code and text are kept before the error is cleared
        // for the RGBA form, which must fail in the same way.
        const int32_t code = kel_error();
        const std::string text = kel_error_text();
        Rgba got;
        kel_clear_error();
        EXPECT_EQ(kloadpng_rgba_mem(f.data(), f.size(), &got.w, &got.h, &got.paletted), nullptr);
        EXPECT_EQ(kel_error(), code);
        EXPECT_EQ(kel_error_text(), text);
        EXPECT_EQ(got.w, -1);
        EXPECT_EQ(got.h, -1);
        EXPECT_EQ(got.paletted, -1);
    }
    // The pixel limit: 16 pixels refused under a limit of 15, then loaded.
    kel_set_pixel_limit(15);
    kel_clear_error();
    EXPECT_EQ(kloadpng_rgba_mem(good.data(), good.size(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_TOO_LARGE);
    // The limit itself is allowed: the 4 x 4 picture has exactly 16 pixels.
    kel_set_pixel_limit(16);
    uint8_t *p = kloadpng_rgba_mem(good.data(), good.size(), nullptr, nullptr, nullptr);
    EXPECT_NE(p, nullptr) << kel_error_text();
    std::free(p);
    // The limit lasts beyond this call and would affect later tests, so it is raised to the pixel
    // count of the largest block. The checks before it are EXPECTs, which do not leave the test,
    // so this line is reached even when one of them fails.
    kel_set_pixel_limit(32767u * 32767u);
    kel_clear_error();
    EXPECT_EQ(kloadpng_rgba_mem(nullptr, 4, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    EXPECT_EQ(kloadpng_rgba(nullptr, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
