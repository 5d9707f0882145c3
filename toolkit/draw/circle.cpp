// Circles and ellipses, hollow and filled.
//
// Circles walk one octant with the integer Bresenham circle walk, whose
// decision value is a signed 16-bit quantity; ellipses walk one quadrant
// with the two-region midpoint walk. Points and rows are computed at full
// int width, so a shape near the edge of the 16-bit range does not wrap
// around onto the far side of the surface.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/arith.h"
#include "core/surface.h"
#include "draw/span.h"
#include "kelos2.h"

namespace {

// The circle walk: visit(x, y) for each point of the octant from (0, r)
// towards 45 degrees, then last(y, y) once with the final y. Every point
// of the loop has x < y, with x rising by one a step and y never rising.
template <class Visit, class Last>
inline void walk_circle(int r, Visit &&visit, Last &&last) {
    int x = 0, y = r;
    int d = kel::wrap16(3 - 2 * r);
    while (x < y) {
        visit(x, y);
        if (d < 0) {
            d = kel::wrap16(d + 4 * x + 6);
        } else {
            d = kel::wrap16(d + 4 * (x - y) + 10);
            --y;
        }
        ++x;
    }
    if (y >= 0) last(y, y);
}

template <class Visit>
inline void walk_circle(int r, Visit &&visit) {
    walk_circle(r, visit, visit);
}

// The ellipse walk over one quadrant. row1(x, y) is called in region 1
// just before y is lowered, end1(x, y) once when region 1 ends, point1(x, y)
// after each step of region 1, and step2(x, y) after each step of region 2.
// The terms are those of a signed 32-bit walk; they are kept in 64 bits so
// that radii past the 32-bit range still end the walk instead of wrapping
// into a loop that never ends. Within that range the results are the same.
template <class Row1, class End1, class Point1, class Step2>
inline void walk_ellipse(int rx, int ry, Row1 &&row1, End1 &&end1, Point1 &&point1, Step2 &&step2) {
    const int64_t a2 = static_cast<int64_t>(rx) * rx;
    const int64_t b2 = static_cast<int64_t>(ry) * ry;
    int x = 0, y = ry;
    int64_t d = b2 - ry * a2 + a2 / 4;
    int64_t px = 0, py = 2 * a2 * ry;
    while (px < py) {
        if (d > 0) {
            row1(x, y);
            --y;
            py -= 2 * a2;
            d -= py;
        }
        ++x;
        px += 2 * b2;
        d += b2 + px;
        point1(x, y);
    }
    end1(x, y);
    d += (3 * (a2 - b2) / 2 - (px + py)) / 2;
    while (y > 0) {
        if (d < 0) {
            ++x;
            px += 2 * b2;
            d += b2 + px;
        }
        --y;
        py -= 2 * a2;
        d += a2 - py;
        step2(x, y);
    }
}

// The filled circle gathers the half-width of each row offset in a table
// of this many rows.
constexpr int kHalfWidthRows = 1024;

inline void put_clipped(int x, int y) {
    if (kel::in_clip(x, y)) *kel::surface_at(x, y) = current_color;
}

// The 2h-pixel span cx - h .. cx + h - 1 on row y, when the row is visible.
inline void circle_span(int cx, int h, int y) {
    if (h > 0 && y >= clip_top && y <= clip_bottom) kel::fill_span(cx - h, cx + h - 1, y);
}

}  // namespace

