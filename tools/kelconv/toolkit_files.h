// The toolkit's own files and the image files it reads and writes, met
// through the public loaders and savers only.
#pragma once

#include <optional>
#include <string>

#include "picture.h"

namespace kelconv {

enum class Format { png, pak, pcx, bmp, cel, iff, sprites, block, palette };

// The format a file name's extension names, if any.
std::optional<Format> format_of_name(const std::string &path);
// The format a --from/--to word names (png, pak, pcx, bmp, cel, iff, spr, blk, pal).
std::optional<Format> format_of_word(const std::string &word);
const char *format_name(Format f);
bool can_load(Format f);
bool can_save(Format f);
bool holds_palette(Format f);

// One picture from a toolkit file (not png, not sprites). A palette file
// gives 16 x 16 pixels, pixel i of colour i. Throws Error.
Picture load_toolkit_picture(const std::string &path, Format f);
// The sprites of a sprite file, by number from 0; a number without a
// sprite is a picture of width 0. Throws Error.
std::vector<Picture> load_sprite_file(const std::string &path);

// Writes pic in format f (not png, not sprites) at path. Throws Error.
void save_toolkit_picture(const std::string &path, Format f, const Picture &pic);
// Writes the sprites (numbers from 0; width 0 for none) and palette.
void save_sprite_file(const std::string &path, const std::vector<Picture> &sprites, const std::array<palette_entry, 256> &palette);

}  // namespace kelconv
