// Putting blocks onto the current surface and copying rectangles.
#include <algorithm>
#include <cstdlib>

#include "core/block_record.h"
#include "core/clip.h"
#include "core/rows.h"
#include "core/surface.h"
#include "kelos2.h"

namespace kel {

// Copies pixel rectangles to a destination, cut to the clip window. Both entry points pass their
// destination rectangle to clip_to_window, which also reports how many source columns and rows the
// cut took off the left and top. The source pointer moves on by those amounts before the row copy,
// and a rectangle with nothing visible ends the call before a pixel is touched.
bool clip_to_window(int x, int y, int width, int height, ClippedRect *out) {
    int skip_x = 0, skip_y = 0;
    // The window edges are inclusive: with clip_right 319, x 315 and width 10, the width becomes 5
    // and covers 315 to 319.
    if (x + width > clip_right) width = clip_right + 1 - x;
    if (x < clip_left) {
        skip_x = clip_left - x;
        width -= skip_x;
        x = clip_left;
    }
    if (y + height > clip_bottom) height = clip_bottom + 1 - y;
    if (y < clip_top) {
        skip_y = clip_top - y;
        height -= skip_y;
        y = clip_top;
    }
    if (width <= 0 || height <= 0) return false;
    *out = ClippedRect{x, y, width, height, skip_x, skip_y};
    return true;
}

}  // namespace kel

extern "C" {

KEL_API void kputblock(int16_t x, int16_t y, block b, int32_t mode) noexcept {
    if (b == nullptr) return;
    int width = kel::block_width(b);
    kel::ClippedRect r;
    if (!kel::clip_to_window(x, y, width, kel::block_height(b), &r)) return;
    // Rows step by the block's full width, not the clipped one: width 10, skip_y 2 and skip_x 3
    // start 23 pixels in.
    const uint8_t *src = kel::block_pixels(b) + static_cast<ptrdiff_t>(r.skip_y) * width + r.skip_x;
    uint8_t *dst = kel::surface_at(r.x, r.y);
    auto w = static_cast<size_t>(r.width), h = static_cast<size_t>(r.height);
    // Only the low 16 bits of mode count, so 0x10000 also copies opaquely.
    if ((mode & 0xFFFF) == 0)
        kel::copy_rect_opaque(dst, surface_width, src, width, w, h);
    else
        kel::copy_rect_transparent(dst, surface_width, src, width, w, h);
}

KEL_API void kcopyscreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2, block source, int16_t x, int16_t y,
                         block destination) noexcept {
    // A null block stands for the screen, not for the current surface that kputblock draws on.
    const uint8_t *src_base = source ? kel::block_pixels(source) : screen_base;
    int src_stride = source ? kel::block_width(source) : screen_width;
    uint8_t *dst_base = destination ? kel::block_pixels(destination) : screen_base;
    int dst_stride = destination ? kel::block_width(destination) : screen_width;
    // Reversed corners name the same rectangle: it starts at the smaller ones.
    int left = std::min<int>(x1, x2), top = std::min<int>(y1, y2);
    int width = std::abs(x1 - x2) + 1, height = std::abs(y1 - y2) + 1;
    kel::ClippedRect r;
    if (!kel::clip_to_window(x, y, width, height, &r)) return;
    const uint8_t *src = src_base + static_cast<ptrdiff_t>(top + r.skip_y) * src_stride + left + r.skip_x;
    uint8_t *dst = dst_base + static_cast<ptrdiff_t>(r.y) * dst_stride + r.x;
    kel::copy_rect_opaque(dst, dst_stride, src, src_stride, static_cast<size_t>(r.width),
                          static_cast<size_t>(r.height));
}

}  // extern "C"
