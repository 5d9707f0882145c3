// Block files: the block record without its image byte (i16 width, i16
// height, the pixels).
#pragma once

#include <cstdint>

#include "io/reader.h"
#include "kelos2.h"

namespace kel {

// How far a block file may fall short of the pixels its header announces
// and still load (the missing pixels are 0).
constexpr uint64_t block_file_shortfall_bytes = tolerated_shortfall_bytes;

// Decodes a block file from in: a new block, or null for a negative size,
// a size the input cannot come near, or when memory is short.
uint8_t *decode_block_file(Reader &in);

// Fills palette with the first 768 bytes of in, unchanged; bytes the input
// lacks become 255.
void decode_palette_file(Reader &in, palette_entry *palette);

}  // namespace kel
