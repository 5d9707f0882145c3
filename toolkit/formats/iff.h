// IFF pictures: planar ILBM and chunky PBM forms, uncompressed or
// ByteRun1-compressed, with their colour map. Loading only.
#pragma once

#include <cstdint>

#include "io/reader.h"
#include "kelos2.h"

namespace kel {

// Decodes an IFF picture from in, as kloadiff does after the open: a new
// block, or null for a file that is not a FORM, LIST or CAT group, a BMHD or
// CMAP chunk cut short, a file that ends before its BODY, a BODY before any
// BMHD, planes 0 or above 8, a size of 0 or beyond 32767, a PBM whose plane
// rows would reach past its row, a body row that cannot be read or decoded
// exactly to its length, or when memory is short. A CMAP read before the
// failure has changed the palette.
uint8_t *decode_iff(Reader &in, palette_entry *palette);

}  // namespace kel
