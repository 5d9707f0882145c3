// The toolkit's own files and the image files it reads and writes, met
// through the public loaders and savers only.
#pragma once

#include <optional>
#include <string>

#include "picture.h"

namespace kelconv {

// A kind of file kelconv reads or writes: a picture format, one row of the
// toolkit's table of formats (kimageformat; PNG is one of them but kelconv
// reads and writes it itself, png_io.h), or one of the toolkit's files that
// are not pictures.
struct Format {
    enum Kind { picture, png, sprites, block_file, palette };
    Kind kind = picture;
    const kel_image_format *row = nullptr;  // picture and png: the table's row
    bool operator==(Kind k) const { return kind == k; }
};

// The format a file name's extension names (any case), if any.
std::optional<Format> format_of_name(const std::string &path);
// The format a --from/--to word names: a picture format's name in any case
// (pcx), spr, blk, pal, or an extension (lbm).
std::optional<Format> format_of_word(const std::string &word);
// The word of format f: its name in lower case, or spr, blk, pal.
std::string format_name(Format f);
bool can_save(Format f);
bool holds_palette(Format f);
// How each format holds the palette's 0-63 registers, one format a line
// (its word, then the rule), each line indented by indent spaces.
std::string register_rules(size_t indent);
// Every word, for the help texts: "pcx, bmp, ..., spr, blk, pal".
std::string format_words();
// Every extension, for the help texts: ".pcx, ..., .iff/.lbm/.ilbm (read
// only), ..., .spr (sprite file), .blk (block file), .pal (palette file)".
std::string format_extensions();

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
