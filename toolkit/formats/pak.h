// PAK images: i16 width, i16 height, then each row run-length coded on its
// own, then the end marker 00 01.
#pragma once

#include <cstdint>

#include "io/save_file.h"
#include "io/reader.h"

namespace kel {

// Writes block b as a PAK file to out.
void save_pak(SaveFile &out, const uint8_t *b);

// Decodes a PAK image from in: a new block, or null for a negative size, a
// code stream that would write past the pixels or that ends before the end
// marker, or when memory is short. Pixels that an early end marker leaves
// out are 0; so is the image byte.
uint8_t *decode_pak(Reader &in);

}  // namespace kel
