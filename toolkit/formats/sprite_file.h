// Sprite files: version, the signature " Sprite File ", a 768-byte
// palette, the highest sprite number, then one entry per sprite number
// (present word; width, height and pixels when present is 1).
#pragma once

#include <cstdint>

#include "kelos2.h"
#include "io/reader.h"
#include "io/save_file.h"

namespace kel {

constexpr char sprite_signature[] = " Sprite File ";
constexpr size_t sprite_signature_bytes = 13;
constexpr uint16_t sprite_file_version = 4;

// Loads entries first..last of table and the palette from in, as
// kloadsprites does after the open. Stops cleanly where the input ends or
// a block cannot be allocated: entries loaded so far stay, the rest of the
// range is null. Negative sprite numbers are never touched.
enum class SpriteLoad {
    loaded,           // to the end of the file or of the range
    not_sprite_file,  // no signature: palette and table unchanged
    cut_short,        // the file ended inside a sprite
    no_block,         // a block could not be allocated (recorded)
};
SpriteLoad decode_sprites(Reader &in, palette_entry *palette, block *table, int16_t first, int16_t last);

// decode_sprites with its outcome recorded as a failure where it is one:
// returns kloadsprites' result for a file that was opened, 0.
int32_t load_sprites(Reader &in, palette_entry *palette, block *table, int16_t first, int16_t last);

// Writes the palette and sprites first..last of table as a sprite file to
// out (numbers below first are stored as empty).
void save_sprites(SaveFile &out, const palette_entry *palette, block *table, int16_t first, int16_t last);

}  // namespace kel
