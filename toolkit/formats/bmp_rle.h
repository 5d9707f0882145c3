// Run-length coded BMP pixel data (compression 1, BI_RLE8, for 8 bits per
// pixel; compression 2, BI_RLE4, for 4 bits per pixel).
//
// The data is a sequence of byte pairs. A pair (n, v) with n > 0 is a run
// of n pixels: value v for 8 bits; for 4 bits the high and the low nibble
// of v in turn, starting with the high one. A pair (0, c) is a code:
//   c = 0  end of line: the next pixel is the first one of the next row;
//   c = 1  end of the picture;
//   c = 2  delta: the next two bytes dx and dy move the position right by
//          dx pixels and down (to later rows) by dy rows;
//   c >= 3 c literal pixels follow, one byte each for 8 bits, two per byte
//          (high nibble first) for 4 bits, padded to an even number of
//          bytes.
// Rows are coded in the order the file stores them (the bottom row first
// for a positive height). Pixels the data never reaches stay 0; pixels
// that a run or a delta puts beyond the right edge of the picture are
// dropped, and decoding ends where the position moves past the last row.
//
// The codes that skip (end of line, delta, end of the picture) let a few
// bytes stand for any number of pixels, so a loader bounds what it takes
// by what it reads: a picture may have at most bmp_rle_pixels_per_byte
// pixels per byte of its data (from the data offset to the end of the
// input) plus bmp_rle_free_pixels. Runs give 127.5 pixels a byte at best
// (255 pixels per pair); the eightfold margin leaves room for the rows a
// writer skips with end-of-line and delta codes, and any picture of up to
// 65 536 pixels (256 x 256, 320 x 200) loads whatever its data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/reader.h"

namespace kel {

constexpr uint64_t bmp_rle_pixels_per_byte = 1032;
constexpr uint64_t bmp_rle_free_pixels = 65536;

// Whether width x rows pixels may come from data_bytes of run-length data.
constexpr bool bmp_rle_size_allowed(uint64_t width, uint64_t rows, uint64_t data_bytes) {
    return width * rows <= bmp_rle_free_pixels + bmp_rle_pixels_per_byte * data_bytes;
}

// Decodes run-length data from in (at the first pair) into px, width x
// rows pixels row by row from the top, which must be zero on entry. bits
// is 8 or 4; top_down is true when the file's first row is the top row.
// Writes only inside px. Returns false when the input ends before the
// end of the picture (neither the end code nor the position past the last
// row was reached).
bool decode_bmp_rle(Reader &in, int bits, size_t width, size_t rows, bool top_down, uint8_t *px);

}  // namespace kel
