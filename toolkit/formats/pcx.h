// PCX images: 256 colours, one plane of 8 bits, run-length coded rows, and
// the palette (marker 12, then 256 x red, green, blue) after the rows.
#pragma once

#include <cstdint>

#include "io/reader.h"
#include "io/save_file.h"
#include "kelos2.h"

namespace kel {

constexpr size_t pcx_header_bytes = 128;

// Writes block b and palette as a PCX file to out.
void save_pcx(SaveFile &out, const uint8_t *b, const palette_entry *palette);

// Decodes a PCX image from in, as kloadpcx does after the open: a new block,
// or null (palette unchanged) for a header that is not an 8-bit one-plane
// PCX, a size of 0 or beyond 32767, a bytes-per-line count below the width,
// a picture far larger than the input could hold, or when memory is short.
uint8_t *decode_pcx(Reader &in, palette_entry *palette);

}  // namespace kel