extern "C" {

KEL_API void kcircle(int16_t cx, int16_t cy, int16_t r) noexcept {
    const int left = clip_left, top = clip_top, right = clip_right, bottom = clip_bottom;
    uint8_t *const base = current_surface;
    const ptrdiff_t stride = surface_width;
    const uint8_t c = current_color;
    walk_circle(r, [&](int x, int y) {
        const int cols[8] = {cx + x, cx + x, cx - x, cx - x, cx + y, cx + y, cx - y, cx - y};
        const int rows[8] = {cy + y, cy - y, cy - y, cy + y, cy + x, cy - x, cy - x, cy + x};
        for (int i = 0; i < 8; ++i) {
            if (cols[i] >= left && cols[i] <= right && rows[i] >= top && rows[i] <= bottom)
                base[rows[i] * stride + cols[i]] = c;
        }
    });
}

KEL_API void kfill_circle(int16_t cx, int16_t cy, int16_t r) noexcept {
    if (r < 0) return;
    if (r >= kHalfWidthRows) {
        // Beyond the table: the walk's spans as it visits them, each row
        // filled as often as the walk reaches it (the same pixels).
        walk_circle(r, [&](int x, int y) {
            circle_span(cx, x, cy + y);
            circle_span(cx, x, cy - y);
            circle_span(cx, y, cy + x);
            circle_span(cx, y, cy - x);
        });
        return;
    }
    // Every span of a row is centred on cx, so a row's pixels are those of
    // the widest span the walk gives it: gather that half-width per row
    // offset, then fill each visible row once.
    int half[kHalfWidthRows];
    std::memset(half, 0, sizeof(int) * static_cast<size_t>(r + 1));
    // In the loop no offset is both a y and an x of the walk (x < y at
    // every point, x rising, y falling), x rises along a row and each x
    // comes once: the last write of a loop point is the widest. Only the
    // final point may meet an offset already set.
    walk_circle(
        r,
        [&](int x, int y) {
            half[y] = x;
            half[x] = y;
        },
        [&](int x, int y) { half[y] = std::max(half[y], x); });
    uint8_t *const base = current_surface;
    const ptrdiff_t stride = surface_width;
    const int left = clip_left, right = clip_right, top = clip_top, bottom = clip_bottom;
    const uint8_t color = current_color;
    // Rows cy - k and cy + k share their columns: cut them once, fill each
    // row that lies inside the clip rows.
    const int last = std::min<int>(r, std::max(cy - top, bottom - cy));
    for (int k = 0; k <= last; ++k) {
        const int h = half[k];
        if (h == 0) continue;
        const int x1 = std::max(cx - h, left), x2 = std::min(cx + h - 1, right);
        if (x2 < x1) continue;
        const int n = x2 - x1 + 1;
        if (cy - k >= top && cy - k <= bottom) kel::fill_bytes(base + (cy - k) * stride + x1, n, color);
        if (k > 0 && cy + k >= top && cy + k <= bottom) kel::fill_bytes(base + (cy + k) * stride + x1, n, color);
    }
}

KEL_API void kellipse(int16_t cx, int16_t cy, int16_t rx, int16_t ry) noexcept {
    put_clipped(cx, cy - ry);
    put_clipped(cx, cy + ry);
    put_clipped(cx - rx, cy);
    put_clipped(cx + rx, cy);
    auto quadrant = [&](int x, int y) {
        put_clipped(cx + x, cy + y);
        put_clipped(cx - x, cy + y);
        put_clipped(cx + x, cy - y);
        put_clipped(cx - x, cy - y);
    };
    walk_ellipse(rx, ry, [](int, int) {}, [](int, int) {}, quadrant, quadrant);
}

KEL_API void kfill_ellipse(int16_t cx, int16_t cy, int16_t rx, int16_t ry) noexcept {
    // Each row is kline's horizontal case from (cx + x, y) to (cx - x, y):
    // on a visible row, the columns between the ends cut to the clip
    // columns, one run; with the toolkit state read once per call.
    uint8_t *const base = current_surface;
    const ptrdiff_t stride = surface_width;
    const int left = clip_left, right = clip_right, top = clip_top, bottom = clip_bottom;
    const uint8_t color = current_color;
    auto row = [&](int x, int y) {
        if (y < top || y > bottom) return;
        const int x1 = std::max(std::min(cx - x, cx + x), left), x2 = std::min(std::max(cx - x, cx + x), right);
        if (x2 >= x1) kel::fill_bytes(base + y * stride + x1, x2 - x1 + 1, color);
    };
    auto rows = [&](int x, int y) {
        row(x, cy + y);
        row(x, cy - y);
    };
    walk_ellipse(rx, ry, rows, rows, [](int, int) {}, rows);
}

}  // extern "C"
