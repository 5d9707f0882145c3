// Lines: the clipped line, the horizontal span, the unclipped sloped line,
// the patterned line and the line tracer. All sloped lines use the one walk
// of line_walk.h.
#include "draw/line.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/surface.h"
#include "draw/line_walk.h"
#include "draw/span.h"
#include "kelos2.h"

namespace kel {

// A single point takes the row branch. If its row is outside the clip window it reaches the column
// branch, where the row cut leaves nothing to draw.
void straight_line(int x1, int y1, int x2, int y2) {
    if (y1 == y2 && y1 >= clip_top && y1 <= clip_bottom) {
        if (x1 > x2) std::swap(x1, x2);
        // fill_span cuts columns but never tests the row, so the condition above must do it.
        fill_span(x1, x2, y1);
    } else if (x1 == x2 && x1 >= clip_left && x1 <= clip_right) {
        if (y1 > y2) std::swap(y1, y2);
        if (y1 < clip_top) y1 = clip_top;
        if (y2 > clip_bottom) y2 = clip_bottom;
        // A column wholly outside crosses over here: rows 3..7 with clip_top 10 become 10..7.
        if (y1 > y2) return;
        uint8_t *p = surface_at(x1, y1);
        const uint8_t c = current_color;
        for (int y = y1; y <= y2; ++y, p += surface_width) *p = c;
    }
}

}  // namespace kel

extern "C" {

KEL_API void kline(int16_t x1, int16_t y1, int16_t x2, int16_t y2) noexcept {
    if (x1 == x2 || y1 == y2) {
        kel::straight_line(x1, y1, x2, y2);
        return;
    }
    uint8_t *const base = current_surface;
    const uint8_t c = current_color;
    kel::walk_line_clipped(x1, y1, x2, y2, kel::TieMajor::y, surface_width, clip_left, clip_top, clip_right,
                           clip_bottom, [base, c](int, int, ptrdiff_t offset) { base[offset] = c; });
}

KEL_API void khline(int16_t x1, int16_t x2, int16_t y) noexcept {
    // fill_span draws nothing when its ends are reversed.
    if (x1 > x2) std::swap(x1, x2);
    kel::fill_span(x1, x2, y);
}

KEL_API void kfline(int16_t x1, int16_t y1, int16_t x2, int16_t y2) noexcept {
    // Lines that fail this test are walked whole without clipping, so their pixels must lie on the
    // surface.
    if ((y1 == y2 && y1 >= clip_top && y1 <= clip_bottom) || (x1 == x2 && x1 >= clip_left && x1 <= clip_right)) {
        kel::straight_line(x1, y1, x2, y2);
        return;
    }
    uint8_t *const base = current_surface;
    const uint8_t c = current_color;
    kel::walk_line(x1, y1, x2, y2, kel::TieMajor::x, surface_width, [base, c](int, int, ptrdiff_t offset) {
        base[offset] = c;
        return true;
    });
}

KEL_API void kstyleline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t style) noexcept {
    uint8_t *const base = current_surface;
    const uint8_t c = current_color;
    unsigned bit = 0;
    // Pixel k takes bit k mod 16 of style, lowest first, and skipped pixels advance the bit too:
    // 0x000F draws pixels 0..3, then 16..19.
    kel::walk_line(x1, y1, x2, y2, kel::TieMajor::x, surface_width, [&](int, int, ptrdiff_t offset) {
        if ((style >> bit) & 1u) base[offset] = c;
        bit = (bit + 1) & 15u;
        return true;
    });
}

// Records the line's row per column in table, indexed by surface x; clipped columns keep their old
// entries. On steep lines the last pixel visited in a column wins, so direction matters: (0,0) to
// (2,6) stores 2, 5, 6, the reverse 0, 1, 4.
KEL_API void ksline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t *table) noexcept {
    kel::walk_line_clipped(x1, y1, x2, y2, kel::TieMajor::x, surface_width, clip_left, clip_top, clip_right,
                           clip_bottom,
                           [table](int x, int y, ptrdiff_t) { table[x] = static_cast<int16_t>(y); });
}

}  // extern "C"
