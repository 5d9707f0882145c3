// BMP images: uncompressed, 1, 4, 8 or 24 bits per pixel, or run-length
// coded 8 or 4 bits per pixel, read into colour indices; the saver writes
// uncompressed 8-bit files.
#pragma once

#include <cstdint>

#include "io/reader.h"
#include "io/save_file.h"
#include "kelos2.h"

namespace kel {

constexpr uint32_t bmp_saved_data_offset = 14 + 40 + 256 * 4;

// Writes block b and palette as an 8-bit BMP file to out.
void save_bmp(SaveFile &out, const uint8_t *b, const palette_entry *palette);

// Palette entries 0 and 1 black and white: the first step of every load,
// also of one that fails later.
void bmp_reset_palette(palette_entry *palette);

// Decodes a BMP image from in, as kloadbmp does after the open (positions
// count from where in starts): a new block, or null for a file that is not
// an uncompressed 1, 4, 8 or 24-bit BMP, or a run-length coded 8-bit
// (compression 1) or 4-bit (compression 2) one, with a core (12-byte) or a
// 40-byte or longer information header, for a size of 0 or beyond 32767,
// when the rows cannot be read whole (run-length data: when it ends before
// the end of the picture), or when memory is short.
uint8_t *decode_bmp(Reader &in, palette_entry *palette);

}  // namespace kel
