// The one span fill: every horizontal run that a drawing call writes in
// current_color (khline, the straight cases of kline, kbar rows, the spans of
// the filled circle, the region fill) goes through here as one byte-fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/surface.h"
#include "kelos2.h"

namespace kel {

// Writes current_color into the n >= 1 bytes from p on. Runs of up to 16
// bytes, the common case of small shapes, are two overlapping stores
// instead of a call.
inline void fill_run(uint8_t *p, int n) {
    if (n <= 16) {
        const uint64_t c8 = current_color * 0x0101010101010101ull;
        if (n >= 8) {
            std::memcpy(p, &c8, 8);
            std::memcpy(p + n - 8, &c8, 8);
        } else if (n >= 4) {
            const uint32_t c4 = static_cast<uint32_t>(c8);
            std::memcpy(p, &c4, 4);
            std::memcpy(p + n - 4, &c4, 4);
        } else {
            p[0] = current_color;
            p[n >> 1] = current_color;
            p[n - 1] = current_color;
        }
        return;
    }
    std::memset(p, current_color, static_cast<size_t>(n));
}

// Fills columns x1..x2 (x1 <= x2) of row y, cut to clip_left..clip_right.
// The row itself is not tested: the caller passes a row of the surface.
inline void fill_span(int x1, int x2, int y) {
    if (x1 < clip_left) x1 = clip_left;
    if (x2 > clip_right) x2 = clip_right;
    if (x2 >= x1) fill_run(surface_at(x1, y), x2 - x1 + 1);
}

// Fills the rectangle x1..x2, y1..y2, already cut to the clip window and not
// empty, row by row.
inline void fill_rect(int x1, int y1, int x2, int y2) {
    uint8_t *row = surface_at(x1, y1);
    const int n = x2 - x1 + 1;
    for (int y = y1; y <= y2; ++y, row += surface_width) fill_run(row, n);
}

}  // namespace kel
