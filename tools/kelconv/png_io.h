// PNG files through libspng: read as indices with their palette or as
// RGBA, written as 8-bit paletted PNGs.
#pragma once

#include <string>

#include "picture.h"

namespace kelconv {

// What a PNG file holds. A paletted PNG keeps its indices and 8-bit
// palette with the alpha of each entry (255 where tRNS says nothing);
// any other PNG becomes RGBA.
struct PngFile {
    bool indexed = false;
    int width = 0, height = 0;
    std::vector<uint8_t> indices;      // indexed: one byte a pixel
    std::array<Rgb, 256> colours{};    // indexed: the palette (unused entries black)
    std::array<uint8_t, 256> alpha{};  // indexed: alpha of each entry
    int entries = 0;                   // indexed: palette entries in the file
    RgbaImage rgba;                    // not indexed
};

// Reads a PNG; throws Error naming path on a damaged or oversized file.
PngFile read_png(const std::string &path);

// Writes pic (which must have a palette) as an 8-bit paletted PNG at path;
// with zero_transparent, colour 0 is marked fully transparent. Throws Error
// when the file cannot be written completely.
void write_png(const std::string &path, const Picture &pic, bool zero_transparent);

}  // namespace kelconv
