// PCX images: the byte-exact encoder with its look-ahead byte, the loader's
// rules for headers, rows and the palette, real-file row padding, damage.
#include <random>

#include "image_support.h"

using namespace kel_test;

namespace {

Bytes pcx_header(int xmin, int ymin, int xmax, int ymax, int bytes_per_line, int bits = 8, int planes = 1) {
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = static_cast<uint8_t>(bits);
    auto put = [&](size_t at, int v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(4, xmin);
    put(6, ymin);
    put(8, xmax);
    put(10, ymax);
    h[65] = static_cast<uint8_t>(planes);
    put(66, bytes_per_line);
    return h;
}

// Marker and 768 palette bytes, component i of the file being value(i).
Bytes pcx_palette(uint8_t value) { return cat({{12}, Bytes(768, value)}); }

block load(const Bytes &file, Palette &pal) { return load_bytes(kloadpcx, file, pal.data()); }

TEST(Pcx, SavedHeaderOf320x200) {
    BlockPtr b(kallocblock(320, 200));
    Palette pal = ramp_palette();
    Bytes f = saved_bytes(ksavepcx, b, pal.data());
    ASSERT_GE(f.size(), 128u + 769);
    Bytes want = pcx_header(0, 0, 319, 199, 320);
    want[12] = 75;  // resolutions
    want[14] = 75;
    want[64] = 19;  // reserved
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 128), want);
    // The palette closes the file: marker 12, each component times 4.
    Bytes tail(f.end() - 769, f.end());
    EXPECT_EQ(tail[0], 12);
    for (int i = 0; i < 768; ++i) EXPECT_EQ(tail[1 + i], reinterpret_cast<uint8_t *>(pal.data())[i] * 4) << i;

    BlockPtr three(kallocblock(3, 1));
    f = saved_bytes(ksavepcx, three, pal.data());
    EXPECT_EQ(f[66], 3);  // bytes per line: odd, not rounded up
    EXPECT_EQ(f[67], 0);
}

TEST(Pcx, RowsAreEncodedWithTheByteThatFollowsThem) {
    struct Case {
        Bytes row;
        uint8_t after;  // the image byte, read as p(w) of the only row
        Bytes codes;
    } cases[] = {
        {{5, 5, 5, 5}, 6, {195, 5, 5}},
        {{5, 5, 5, 5}, 5, {196, 5}},
        {{200}, 0, {193, 200}},
        {{191}, 0, {191}},
        {{192, 192}, 1, {193, 192, 193, 192}},
        {Bytes(100, 7), 8, {255, 7, 228, 7, 7}},
        {Bytes(63, 9), 9, {255, 9}},
        {{1, 2, 2, 3}, 0, {1, 193, 2, 2, 3}},
    };
    Palette pal{};
    for (const Case &c : cases) {
        int w = static_cast<int>(c.row.size());
        BlockPtr b(block_of(w, 1, c.row));
        kset_imagebyte(b, c.after);
        Bytes f = saved_bytes(ksavepcx, b, pal.data());
        ASSERT_EQ(f.size(), 128 + c.codes.size() + 769) << "row of " << w;
        EXPECT_EQ(Bytes(f.begin() + 128, f.end() - 769), c.codes) << "row of " << w;
        Palette back{};
        BlockPtr again(load(f, back));
        ASSERT_NE(again.b, nullptr);
        EXPECT_EQ(pixels_of(again), c.row);
    }
}

TEST(Pcx, ARunIntoTheNextRowIsCutAtTheRowEnd) {
    // Two rows of 2 x 4: the first row's run of 4 has p(w) = 4 and is
    // written whole; the packet never crosses into the second row.
    BlockPtr b(block_of(2, 2, {4, 4, 4, 4}));
    kset_imagebyte(b, 0);
    Palette pal{};
    Bytes f = saved_bytes(ksavepcx, b, pal.data());
    EXPECT_EQ(Bytes(f.begin() + 128, f.end() - 769), (Bytes{194, 4, 193, 4, 4}));
}

