// Shared pieces of the image-format tests: byte builders, a palette that
// frees nothing, loads of bytes written to a temporary file.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_support.h"

namespace kel_test {

using Bytes = std::vector<uint8_t>;
using Palette = std::array<palette_entry, 256>;

inline Bytes le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline Bytes le32(int64_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}
inline Bytes be16(int v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes be32(int64_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
inline Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A small IFF picture (PBM, 2 x 2 pixels, a colour map of 2 colours), for
// the tests that want one file of every format.
inline Bytes small_pbm_iff() {
    return cat({text("FORM"), be32(4 + 28 + 14 + 12), text("PBM "), text("BMHD"), be32(20), be16(2), be16(2), Bytes(4, 0),
                Bytes{8, 0, 0, 0}, Bytes(8, 0), text("CMAP"), be32(6), Bytes{4, 8, 12, 16, 20, 24}, text("BODY"), be32(4),
                Bytes{1, 0, 0, 1}});
}

// A palette whose every entry is the same recognisable value.
inline Palette filled_palette(uint8_t v) {
    Palette p;
    p.fill({v, v, v});
    return p;
}

// A palette of 0-63 values, all entries different.
inline Palette ramp_palette() {
    Palette p;
    for (int i = 0; i < 256; ++i)
        p[i] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>((i / 4 + 7) % 64), static_cast<uint8_t>(63 - i % 64)};
    return p;
}

inline bool same_palette(const Palette &a, const Palette &b) { return std::memcmp(a.data(), b.data(), sizeof a) == 0; }

inline block block_of(int w, int h, const Bytes &pixels) {
    block b = kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h));
    std::copy(pixels.begin(), pixels.end(), b + 4);
    return b;
}

inline Bytes pixels_of(block b) {
    size_t n = static_cast<size_t>(kgetblockwidth(b)) * static_cast<size_t>(kgetblockheight(b));
    return Bytes(b + 4, b + 4 + n);
}

// Loads file through loader (kloadpcx and the like) from a temporary file.
template <class Loader>
block load_bytes(Loader loader, const Bytes &file, palette_entry *palette) {
    TempDir dir;
    write_bytes(dir.file("x.img"), file);
    return loader(dir.file("x.img").c_str(), palette);
}

// The file a saver (ksavepcx and the like) writes for b and palette.
template <class Saver>
Bytes saved_bytes(Saver saver, block b, palette_entry *palette) {
    TempDir dir;
    EXPECT_EQ(saver(dir.file("x.img").c_str(), b, palette), 0);
    return read_bytes(dir.file("x.img"));
}

// Whether the toolkit was built with PNG (KELOS2_PNG): without it every PNG
// call fails as unsupported.
inline bool png_built() {
    block one = kallocblock(1, 1);
    palette_entry pal[256] = {};
    TempDir dir;
    int32_t saved = ksavepng(dir.file("x.png").c_str(), one, pal);
    kfreeblock(one);
    return saved == 0;
}
#define REQUIRE_PNG() \
    if (!kel_test::png_built()) GTEST_SKIP() << "the toolkit is built without PNG (KELOS2_PNG off)"

}  // namespace kel_test
