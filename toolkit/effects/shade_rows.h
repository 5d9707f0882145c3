// Pixel loops of the shade table modes and of the palette remap: one loop
// per mode, chosen once per call; no bounds tests inside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kelos2.h"

namespace kel {

// The five ways a block pixel s meets the surface pixel d under it.
enum class ShadeMode {
    all = 0,     // d = table[s], also for s = 0
    source = 1,  // d = table[s] where s is not 0
    under = 2,   // d = table[d] where s is not 0
    blend = 3,   // d = table[d * 256 + s] where s is not 0
    shape = 4,   // d = table[0] where s is not 0
};

// d where keep is set, else v, without a branch: the pixels of colour 0
// that leave the surface unchanged come in no predictable order.
inline uint8_t keep_or(bool keep, uint8_t d, uint8_t v) {
    const auto mask = static_cast<uint8_t>(-static_cast<int>(keep));
    return static_cast<uint8_t>((d & mask) | (v & ~mask));
}

// Shades rows rows of width pixels of src onto dst, each with its stride.
void shade_rect(ShadeMode mode, uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride,
                size_t width, size_t rows, const uint8_t *table);

// The nearest colour of to for each colour of from, by the sum of the three
// intensity differences; the lowest index wins among equally near ones.
// (Beginning the search above any possible distance gives the same map as
// beginning it at 255 for intensities 0-63, and a nearest colour beyond.)
void build_colour_map(const palette_entry *from, const palette_entry *to, uint8_t *map);

// Replaces each of count bytes p by map[p].
void map_bytes(uint8_t *p, size_t count, const uint8_t *map);

}  // namespace kel
