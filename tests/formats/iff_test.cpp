// IFF pictures: the chunk walk, CMAP, ByteRun1, planes, masking, word-aligned
// plane rows, and the files that give null.
#include "image_support.h"

using namespace kel_test;

namespace {

// The size field holds the length without the pad byte, so three data bytes give size 3 but take
// four bytes in the file. The pad is 0xAA rather than 0, which makes it visible when a loader
// reads it as data. The id must have four characters, since text() adds none.
Bytes chunk(const char *id, const Bytes &data) {
    Bytes c = cat({text(id), be32(static_cast<int64_t>(data.size())), data});
    if (data.size() % 2) c.push_back(0xAA);  // the pad byte
    return c;
}

// Gives the 20 data bytes of a BMHD. The arguments take compression before masking, but the file
// stores the masking byte first, so a call with (5, 2, 1, 0, 1) is uncompressed with a mask plane.
Bytes bmhd(int w, int h, int planes, int compression = 0, int masking = 0) {
    Bytes d = cat({be16(w), be16(h), be16(0), be16(0),
                   {static_cast<uint8_t>(planes), static_cast<uint8_t>(masking), static_cast<uint8_t>(compression), 0}, be16(0),
                   {1, 1}, be16(320), be16(200)});
    return chunk("BMHD", d);
}

// The group size counts the four bytes of the type as well as the chunks, hence the + 4.
Bytes form(const char *type, const Bytes &chunks, const char *group = "FORM") {
    return cat({text(group), be32(static_cast<int64_t>(chunks.size() + 4)), text(type), chunks});
}

block load(const Bytes &file, Palette &pal) { return load_bytes(kloadiff, file, pal.data()); }

// The plane rows of indices for an ILBM: each plane row word-aligned.
Bytes planar_row(const Bytes &indices, int planes, int plane_bytes) {
    // Starting from zero leaves the padding bits after the last pixel clear. plane_bytes must
    // cover all the indices, or the bits of one plane would run into the next.
    Bytes row(static_cast<size_t>(planes * plane_bytes), 0);
    // Bit p of an index goes to plane p, and the leftmost pixel is the top bit of its byte. Index
    // 5 at x = 9 sets 0x40 in byte 1 of planes 0 and 2.
    for (size_t x = 0; x < indices.size(); ++x)
        for (int p = 0; p < planes; ++p)
            if (indices[x] >> p & 1) row[p * plane_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return row;
}

// ByteRun1 of a row: literal packets of at most 128 bytes.
Bytes literal_packets(const Bytes &row) {
    Bytes out;
    for (size_t i = 0; i < row.size(); i += 128) {
        size_t n = std::min<size_t>(128, row.size() - i);
        // The header is the count less one, so it stays within 0 to 127. A 320-byte row becomes
        // packets of 128, 128 and 64 bytes with headers 127, 127 and 63.
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), row.begin() + static_cast<long>(i), row.begin() + static_cast<long>(i + n));
    }
    return out;
}

// ByteRun1 as paint programs write it: runs of 3 or more as run packets.
Bytes byterun1(const Bytes &row) {
    Bytes out;
    for (size_t i = 0; i < row.size();) {
        size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            // A run of 3 gives header 254 and a run of 128 gives 129, so the no-op header 128 is
            // never written.
            out.insert(out.end(), {static_cast<uint8_t>(257 - run), row[i]});
            i += run;
            continue;
        }
        // A literal takes at least one byte, so the loop always moves on. It stops where three
        // equal bytes begin; a pair stays inside it. The row 1, 2, 2, 5, 5, 5 packs to 2, 1, 2, 2
        // and then 254, 5.
        size_t n = 1;
        while (i + n < row.size() && n < 128 && !(i + n + 2 < row.size() && row[i + n] == row[i + n + 1] && row[i + n] == row[i + n + 2])) ++n;
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), row.begin() + static_cast<long>(i), row.begin() + static_cast<long>(i + n));
        i += n;
    }
    return out;
}