// The encoding rule step by step, one pixel at a time.
Bytes reference_codes(block b) {
    int w = kgetblockwidth(b), h = kgetblockheight(b);
    Bytes out;
    for (int y = 0; y < h; ++y) {
        const uint8_t *p = b + 4 + y * w;  // p[w]: the next row's first pixel, or the image byte
        for (int pos = 0; pos < w;) {
            int n = 0;
            while (n < 63 && pos + n < w && p[pos + n] == p[pos + n + 1]) ++n;
            if (n > 0) {
                out.insert(out.end(), {static_cast<uint8_t>(192 + n), p[pos]});
                pos += n;
            } else {
                if (p[pos] >= 192) out.push_back(193);
                out.push_back(p[pos++]);
            }
        }
    }
    return out;
}

TEST(Pcx, EncoderFollowsTheRuleOnLongRows) {
    std::mt19937 rng(13);
    Palette pal{};
    for (auto [w, h] : {std::pair{320, 200}, {17, 40}, {100, 3}, {1, 20}, {64, 64}, {1000, 2}}) {
        BlockPtr b(kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h)));
        // Runs of every length from 1 to 140 in two or three colours, high
        // values included, so that runs meet row ends and the image byte.
        for (int i = 0; i < w * h;) {
            uint8_t v = static_cast<uint8_t>(190 + rng() % 3);
            for (int k = 1 + static_cast<int>(rng() % 140); k > 0 && i < w * h; --k) b.pixels()[i++] = v;
        }
        kset_imagebyte(b, b.pixels()[w * h - 1]);
        Bytes f = saved_bytes(ksavepcx, b, pal.data());
        EXPECT_EQ(Bytes(f.begin() + 128, f.end() - 769), reference_codes(b)) << w << " x " << h;
    }
}

TEST(Pcx, RandomBlocksRoundTrip) {
    std::mt19937 rng(5);
    Palette pal = ramp_palette();
    for (auto [w, h] : {std::pair{1, 1}, {17, 3}, {320, 200}, {1000, 7}, {3, 300}}) {
        for (int style = 0; style < 2; ++style) {
            BlockPtr b(kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h)));
            for (int i = 0; i < w * h;) {
                uint8_t v = static_cast<uint8_t>(rng());
                for (int k = style ? 1 + static_cast<int>(rng() % 90) : 1; k > 0 && i < w * h; --k) b.pixels()[i++] = v;
            }
            kset_imagebyte(b, static_cast<uint8_t>(rng()));
            Palette back{};
            BlockPtr again(load(saved_bytes(ksavepcx, b, pal.data()), back));
            ASSERT_NE(again.b, nullptr);
            EXPECT_EQ(again.width(), w);
            EXPECT_EQ(again.height(), h);
            EXPECT_EQ(pixels_of(again), pixels_of(b)) << w << " x " << h;
            EXPECT_TRUE(same_palette(back, pal));
        }
    }
}

