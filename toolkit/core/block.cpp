// Blocks: allocation, grabbing, measuring, mirroring and the image byte.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/arith.h"
#include "core/block_record.h"
#include "core/error.h"
#include "core/limits.h"
#include "core/surface.h"
#include "kelos2.h"

namespace kel {

// Creates, mirrors and inspects blocks, each a single heap allocation of header, pixels and one
// trailing image byte. Blocks made here come from block_create: kallocblock asks for cleared
// memory, knewblock fills its block from the current surface, and load_block_create tests the
// picture limit first. When block_create fails it records an error and returns null; otherwise the
// caller owns the block and gives it back through kfreeblock. The pixel functions at the end work
// on the current surface instead.
uint8_t *block_create(int width, int height, bool zero_fill) {
    if (width < 0 || height < 0 || width > INT16_MAX || height > INT16_MAX) {
        set_error(KEL_ERR_ARGUMENT, nullptr, "a block cannot be %d x %d pixels", width, height);
        return nullptr;
    }
    size_t pixels = 0, bytes = 0;
    // The extra 1 is the image byte: 320 x 200 needs 64000 + 4 + 1 = 64005 bytes.
    if (!checked_mul(static_cast<size_t>(width), static_cast<size_t>(height), &pixels) ||
        !checked_add(pixels, block_header_bytes + 1, &bytes)) {
        set_error(KEL_ERR_TOO_LARGE, nullptr, "a block of %d x %d pixels is too large", width, height);
        return nullptr;
    }
    auto *b = static_cast<uint8_t *>(zero_fill ? std::calloc(bytes, 1) : std::malloc(bytes));
    if (b == nullptr) {
        set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a block of %d x %d pixels", width, height);
        return nullptr;
    }
    put_le16(b, static_cast<uint16_t>(width));
    put_le16(b + 2, static_cast<uint16_t>(height));
    return b;
}

uint8_t *load_block_create(int width, int height, bool zero_fill) {
    return picture_allowed(width, height) ? block_create(width, height, zero_fill) : nullptr;
}

}  // namespace kel

extern "C" {

KEL_API block kallocblock(int16_t width, int16_t height) noexcept { return kel::block_create(width, height, true); }

KEL_API block knewblock(int16_t x1, int16_t y1, int16_t x2, int16_t y2) noexcept {
    // Corners may come in either order and both are included. The spans are taken in int, so
    // corners at -32768 and 32767 give 65536, which block_create refuses, instead of wrapping.
    int left = std::min<int>(x1, x2), right = std::max<int>(x1, x2);
    int top = std::min<int>(y1, y2), bottom = std::max<int>(y1, y2);
    int width = right - left + 1, height = bottom - top + 1;
    uint8_t *b = kel::block_create(width, height, false);
    if (b == nullptr) return nullptr;
    uint8_t *dst = kel::block_pixels(b);
    int columns = std::min<int>(width, surface_width);
    if (columns < 0) columns = 0;
    const uint8_t *src = kel::surface_at(left, top);
    for (int row = 0; row < height; ++row) {
        std::memcpy(dst, src, static_cast<size_t>(columns));
        // Columns beyond the surface's width have no source; keep them defined.
        if (columns < width) std::memset(dst + columns, 0, static_cast<size_t>(width - columns));
        // The block's rows are packed at its own width, while the source moves by whole surface
        // rows.
        dst += width;
        src += surface_width;
    }
    return b;
}

KEL_API void kfreeblock(block b) noexcept { std::free(b); }

KEL_API int16_t kgetblockwidth(block b) noexcept { return kel::block_width(b); }

KEL_API int16_t kgetblockheight(block b) noexcept { return kel::block_height(b); }

KEL_API void kflipblock(block b, int16_t direction) noexcept {
    if (b == nullptr) return;
    int width = kel::block_width(b), height = kel::block_height(b);
    if (width <= 0 || height <= 0) return;
    uint8_t *pixels = kel::block_pixels(b);
    // 1 mirrors left to right, 0 top to bottom; other values leave the block as it is.
    if (direction == 1) {
        for (int row = 0; row < height; ++row) {
            uint8_t *line = pixels + static_cast<ptrdiff_t>(row) * width;
            std::reverse(line, line + width);
        }
    } else if (direction == 0) {
        // Stops halfway, since going on would swap the rows back. With height 5, rows 0 and 4,
        // then 1 and 3 trade places, and row 2 stays.
        for (int i = 0; i < height / 2; ++i) {
            uint8_t *a = pixels + static_cast<ptrdiff_t>(i) * width;
            uint8_t *z = pixels + static_cast<ptrdiff_t>(height - 1 - i) * width;
            std::swap_ranges(a, a + width, z);
        }
    }
}

KEL_API void kset_imagebyte(block b, uint8_t value) noexcept {
    if (b != nullptr) *kel::block_image_byte(b) = value;
}

KEL_API uint8_t kget_imagebyte(block b) noexcept { return b == nullptr ? 0 : *kel::block_image_byte(b); }

KEL_API uint8_t kget_imagebit(block b) noexcept { return kget_imagebyte(b) & 1u; }

KEL_API void kupdate_imagebytes(block *table, int16_t first, int16_t last) noexcept {
    if (table == nullptr) return;
    // last is included; an int counter can pass 32767, where an int16_t one could not end the
    // loop.
    for (int i = first; i <= last; ++i) {
        block b = table[i];
        if (b == nullptr) continue;
        size_t n = kel::block_pixel_count(b);
        // Bit 0 tells whether some pixel is 0, and the other seven bits are kept: 0x05 becomes
        // 0x04 when no pixel is 0, as also for a block without pixels.
        bool has_zero = n != 0 && std::memchr(kel::block_pixels(b), 0, n) != nullptr;
        uint8_t *image = kel::block_image_byte(b);
        *image = static_cast<uint8_t>((*image & 0xFEu) | (has_zero ? 1u : 0u));
    }
}

KEL_API uint8_t kgetpixel(int16_t x, int16_t y) noexcept { return *kel::surface_at(x, y); }

KEL_API void kputpixel(int16_t x, int16_t y) noexcept {
    if (kel::in_clip(x, y)) *kel::surface_at(x, y) = current_color;
}

// Leaves out kputpixel's clip test, so the caller must keep the coordinates on the surface.
KEL_API void kfastputpixel(int16_t x, int16_t y) noexcept { *kel::surface_at(x, y) = current_color; }

}  // extern "C"