TEST(Iff, EightPlaneByteRun1Screen) {
    Bytes body, want;
    for (int y = 0; y < 200; ++y) {
        Bytes idx(320);
        // Stripes of runs on the upper half, a different colour at every
        // pixel on the lower.
        for (int x = 0; x < 320; ++x) idx[x] = static_cast<uint8_t>(y < 100 ? (x / (1 + y % 50)) * 37 : x * 7 + y);
        want.insert(want.end(), idx.begin(), idx.end());
        Bytes row = planar_row(idx, 8, 40);
        ASSERT_EQ(row.size(), 320u);
        // Both packers see the whole 320-byte row, not one plane at a time, so a packet may cross
        // the 40-byte plane boundaries: the first literal packet ends inside plane 3. Alternating
        // them puts both styles in one body.
        Bytes packed = y % 2 ? byterun1(row) : literal_packets(row);
        body.insert(body.end(), packed.begin(), packed.end());
    }
    Palette pal{};
    BlockPtr b(load(form("ILBM", cat({bmhd(320, 200, 8, 1), chunk("BODY", body)})), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(b.width(), 320);
    EXPECT_EQ(b.height(), 200);
    EXPECT_EQ(pixels_of(b), want);
}

TEST(Iff, PbmRowsAreCopied) {
    Bytes body(320 * 200);
    // Each row starts 64 higher than the one before (320 * 13 modulo 256), so a row copied from a
    // neighbouring place in the body would not compare equal.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 13);
    Palette pal{};
    BlockPtr b(load(form("PBM ", cat({bmhd(320, 200, 8), chunk("BODY", body)})), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixels_of(b), body);
    // A PBM of fewer planes is planar, with plane rows of (width + 7) / 8.
    Bytes two = planar_row({0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 1, 1, 2, 2, 2, 2}, 2, 2);
    // The two plane rows fill just the first 4 bytes; the body is filled up to 16, the width,
    // because a PBM row takes width bytes even when its pixels are planar.
    two.resize(16, 0);
    BlockPtr p(load(form("PBM ", cat({bmhd(16, 1, 2), chunk("BODY", two)})), pal));
    ASSERT_NE(p.b, nullptr);
    EXPECT_EQ(pixels_of(p), (Bytes{0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
}

TEST(Iff, PlaneRowsAreWordAligned) {
    // 17 wide: each plane row is 4 bytes (two words), not 3.
    Bytes idx(17);
    for (int x = 0; x < 17; ++x) idx[x] = static_cast<uint8_t>(x % 16);
    Palette pal{};
    for (int compressed = 0; compressed < 2; ++compressed) {
        Bytes rows = cat({planar_row(idx, 4, 4), planar_row(Bytes(17, 15), 4, 4)});
        // Compressed: the second row as one run of 0xFF per plane word pair.
        Bytes second = planar_row(Bytes(17, 15), 4, 4);
        // For each plane, 255, 0xFF gives two bytes of 0xFF, then two one-byte literals give 0x80
        // and 0. That is 17 set bits and 15 bits of padding.
        Bytes body = compressed ? cat({literal_packets(Bytes(rows.begin(), rows.begin() + 16)), {255, 0xFF, 0, 0x80, 0, 0,
                                       255, 0xFF, 0, 0x80, 0, 0, 255, 0xFF, 0, 0x80, 0, 0, 255, 0xFF, 0, 0x80, 0, 0}})
                                : rows;
        // Ties the hand-written packets to planar_row: these are the 16 bytes they must unpack to.
        ASSERT_EQ(second, (Bytes{0xFF, 0xFF, 0x80, 0, 0xFF, 0xFF, 0x80, 0, 0xFF, 0xFF, 0x80, 0, 0xFF, 0xFF, 0x80, 0}));
        BlockPtr b(load(form("ILBM", cat({bmhd(17, 2, 4, compressed), chunk("BODY", body)})), pal));
        ASSERT_NE(b.b, nullptr);
        EXPECT_EQ(pixels_of(b), cat({idx, Bytes(17, 15)}));
    }
}

TEST(Iff, MaskPlaneIsSkipped) {
    Bytes idx = {1, 0, 1, 1, 0};
    // Two such rows are loaded because the mask follows the plane: with one row, a loader that
    // forgot to skip it would still pass. Here its second row would start on the mask and come out
    // as all ones.
    Bytes row = cat({planar_row(idx, 1, 2), Bytes{0xFF, 0xFF}});  // one plane, then the mask
    Palette pal{};
    BlockPtr b(load(form("ILBM", cat({bmhd(5, 2, 1, 0, 1), chunk("BODY", cat({row, row}))})), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixels_of(b), cat({idx, idx}));
}

TEST(Iff, FourPlanesGiveSixteenColoursBitZeroFromPlaneZero) {
    // Each plane row is one word, so planes 0 to 3 start at bytes 0, 2, 4 and 6. Taking the planes
    // in reverse order would give 8, 2, 1, 15 instead of 1, 4, 8, 15.
    Bytes row(4 * 2, 0);
    row[0] = 0x80;  // plane 0, pixel 0
    row[2 * 2] = 0x40;  // plane 2, pixel 1
    row[3 * 2] = 0x20;  // plane 3, pixel 2
    row[0] |= 0x10, row[2] |= 0x10, row[4] |= 0x10, row[6] |= 0x10;  // pixel 3 in every plane
    Palette pal{};
    BlockPtr b(load(form("ILBM", cat({bmhd(4, 1, 4), chunk("BODY", row)})), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixels_of(b), (Bytes{1, 4, 8, 15}));
}

TEST(Iff, CmapScalesTheWholePalette) {
    Bytes cmap(48);
    for (int i = 0; i < 48; ++i) cmap[i] = static_cast<uint8_t>(i * 5);
    // The start value is not zero, so the test can see that the entries beyond the 16 colours of
    // the CMAP are shifted down too.
    Palette pal = filled_palette(200);
    BlockPtr b(load(form("ILBM", cat({bmhd(1, 1, 1), chunk("CMAP", cmap), chunk("BODY", {0x80, 0})})), pal));
    ASSERT_NE(b.b, nullptr);
    auto *bytes = reinterpret_cast<uint8_t *>(pal.data());
    for (int i = 0; i < 48; ++i) EXPECT_EQ(bytes[i], (i * 5) >> 2) << i;
    for (int i = 48; i < 768; ++i) EXPECT_EQ(bytes[i], 50) << i;  // 200 >> 2
    EXPECT_EQ(pixels_of(b), Bytes{1});
}

TEST(Iff, OddCmapIsReadWithItsPadByte) {
    Palette pal = filled_palette(0);
    BlockPtr b(load(form("ILBM", cat({chunk("CMAP", {40, 80, 120}), bmhd(1, 1, 1), chunk("BODY", {0, 0})})), pal));
    ASSERT_NE(b.b, nullptr);
    auto *bytes = reinterpret_cast<uint8_t *>(pal.data());
    // The fourth byte is the pad, 0xAA >> 2 = 42, which lands in the red of the second entry; the
    // byte after it keeps its starting 0.
    EXPECT_EQ(Bytes(bytes, bytes + 5), (Bytes{10, 20, 30, 0xAA >> 2, 0}));
}

TEST(Iff, LongCmapFillsThePaletteAndSkipsTheRest) {
    // 900 bytes are 132 more than the 768 of the palette. The chunk walk must step over those to
    // find the BMHD and BODY that follow.
    Bytes cmap(900, 0x40);
    Palette pal{};
    BlockPtr b(load(form("ILBM", cat({chunk("CMAP", cmap), bmhd(2, 1, 1), chunk("BODY", {0x40, 0})})), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_TRUE(same_palette(pal, filled_palette(16)));
    EXPECT_EQ(pixels_of(b), (Bytes{0, 1}));
}

TEST(Iff, UnknownChunksAndNestedGroupsAreSkipped) {
    Bytes inner = form("ILBM", cat({bmhd(1, 1, 1), chunk("BODY", {0, 0})}));
    // The first 8 bytes of inner, its id and size, are cut off because chunk() writes them again.
    // Walking into the nested group would meet its 1 x 1 picture first. The 7-byte CRNG checks
    // that skipping also counts the pad byte.
    Bytes chunks = cat({chunk("ANNO", text("made by hand")), chunk("CRNG", Bytes(7, 1)), chunk("FORM", Bytes(inner.begin() + 8, inner.end())),
                        bmhd(3, 1, 8), chunk("BODY", {4, 5, 6})});
    Palette pal{};
    for (const char *group : {"FORM", "LIST", "CAT "}) {
        BlockPtr b(load(form("PBM ", chunks, group), pal));
        ASSERT_NE(b.b, nullptr) << group;
        EXPECT_EQ(pixels_of(b), (Bytes{4, 5, 6})) << group;
    }
    // Another form type is read as rows of width bytes.
    BlockPtr other(load(form("ACBM", cat({bmhd(2, 1, 3), chunk("BODY", {9, 8})})), pal));
    ASSERT_NE(other.b, nullptr);
    // Index 9 needs four bits, so it could not have come from unpacking three planes.
    EXPECT_EQ(pixels_of(other), (Bytes{9, 8}));
}

TEST(Iff, ByteRun1Packets) {
    // 128 adds nothing; 255, 9 gives two 9s; 2 and three bytes copies them.
    Palette pal{};
    // The packets add up to the row exactly: 2 + 3 + 1 = 6 pixels. The header 128 stands alone,
    // with no data byte after it, both at the start and between packets.
    BlockPtr b(load(form("PBM ", cat({bmhd(6, 1, 8, 1), chunk("BODY", {128, 255, 9, 2, 1, 2, 3, 128, 0, 7})})), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixels_of(b), (Bytes{9, 9, 1, 2, 3, 7}));
}

TEST(Iff, FilesThatGiveNull) {
    // Where a header field is at fault the body is often full size, such as 18 bytes for nine
    // planes of one word, so a short body can't be the reason for the null. The run past the row
    // makes 1 + 3 = 4 bytes for a width of 3. Chunks cut short are spelled out by hand, since
    // chunk() writes the true size.
    struct Case {
        const char *what;
        Bytes file;
    } cases[] = {
        {"not a group", cat({text("RIFF"), be32(20), text("ILBM"), bmhd(1, 1, 1), chunk("BODY", {0, 0})})},
        {"no BODY", form("ILBM", cat({bmhd(1, 1, 1), chunk("CMAP", Bytes(6, 9))}))},
        {"BODY before BMHD", form("PBM ", cat({chunk("BODY", {1}), bmhd(1, 1, 8)}))},
        {"planes 0", form("PBM ", cat({bmhd(1, 1, 0), chunk("BODY", {1, 0})}))},
        {"planes 9", form("ILBM", cat({bmhd(1, 1, 9), chunk("BODY", Bytes(18, 0))}))},
        {"24 planes", form("ILBM", cat({bmhd(1, 1, 24), chunk("BODY", Bytes(48, 0))}))},
        {"PBM plane rows past the row", form("PBM ", cat({bmhd(1, 1, 4), chunk("BODY", Bytes(4, 0))}))},
        {"width 0", form("PBM ", cat({bmhd(0, 1, 8), chunk("BODY", {1, 0})}))},
        {"height 0", form("PBM ", cat({bmhd(1, 0, 8), chunk("BODY", {1, 0})}))},
        {"width 40000", form("PBM ", cat({bmhd(40000, 1, 8), chunk("BODY", Bytes(40000, 0))}))},
        {"30000 x 30000", form("ILBM", cat({bmhd(30000, 30000, 8, 1), chunk("BODY", Bytes(150, 0))}))},
        {"body cut short", form("PBM ", cat({bmhd(4, 2, 8), chunk("BODY", Bytes(6, 0))}))},
        {"ByteRun1 past the row", form("PBM ", cat({bmhd(3, 1, 8, 1), chunk("BODY", {3, 1, 2, 3, 4})}))},
        {"ByteRun1 run past the row", form("PBM ", cat({bmhd(3, 1, 8, 1), chunk("BODY", {0, 1, 254, 7})}))},
        {"ByteRun1 cut short", form("PBM ", cat({bmhd(3, 1, 8, 1), chunk("BODY", {1, 1, 2, 129})}))},
        {"BMHD cut short", cat({text("FORM"), be32(0), text("ILBM"), text("BMHD"), be32(20), Bytes(10, 0)})},
        {"BMHD shorter than 20", form("PBM ", cat({chunk("BMHD", Bytes(10, 1)), chunk("BODY", {1, 0})}))},
        {"CMAP cut short", cat({text("FORM"), be32(0), text("ILBM"), bmhd(1, 1, 1), text("CMAP"), be32(48), Bytes(20, 0)})},
        {"empty file", {}},
        {"only the group", text("FORM")},
    };
    for (const Case &c : cases) {
        Palette pal{};
        BlockPtr b(load(c.file, pal));
        EXPECT_EQ(b.b, nullptr) << c.what;
    }
    Palette pal{};
    // Called directly, because load() writes a file before it calls the loader and so can't test a
    // missing one.
    EXPECT_EQ(kloadiff("no-such-file.iff", pal.data()), nullptr);
}

}  // namespace
