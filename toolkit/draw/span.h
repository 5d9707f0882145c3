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

// Writes current_color into the n >= 1 bytes from p on.
inline void fill_run(uint8_t *p, int n) { std::memset(p, current_color, static_cast<size_t>(n)); }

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
