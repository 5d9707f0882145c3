// The built-in 8 x 8 font: 256 glyphs of 8 bytes, character n at byte 8n,
// one byte per row from the top, bit 7 the leftmost pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

constexpr size_t builtin_font_bytes = 256 * 8;

extern const uint8_t *const builtin_font;

}  // namespace kel
