// Texel addresses of the textured triangle spans. Pixel k of a span reads
// the texel of the packed coordinate t + k x step (modulo 2^32): texture
// column bits 8-15, texture row bits 24-31, so the address row x 256 +
// column is ((t >> 16) AND FF00h) OR ((t >> 8) AND FFh).
#pragma once

#include <cstdint>

namespace kel {

inline uint32_t texel_index(uint32_t t) { return ((t >> 16) & 0xFF00u) | ((t >> 8) & 0xFFu); }

}  // namespace kel