TEST(Pcx, LoaderReadsTheHeaderAsItSays) {
    Palette pal{};
    // Xmin 10 to Xmax 19: ten pixels wide; Ymin 3 to Ymax 4: two rows.
    BlockPtr b(load(cat({pcx_header(10, 3, 19, 4, 10), {1, 2, 3, 4, 5, 6, 7, 8, 9, 195, 10}, {195, 8, 199, 9}, pcx_palette(255)}), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(b.width(), 10);
    EXPECT_EQ(b.height(), 2);
    // Three 10s run past the first row's end and are cut there: the second
    // row begins with the next byte of the file; its seven 9s are cut too.
    EXPECT_EQ(pixels_of(b), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(pal[0].red, 63);  // 255 >> 2
    EXPECT_EQ(pal[255].blue, 63);
}

TEST(Pcx, CountZeroAddsNothing) {
    Palette pal{};
    BlockPtr b(load(cat({pcx_header(0, 0, 2, 0, 3), {192, 77, 1, 192, 5, 2, 3}, pcx_palette(8)}), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixels_of(b), (Bytes{1, 2, 3}));
    EXPECT_EQ(pal[7].green, 2);
}

TEST(Pcx, RowsAreBytesPerLineLongAndKeepTheWidth) {
    // Width 3 in rows of 4 (padded to even, as Pillow and others write):
    // the fourth value of every row is dropped, and a run cut at 4.
    Palette pal{};
    BlockPtr b(load(cat({pcx_header(0, 0, 2, 1, 4), {1, 2, 3, 99}, {197, 6}, pcx_palette(4)}), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixels_of(b), (Bytes{1, 2, 3, 6, 6, 6}));
    EXPECT_EQ(pal[0].red, 1);  // the palette follows the rows directly
}

TEST(Pcx, RefusedHeadersLeaveThePaletteAlone) {
    Bytes rows(64, 1);
    struct Case {
        const char *what;
        Bytes header;
    } cases[] = {
        {"4 bits per pixel", pcx_header(0, 0, 7, 7, 8, 4)},
        {"three colour planes", pcx_header(0, 0, 7, 7, 8, 8, 3)},
        {"bytes per line below the width", pcx_header(0, 0, 7, 7, 7)},
        {"Xmax below Xmin", pcx_header(5, 0, 3, 7, 8)},
        {"Ymax below Ymin", pcx_header(0, 5, 7, 3, 8)},
        {"wider than 32767", pcx_header(0, 0, 40000, 0, 40001)},
        {"higher than 32767", pcx_header(0, 0, 0, 32767, 1)},
        {"30000 x 30000 in a few bytes", pcx_header(0, 0, 29999, 29999, 30000)},
    };
    for (const Case &c : cases) {
        Palette pal = filled_palette(33);
        EXPECT_EQ(load(cat({c.header, rows, pcx_palette(0)}), pal), nullptr) << c.what;
        EXPECT_TRUE(same_palette(pal, filled_palette(33))) << c.what;
    }
    Bytes not_pcx = cat({pcx_header(0, 0, 7, 7, 8), rows, pcx_palette(0)});
    not_pcx[0] = 11;
    Palette pal = filled_palette(33);
    EXPECT_EQ(load(not_pcx, pal), nullptr);
    Bytes short_header = pcx_header(0, 0, 1, 1, 2);
    short_header.pop_back();
    EXPECT_EQ(load(short_header, pal), nullptr);
    EXPECT_TRUE(same_palette(pal, filled_palette(33)));
}

TEST(Pcx, BytesPastTheEndRead255) {
    // Rows cut off after two pixels, no palette: the rest is 255, and so is
    // every palette component.
    Palette pal{};
    BlockPtr b(load(cat({pcx_header(0, 0, 3, 1, 4), {7, 196}}), pal));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixels_of(b), (Bytes{7, 255, 255, 255, 255, 255, 255, 255}));
    EXPECT_TRUE(same_palette(pal, filled_palette(255)));
    // A palette cut in the middle keeps what it has.
    BlockPtr c(load(cat({pcx_header(0, 0, 0, 0, 1), {9, 12, 40, 80}}), pal));
    ASSERT_NE(c.b, nullptr);
    EXPECT_EQ(pal[0].red, 10);
    EXPECT_EQ(pal[0].green, 20);
    EXPECT_EQ(pal[0].blue, 255);
}

TEST(Pcx, MissingFileIsNull) {
    Palette pal{};
    EXPECT_EQ(kloadpcx("no-such-file.pcx", pal.data()), nullptr);
    BlockPtr b(kallocblock(2, 2));
    EXPECT_EQ(ksavepcx("no-such-dir/x.pcx", b, pal.data()), 1);
}

}  // namespace
