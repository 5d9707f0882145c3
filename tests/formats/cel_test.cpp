// CEL images: the header, the palette passed through unchanged, short and
// refused files.
#include <random>

#include "image_support.h"

using namespace kel_test;

namespace {

// The fields take 16 bytes: the two signature bytes, four 16-bit numbers, the bits byte with a
// zero after it, and w * h as 32 bits. The resize pads them with zeros to the 32 bytes that the
// palette follows.
Bytes cel_header(int w, int h, int bits = 8) {
    Bytes head = cat({{0x19, 0x91}, le16(w), le16(h), le16(0), le16(0), {static_cast<uint8_t>(bits), 0}, le32(w * h)});
    head.resize(32, 0);
    return head;
}

// Copies the entries as they lie in memory, which relies on 256 entries of three bytes with no
// padding: 256 * 3 = 768.
Bytes palette_bytes(const Palette &p) {
    const auto *b = reinterpret_cast<const uint8_t *>(p.data());
    return Bytes(b, b + 768);
}

block load(const Bytes &file, Palette &pal) { return load_bytes(kloadcel, file, pal.data()); }

TEST(Cel, SavedScreenAndRoundTrip) {
    std::mt19937 rng(4);
    BlockPtr b(kallocblock(320, 200));
    fill_random(b, rng, 0.2);
    Palette pal = ramp_palette();
    pal[5] = {63, 63, 63};
    Bytes f = saved_bytes(ksavecel, b, pal.data());
    ASSERT_EQ(f.size(), 32u + 768 + 320 * 200);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 32), cel_header(320, 200));
    EXPECT_EQ(Bytes(f.begin() + 32, f.begin() + 800), palette_bytes(pal));
    EXPECT_EQ(Bytes(f.begin() + 800, f.end()), pixels_of(b));
    Palette back{};
    BlockPtr again(load(f, back));
    ASSERT_NE(again.b, nullptr);
    EXPECT_EQ(again.width(), 320);
    EXPECT_EQ(again.height(), 200);
    EXPECT_EQ(pixels_of(again), pixels_of(b));
    EXPECT_TRUE(same_palette(back, pal));
    // A loader that scaled 6-bit colours down again would give 63 / 4 = 15 here.
    EXPECT_EQ(back[5].red, 63);  // no scaling
}

TEST(Cel, BitsFieldIsNotRead) {
    Palette pal = ramp_palette(), back{};
    // The header says 4 bits, at which three pixels would fit in two bytes, yet each of the three
    // bytes must come back as one pixel.
    BlockPtr b(load(cat({cel_header(3, 1, 4), palette_bytes(pal), {7, 8, 9}}), back));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixels_of(b), (Bytes{7, 8, 9}));
    EXPECT_TRUE(same_palette(back, pal));
}

TEST(Cel, ShortFileKeepsWhatItHolds) {
    Palette pal = ramp_palette(), back = filled_palette(40);
    BlockPtr b(load(cat({cel_header(4, 2), palette_bytes(pal), {1, 2, 3}}), back));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixels_of(b), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
    // A file that ends inside the palette: the entries it holds, the rest kept.
    Bytes cut = cat({cel_header(2, 2), palette_bytes(pal)});
    // Thirty bytes of palette are ten whole entries, 0 to 9, so entry 10 is the first that must
    // keep its 40.
    cut.resize(32 + 30);
    back = filled_palette(40);
    BlockPtr c(load(cut, back));
    ASSERT_NE(c.b, nullptr);
    EXPECT_EQ(std::memcmp(back.data(), pal.data(), 30), 0);
    EXPECT_EQ(back[10].red, 40);
    EXPECT_EQ(pixels_of(c), Bytes(4, 0));
}

TEST(Cel, RefusedFiles) {
    Palette pal = ramp_palette();
    Bytes wrong = cat({cel_header(2, 2), palette_bytes(pal), Bytes(4, 1)});
    wrong[1] = 0x92;
    Palette back = filled_palette(40);
    EXPECT_EQ(load(wrong, back), nullptr);
    EXPECT_TRUE(same_palette(back, filled_palette(40)));
    EXPECT_EQ(load({0x19}, back), nullptr);
    // The sides 40000 and 32768 fit the 16-bit field but lie above 32767. The last pair has sides
    // in range, but 900,000,000 pixels stand against 200 bytes of data.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {40000, 1}, {1, 32768}, {30000, 30000}}) {
        EXPECT_EQ(load(cat({cel_header(w, h), palette_bytes(pal), Bytes(200, 1)}), back), nullptr) << w << " x " << h;
    }
    EXPECT_EQ(kloadcel("no-such-file.cel", back.data()), nullptr);
    BlockPtr b(kallocblock(1, 1));
    EXPECT_EQ(ksavecel("no-such-dir/x.cel", b, pal.data()), 1);
}

}  // namespace
