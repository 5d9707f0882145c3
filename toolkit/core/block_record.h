// The block record: i16 width, i16 height, the pixels row by row, the image
// byte. Everything that builds or reads a block's fields goes through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/endian.h"

namespace kel {

constexpr size_t block_header_bytes = 4;

inline int16_t block_width(const uint8_t *b) { return get_le16s(b); }
inline int16_t block_height(const uint8_t *b) { return get_le16s(b + 2); }
inline uint8_t *block_pixels(uint8_t *b) { return b + block_header_bytes; }
inline const uint8_t *block_pixels(const uint8_t *b) { return b + block_header_bytes; }

// Number of pixels of a block with valid (non-negative) sizes.
inline size_t block_pixel_count(const uint8_t *b) {
    int w = block_width(b), h = block_height(b);
    if (w <= 0 || h <= 0) return 0;
    return static_cast<size_t>(w) * static_cast<size_t>(h);
}
inline uint8_t *block_image_byte(uint8_t *b) { return b + block_header_bytes + block_pixel_count(b); }

// The sides a loader accepts from a file: 1 to the largest value the
// block's signed 16-bit fields hold.
constexpr int64_t max_block_side = 32767;
inline bool loadable_size(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= max_block_side && height <= max_block_side;
}

// Allocates a block record of the given sizes: null for negative sizes or
// when memory is short. zero_fill clears pixels and image byte; otherwise
// only the header is written.
uint8_t *block_create(int width, int height, bool zero_fill);

// The loaders' one allocation of a picture read from a file: block_create,
// refused (null, nothing allocated, KEL_ERR_TOO_LARGE) when the picture has
// more pixels than kel_set_pixel_limit allows.
uint8_t *load_block_create(int width, int height, bool zero_fill = false);

}  // namespace kel
