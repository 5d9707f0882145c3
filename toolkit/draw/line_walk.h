// The one integer line walk of the toolkit.
//
// Every sloped line (kline, kfline, kstyleline, ksline, and the callers that
// build on them) visits its pixels through walk_line, so they all agree on
// which pixels a line covers. It is an inline template over the pixel action
// so that each caller compiles to its own tight loop.
//
// The walk: dx = x2 - x1 and dy = y2 - y1 as signed 16-bit values; the major
// axis is the one of the longer difference n, the other difference is m. It
// starts at (x1, y1) with an error accumulator of 0 and visits n + 1 pixels;
// after each pixel it adds m to the accumulator, steps the major coordinate,
// and, when the accumulator has reached n, subtracts n and steps the minor
// coordinate. Pixel k therefore lies k steps along the major axis and
// floor(k * m / n) steps along the minor one: no half-step bias, and the last
// pixel is (x2, y2).
//
// The accumulator is a signed 16-bit quantity, as in the toolkit's 16-bit
// arithmetic; it only wraps for lines whose major difference exceeds 16384,
// which the walk does not support (they stay bounded and memory-safe, since
// the pixel count is fixed up front).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/arith.h"

namespace kel {

// Which axis is major when |dx| == |dy|. Both choices give the same pixels;
// kline walks 45-degree lines along y, the other lines along x.
enum class TieMajor { x, y };

// Visits every pixel of the line from (x1, y1) to (x2, y2) in walking order.
// visit(x, y, offset) gets the pixel and its byte offset y * stride + x from
// the surface origin, kept up to date by additions only. visit returns false
// to end the walk early (a caller may do so only when no later pixel can
// change its result).
template <class Visit>
inline void walk_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, TieMajor tie, ptrdiff_t stride,
                      Visit &&visit) {
    const int dx = sub16(x2, x1);
    const int dy = sub16(y2, y1);
    const int sx = dx < 0 ? -1 : 1;
    const int sy = dy < 0 ? -1 : 1;
    const int ax = dx < 0 ? -dx : dx;
    const int ay = dy < 0 ? -dy : dy;
    const ptrdiff_t row_step = sy < 0 ? -stride : stride;
    const bool x_major = tie == TieMajor::x ? ax >= ay : ax > ay;

    int x = x1, y = y1;
    ptrdiff_t offset = static_cast<ptrdiff_t>(y) * stride + x;
    int acc = 0;
    if (x_major) {
        for (int k = 0; k <= ax; ++k) {
            if (!visit(x, y, offset)) return;
            acc = wrap16(acc + ay);
            x += sx;
            offset += sx;
            if (acc >= ax) {
                acc -= ax;
                y += sy;
                offset += row_step;
            }
        }
    } else {
        for (int k = 0; k <= ay; ++k) {
            if (!visit(x, y, offset)) return;
            acc = wrap16(acc + ax);
            y += sy;
            offset += row_step;
            if (acc >= ay) {
                acc -= ay;
                x += sx;
                offset += sx;
            }
        }
    }
}

// Walks the line and hands each pixel inside the clip window to
// plot(x, y, offset). Clipping never shortens the walk: the pixels are those
// of the whole line, less the ones outside. Both coordinates move
// monotonically, so the visible pixels are one run of the walk; the walk ends
// as soon as it leaves the window after having been inside it.
template <class Plot>
inline void walk_line_clipped(int16_t x1, int16_t y1, int16_t x2, int16_t y2, TieMajor tie, ptrdiff_t stride,
                              int left, int top, int right, int bottom, Plot &&plot) {
    bool entered = false;
    walk_line(x1, y1, x2, y2, tie, stride, [&](int x, int y, ptrdiff_t offset) {
        if (x >= left && x <= right && y >= top && y <= bottom) {
            plot(x, y, offset);
            entered = true;
            return true;
        }
        return !entered;
    });
}

}  // namespace kel
