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

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/arith.h"

namespace kel {

// Which axis is major when |dx| == |dy|. Both choices give the same pixels;
// kline walks 45-degree lines along y, the other lines along x.
enum class TieMajor { x, y };

// The walk's state at one pixel of the line.
class LineWalk {
public:
    LineWalk(int16_t x1, int16_t y1, int16_t x2, int16_t y2, TieMajor tie, ptrdiff_t stride) {
        const int dx = sub16(x2, x1);
        const int dy = sub16(y2, y1);
        const int ax = dx < 0 ? -dx : dx;
        const int ay = dy < 0 ? -dy : dy;
        x_major_ = tie == TieMajor::x ? ax >= ay : ax > ay;
        n_ = x_major_ ? ax : ay;
        m_ = x_major_ ? ay : ax;
        sx_ = dx < 0 ? -1 : 1;
        sy_ = dy < 0 ? -1 : 1;
        row_step_ = sy_ < 0 ? -stride : stride;
        x_ = x1;
        y_ = y1;
        offset_ = static_cast<ptrdiff_t>(y1) * stride + x1;
    }

    // Number of pixels of the line.
    int length() const { return n_ + 1; }

    // Visits count pixels from the current one on, in walking order:
    // visit(x, y, offset) gets the pixel and its byte offset y * stride + x
    // from the surface origin, kept up to date by additions only. visit
    // returns false to end the walk early (a caller may do so only when no
    // later pixel can change its result).
    template <class Visit>
    void run(int count, Visit &&visit) {
        int x = x_, y = y_, acc = acc_;
        ptrdiff_t offset = offset_;
        const int n = n_, m = m_, sx = sx_, sy = sy_;
        const ptrdiff_t row_step = row_step_;
        if (x_major_) {
            for (int k = 0; k < count; ++k) {
                if (!visit(x, y, offset)) return;
                acc = wrap16(acc + m);
                x += sx;
                offset += sx;
                if (acc >= n) {
                    acc -= n;
                    y += sy;
                    offset += row_step;
                }
            }
        } else {
            for (int k = 0; k < count; ++k) {
                if (!visit(x, y, offset)) return;
                acc = wrap16(acc + m);
                y += sy;
                offset += row_step;
                if (acc >= n) {
                    acc -= n;
                    x += sx;
                    offset += sx;
                }
            }
        }
    }

    // Lines whose accumulator never wraps: pixel k is then exactly k steps
    // along the major axis and floor(k * m / n) along the minor one.
    bool exact() const { return n_ <= 16384; }

    // The pixels k (first..last) of an exact line that lie inside the
    // window: one run, since both coordinates move monotonically. False
    // when none does.
    bool visible_run(int left, int top, int right, int bottom, int *first, int *last) const {
        const int major0 = x_major_ ? x_ : y_, minor0 = x_major_ ? y_ : x_;
        const int smajor = x_major_ ? sx_ : sy_, sminor = x_major_ ? sy_ : sx_;
        const int major_lo = x_major_ ? left : top, major_hi = x_major_ ? right : bottom;
        const int minor_lo = x_major_ ? top : left, minor_hi = x_major_ ? bottom : right;
        // Along the major axis the coordinate is major0 + smajor * k.
        int64_t lo = smajor > 0 ? major_lo - major0 : major0 - major_hi;
        int64_t hi = smajor > 0 ? major_hi - major0 : major0 - major_lo;
        // Along the minor axis it is minor0 + sminor * floor(k * m / n),
        // so floor(k * m / n) must lie in a..b.
        const int64_t a = sminor > 0 ? minor_lo - minor0 : minor0 - minor_hi;
        const int64_t b = sminor > 0 ? minor_hi - minor0 : minor0 - minor_lo;
        if (b < 0 || a > b) return false;
        if (m_ == 0) {
            if (a > 0) return false;
        } else {
            if (a > 0) lo = std::max<int64_t>(lo, (a * n_ + m_ - 1) / m_);
            hi = std::min<int64_t>(hi, ((b + 1) * n_ - 1) / m_);
        }
        lo = std::max<int64_t>(lo, 0);
        hi = std::min<int64_t>(hi, n_);
        if (lo > hi) return false;
        *first = static_cast<int>(lo);
        *last = static_cast<int>(hi);
        return true;
    }

    // Moves an exact walk from its first pixel to pixel k.
    void skip_to(int k) {
        const int64_t minor_steps = static_cast<int64_t>(k) * m_ / n_;
        acc_ = static_cast<int>(static_cast<int64_t>(k) * m_ % n_);
        const int dmajor = k, dminor = static_cast<int>(minor_steps);
        const int dx = x_major_ ? dmajor : dminor, dy = x_major_ ? dminor : dmajor;
        x_ += sx_ * dx;
        y_ += sy_ * dy;
        offset_ += sx_ * dx + (row_step_ * dy);
    }

private:
    int x_, y_;
    ptrdiff_t offset_;
    int acc_ = 0;
    int n_, m_;  // major and minor difference
    int sx_, sy_;
    ptrdiff_t row_step_;
    bool x_major_;
};

// Visits every pixel of the line from (x1, y1) to (x2, y2) in walking order;
// see LineWalk::run for visit.
template <class Visit>
inline void walk_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, TieMajor tie, ptrdiff_t stride,
                      Visit &&visit) {
    LineWalk walk(x1, y1, x2, y2, tie, stride);
    walk.run(walk.length(), visit);
}

// Walks the line and hands each pixel inside the clip window to
// plot(x, y, offset). Clipping never shortens the walk: the pixels are those
// of the whole line, less the ones outside. They form one run of the walk,
// which is computed up front; lines too long for that are tested pixel by
// pixel until the walk leaves the window.
template <class Plot>
inline void walk_line_clipped(int16_t x1, int16_t y1, int16_t x2, int16_t y2, TieMajor tie, ptrdiff_t stride,
                              int left, int top, int right, int bottom, Plot &&plot) {
    LineWalk walk(x1, y1, x2, y2, tie, stride);
    if (walk.exact()) {
        int first, last;
        if (!walk.visible_run(left, top, right, bottom, &first, &last)) return;
        if (first > 0) walk.skip_to(first);
        walk.run(last - first + 1, [&](int x, int y, ptrdiff_t offset) {
            plot(x, y, offset);
            return true;
        });
        return;
    }
    bool entered = false;
    walk.run(walk.length(), [&](int x, int y, ptrdiff_t offset) {
        if (x >= left && x <= right && y >= top && y <= bottom) {
            plot(x, y, offset);
            entered = true;
            return true;
        }
        return !entered;
    });
}

}  // namespace kel
