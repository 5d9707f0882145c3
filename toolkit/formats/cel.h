// CEL images: a 32-byte header (signature 0x9119, width, height), a palette
// of 256 x red, green, blue in 0-63, then the pixels row by row.
#pragma once

#include <cstdint>

#include "io/reader.h"
#include "io/save_file.h"
#include "kelos2.h"

namespace kel {

constexpr size_t cel_header_bytes = 32;

// Writes block b and palette as a CEL file to out.
void save_cel(SaveFile &out, const uint8_t *b, const palette_entry *palette);

// Decodes a CEL image from in, as kloadcel does after the open: a new
// block, or null for a wrong signature (palette then unchanged), a size of
// 0 or beyond 32767, a picture far larger than the input, or when memory is
// short. A short file keeps the palette entries and pixels it holds; the
// pixels it leaves out are 0.
uint8_t *decode_cel(Reader &in, palette_entry *palette);

}  // namespace kel
