// Sprite files: version, the signature " Sprite File ", a 768-byte
// palette, the highest sprite number, then one entry per sprite number
// (present word; width, height and pixels when present is 1).
#pragma once

#include <cstdint>

#include "kelos2.h"
#include "io/reader.h"

namespace kel {

constexpr char sprite_signature[] = " Sprite File ";
constexpr size_t sprite_signature_bytes = 13;
constexpr uint16_t sprite_file_version = 4;

// Loads entries first..last of table and the palette from in, as
// kloadsprites does after the open. Stops cleanly where the input ends or
// a block cannot be allocated: entries loaded so far stay, the rest of the
// range is null. Negative sprite numbers are never touched.
void decode_sprites(Reader &in, palette_entry *palette, block *table, int16_t first, int16_t last);

}  // namespace kel
