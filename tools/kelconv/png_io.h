// PNG files for the tools: read through the toolkit (kloadpng_rgba, so
// that a PNG is checked and refused as every toolkit load does), written
// through libspng as 8-bit paletted PNGs that may mark colour 0
// transparent, which the toolkit's ksavepng does not.
#pragma once

#include <string>

#include "picture.h"

namespace kelconv {

// The true-colour pixels of the PNG name (through the library file when
// one is set, as every load) and, in *paletted, whether it is a paletted
// PNG. Throws Error with the toolkit's reason (which names the file).
RgbaImage read_png_rgba(const std::string &name, bool *paletted);

// Writes pic (which must have a palette) as an 8-bit paletted PNG at path;
// with zero_transparent, colour 0 is marked fully transparent. Throws Error
// when the file cannot be written completely.
void write_png(const std::string &path, const Picture &pic, bool zero_transparent);

}  // namespace kelconv
