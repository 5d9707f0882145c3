// Row kernels: the inner loops that move one row of pixels. Clipping and
// the choice of mode happen before; these never test bounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// Copies n pixels, skipping source pixels of colour 0.
void copy_row_transparent(uint8_t *dst, const uint8_t *src, size_t n);

// Copies rows rows of width pixels between buffers of the given strides.
void copy_rect_opaque(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride, size_t width,
                      size_t rows);
void copy_rect_transparent(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride,
                           size_t width, size_t rows);

}  // namespace kel
