// Transitions that reveal a new picture, held in a block laid out like the
// surface, a little at a time: one line per kwipe call, one pixel of every
// 16 x 16 cell per kdissolve step.
#include <algorithm>

#include "core/block_record.h"
#include "core/platform.h"
#include "core/surface.h"
#include "draw/line_walk.h"
#include "kelos2.h"

extern "C" {

KEL_API void kwipe(int16_t x1, int16_t y1, int16_t x2, int16_t y2, block b) noexcept {
    const uint8_t *pixels = kel::block_pixels(b);
    const ptrdiff_t bw = kel::block_width(b);
    uint8_t *surface = current_surface;
    // Lines as wide as high walk along x; either axis gives the same points.
    kel::walk_line_clipped(x1, y1, x2, y2, kel::TieMajor::x, surface_width, clip_left, clip_top, clip_right,
                           clip_bottom, [&](int x, int y, ptrdiff_t offset) { surface[offset] = pixels[y * bw + x]; });
}

KEL_API void kdissolve(block b, int16_t *pattern, int16_t delay) noexcept {
    const int steps = pattern[0];
    const uint8_t *pixels = kel::block_pixels(b);
    for (int step = 0; step < steps; ++step) {
        const int ox = pattern[1 + 2 * step], oy = pattern[2 + 2 * step];
        kel::sleep_ms(static_cast<uint32_t>(std::max<int>(delay, 0)));
        // The cells whose pixel (x + ox, y + oy) lies inside the clip window:
        // x and y are multiples of 16 below the surface's width and height.
        const int w = surface_width, h = surface_height;
        const int x_from = std::max(0, clip_left - ox), x_to = std::min(w - 1, clip_right - ox);
        const int y_from = std::max(0, clip_top - oy), y_to = std::min(h - 1, clip_bottom - oy);
        const int x0 = (x_from + 15) / 16 * 16, y0 = (y_from + 15) / 16 * 16;
        uint8_t *surface = current_surface;
        for (int y = y0; y <= y_to; y += 16) {
            const int row = (y + oy) * w;
            for (int x = x0; x <= x_to; x += 16) {
                const uint16_t offset = static_cast<uint16_t>(row + x + ox);
                surface[offset] = pixels[offset];
            }
        }
    }
}

}  // extern "C"
