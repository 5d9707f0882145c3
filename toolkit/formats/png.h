// PNG images through libspng: every colour type and depth read into colour
// indices (kelos2.h says how), written as 8-bit paletted files. A build
// without libspng (KELOS2_PNG off) keeps the calls, which then fail.
#pragma once

#include <cstdint>

#include "io/reader.h"
#include "io/save_file.h"
#include "kelos2.h"

namespace kel {

// Bytes of pixels a deflate stream can give at most per byte of it: a PNG
// announcing more than this many times its input in raw rows cannot be
// whole, and is refused before anything is allocated.
constexpr uint64_t png_max_inflation = 1032;

// Whether this build reads and writes PNG (libspng linked).
bool png_available();

// A PNG's true-colour pixels, as kloadpng_rgba gives them.
struct PngRgba {
    uint8_t *pixels = nullptr;  // 4 bytes a pixel, from malloc; the caller frees them
    int32_t paletted = 0;       // 1: the file is a paletted PNG
};

// Decodes a PNG from in, as kloadpng does after the open: a new block, or
// null with the failure recorded.
uint8_t *decode_png(Reader &in, palette_entry *palette);
// The same with true_colour not null: every colour type is decoded as
// 8-bit red, green, blue and alpha into true_colour->pixels instead, palette is not changed,
// and the block (its pixels unset) only gives the sizes.
uint8_t *decode_png(Reader &in, palette_entry *palette, PngRgba *true_colour);

// Writes block b and palette as a paletted PNG to out, as ksavepng does.
// A block without pixels, a build without PNG and an encoder failure are
// recorded here (the save path then discards the file); a failed write is
// left to the save path to record.
void write_png(SaveFile &out, const uint8_t *b, const palette_entry *palette);

}  // namespace kel
