// Plain readers for the picture files that the tests look at: 8-bit BMP
// files (screenshots) and X window dumps (xwd). Each returns false on a
// file that is not what it should be, with the reason in *why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kel_test {

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb8 &o) const { return r == o.r && g == o.g && b == o.b; }
};

// An 8-bit indexed picture: pixels row by row from the top.
struct IndexedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<Rgb8> palette;  // 256 entries
};

// *out is written only once every check has passed, so a false return leaves it as it was. A file
// that cannot be opened reads as empty and fails the first check.
inline bool read_bmp8(const std::string &path, IndexedImage *out, std::string *why) {
    const std::vector<uint8_t> d = read_bytes(path);
    auto le16 = [&](size_t o) { return static_cast<uint32_t>(d[o] | d[o + 1] << 8); };
    auto le32 = [&](size_t o) { return static_cast<uint32_t>(d[o] | d[o + 1] << 8 | d[o + 2] << 16 | d[o + 3] << 24); };
    // The size is tested first because le16 and le32 index without a bounds check; 54 bytes cover
    // all the fixed fields read below.
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return *why = "not a BMP file", false;
    const uint32_t data = le32(10), header = le32(14);
    // Read as signed: a negative height means that the rows are stored from the top down, a
    // positive one from the bottom up.
    const int32_t w = static_cast<int32_t>(le32(18)), h = static_cast<int32_t>(le32(22));
    if (le16(26) != 1 || le16(28) != 8) return *why = "not 8 bits per pixel", false;
    if (le32(30) != 0) return *why = "compressed", false;
    // The lower bound on h also keeps the negation below from overflowing.
    if (w <= 0 || h == 0 || w > 4096 || h > 4096 || h < -4096) return *why = "bad size", false;
    uint32_t colours = le32(46);
    // A colour count of 0 stands for the full palette.
    if (colours == 0) colours = 256;
    const size_t pal = 14 + header;
    const int rows = h < 0 ? -h : h;
    // File rows are padded to a multiple of 4 bytes: a width of 5 gives (5 + 3) & ~3 = 8.
    const size_t stride = (static_cast<size_t>(w) + 3) & ~static_cast<size_t>(3);
    // The limit of 256 also keeps the palette loop inside the 256 entries of out->palette.
    if (colours > 256 || pal + colours * 4 > d.size() || data + stride * rows > d.size())
        return *why = "file too short", false;
    out->width = w;
    out->height = rows;
    // Entries beyond the file's colour count stay black.
    out->palette.assign(256, Rgb8{});
    // The file stores each entry as blue, green, red and a fourth byte that is skipped.
    for (uint32_t i = 0; i < colours; ++i) out->palette[i] = {d[pal + 4 * i + 2], d[pal + 4 * i + 1], d[pal + 4 * i]};
    out->pixels.resize(static_cast<size_t>(w) * rows);
    for (int y = 0; y < rows; ++y) {
        // For a bottom-up file of 3 rows, y = 0 reads file row 2 and y = 2 reads row 0.
        const size_t src = data + stride * static_cast<size_t>(h < 0 ? y : rows - 1 - y);
        for (int x = 0; x < w; ++x) out->pixels[static_cast<size_t>(y) * w + x] = d[src + x];
    }
    return true;
}

// A true-colour X window dump.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<Rgb8> pixels;
    Rgb8 at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline bool read_xwd(const std::string &path, RgbImage *out, std::string *why) {
    const std::vector<uint8_t> d = read_bytes(path);
    // Header fields are read big-endian whatever byte_order says; that field governs the pixel
    // data only.
    auto be32 = [&](size_t o) { return static_cast<uint32_t>(d[o] << 24 | d[o + 1] << 16 | d[o + 2] << 8 | d[o + 3]); };
    if (d.size() < 100) return *why = "not an xwd file", false;
    const uint32_t header_size = be32(0), version = be32(4), format = be32(8);
    const uint32_t width = be32(16), height = be32(20), byte_order = be32(28), bpp = be32(44);
    const uint32_t bytes_per_line = be32(48), red_mask = be32(56), green_mask = be32(60), blue_mask = be32(64);
    const uint32_t ncolors = be32(76);
    if (version != 7 || format != 2) return *why = "not a ZPixmap dump", false;
    if (bpp != 32 && bpp != 24) return *why = "not a true-colour dump (" + std::to_string(bpp) + " bits)", false;
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return *why = "bad size", false;
    // The colour entries, 12 bytes each, lie between header and pixels and are stepped over.
    const size_t data = static_cast<size_t>(header_size) + static_cast<size_t>(ncolors) * 12;
    if (data + static_cast<size_t>(bytes_per_line) * height > d.size()) return *why = "file too short", false;
    // Position of the mask's lowest set bit: FF00 gives 8. An empty mask gives 0 instead of
    // looping forever.
    auto shift_of = [](uint32_t mask) {
        int s = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++s;
        return s;
    };
    const int rs = shift_of(red_mask), gs = shift_of(green_mask), bs = shift_of(blue_mask);
    const size_t step = bpp / 8;
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->pixels.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *p = &d[data + static_cast<size_t>(y) * bytes_per_line + x * step];
            // Bytes 11 22 33 at 24 bits become 332211 when byte_order is 0, otherwise 112233.
            uint32_t v = 0;
            for (size_t k = 0; k < step; ++k)
                v |= static_cast<uint32_t>(p[k]) << (byte_order == 0 ? 8 * k : 8 * (step - 1 - k));
            // With a red mask of FF0000, rs is 16 and v = 332211 gives red 33. The cast keeps the
            // low 8 bits of each channel.
            out->pixels[static_cast<size_t>(y) * width + x] = {static_cast<uint8_t>((v & red_mask) >> rs),
                                                                static_cast<uint8_t>((v & green_mask) >> gs),
                                                                static_cast<uint8_t>((v & blue_mask) >> bs)};
        }
    return true;
}

}  // namespace kel_test
