// True-colour pictures to colour indices: quantised to a palette of their
// own, or mapped onto a given palette by nearest colour. A set of pictures
// is converted together so that they share one palette. The one quantiser
// of the tools: kelconv converts with it and kelview shows a true-colour
// picture through it, so that both give the same colours. It links
// libimagequant (GPL-3 or later), and so does every program that uses it.
//
// Colour 0 is the toolkit's transparent colour: when any picture of the
// set has a fully transparent pixel, or keep_zero_free asks for it (a
// sprite file, where colour 0 is never drawn), fully transparent pixels
// become colour 0 and no opaque pixel gets colour 0. Pixels with any
// opacity count as opaque.
#pragma once

#include <array>
#include <vector>

#include "picture.h"

namespace kelconv {

bool has_transparent_pixel(const std::vector<RgbaImage> &images);

// Makes every pixel whose alpha is below `below` (1-255) fully transparent
// (alpha 0), so that it becomes colour 0; the others keep their alpha and
// count as opaque. below 1 changes nothing.
void make_transparent_below(std::vector<RgbaImage> &images, int below);

// At most `colours` colours (2-256, one of them colour 0 when it is kept
// for transparency). A set with no more distinct colours than that keeps
// them, each on the register nearest to it; otherwise libimagequant chooses the palette, which is then
// put on the registers (each component the nearest 6-bit value), and every
// pixel gets the nearest of the colours the registers show, with
// Floyd-Steinberg dithering against those colours when dither is set.
std::vector<Picture> quantise(const std::vector<RgbaImage> &images, int colours, bool dither, bool keep_zero_free = false);

// Each pixel gets the palette colour nearest to it (squared distance of the
// 8-bit components, the palette's 0-63 values scaled by 255/63; the lowest
// index wins a tie).
std::vector<Picture> map_to_palette(const std::vector<RgbaImage> &images, const std::array<palette_entry, 256> &palette,
                                    bool keep_zero_free = false);

}  // namespace kelconv
