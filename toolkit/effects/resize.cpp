// Scaled pictures: a block resized to a rectangle, plain, transparent or
// through a shade table, and single stretched columns (kwarp's columns).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/arith.h"
#include "core/block_record.h"
#include "core/surface.h"
#include "effects/scale.h"
#include "effects/scale_rows.h"
#include "effects/shade_rows.h"
#include "kelos2.h"

namespace kel {

bool place_scaled(int x1, int y1, int x2, int y2, int bw, int bh, ScaledPicture *out) {
    if (bw <= 0 || bh <= 0) return false;
    const int w = std::abs(x2 - x1) + 1, h = std::abs(y2 - y1) + 1;
    // The picture's own last column and row decide, whatever the corners' order.
    const int last_x = x1 + w - 1, last_y = y1 + h - 1;
    if (last_x <= clip_left || last_y <= clip_top) return false;
    const int skip_x = std::max(0, clip_left - x1), skip_y = std::max(0, clip_top - y1);
    const int cols = w - skip_x - std::max(0, last_x - clip_right);
    const int rows = h - skip_y - std::max(0, last_y - clip_bottom);
    if (cols <= 0 || rows <= 0) return false;
    *out = ScaledPicture{x1 + skip_x, y1 + skip_y, cols, rows, skip_x, skip_y,
                         div32(bw * 65536, w), div32(bh * 65536, h)};
    return true;
}

namespace {

// Scales one row of the picture (n columns from col0) into out.
inline void scale_row(uint8_t *out, const uint8_t *src, int n, bool planned, const ColumnPlan &plan, Step16 col0,
                      Step16 xs) {
    if (planned)
        shuffle_row_opaque(plan, out, 0, 1, src);
    else
        scale_row_opaque(out, src, n, col0, xs);
}

// kresize_shade's rows: each source row scaled once into a row buffer, then
// sent through the table by the mode's own loop. In mode 0 the result
// depends on the source alone, so a repeated row is copied from the row
// above.
void shade_picture(const ScaledPicture &p, const uint8_t *b, ShadeMode mode, const uint8_t *table) {
    const int bw = block_width(b);
    const uint8_t *pixels = block_pixels(b);
    const Step16 xs = split_step(p.xstep), ys = split_step(p.ystep);
    const bool shuffle = have_shuffle_kernels();
    const ptrdiff_t stride = surface_width;
    ColumnPlan plan;
    uint8_t scaled[ColumnPlan::max_columns];
    for (int s0 = 0; s0 < p.cols; s0 += ColumnPlan::max_columns) {
        const int n = std::min(ColumnPlan::max_columns, p.cols - s0);
        const Step16 col0 = step_position(p.skip_x + s0, p.xstep);
        const bool planned = shuffle && plan_columns(&plan, n, col0, xs, bw);
        Step16 row = step_position(p.skip_y, p.ystep);
        uint8_t *dst = surface_at(p.x + s0, p.y);
        int32_t prev = -1;
        for (int i = 0; i < p.rows; ++i, dst += stride) {
            if (row.whole == prev && mode == ShadeMode::all) {
                std::memcpy(dst, dst - stride, static_cast<size_t>(n));
            } else {
                if (row.whole != prev)
                    scale_row(scaled, pixels + static_cast<ptrdiff_t>(row.whole) * bw, n, planned, plan, col0, xs);
                shade_rect(mode, dst, stride, scaled, 0, static_cast<size_t>(n), 1, table);
            }
            prev = row.whole;
            advance(row.whole, row.frac, ys);
        }
    }
}

// kresize's rows: the shuffle kernels where a column plan fits, each source
// row shuffled once for all the rows that repeat it; otherwise the stepping
// kernels, an opaque row that repeats the row above copied from there.
void resize_picture(const ScaledPicture &p, const uint8_t *b, bool transparent) {
    const int bw = block_width(b);
    const uint8_t *pixels = block_pixels(b);
    const Step16 xs = split_step(p.xstep), ys = split_step(p.ystep);
    const bool shuffle = have_shuffle_kernels();
    ColumnPlan plan;
    for (int s0 = 0; s0 < p.cols; s0 += ColumnPlan::max_columns) {
        const int n = std::min(ColumnPlan::max_columns, p.cols - s0);
        const Step16 col0 = step_position(p.skip_x + s0, p.xstep);
        const bool planned = shuffle && plan_columns(&plan, n, col0, xs, bw);
        Step16 row = step_position(p.skip_y, p.ystep);
        uint8_t *dst = surface_at(p.x + s0, p.y);
        if (planned) {
            // Each source row once, stored to all the rows that repeat it.
            for (int i = 0; i < p.rows;) {
                const int32_t source_row = row.whole;
                int copies = 0;
                do {
                    ++copies;
                    advance(row.whole, row.frac, ys);
                } while (i + copies < p.rows && row.whole == source_row);
                const uint8_t *src = pixels + static_cast<ptrdiff_t>(source_row) * bw;
                if (transparent)
                    shuffle_row_transparent(plan, dst, surface_width, copies, src);
                else
                    shuffle_row_opaque(plan, dst, surface_width, copies, src);
                i += copies;
                dst += static_cast<ptrdiff_t>(copies) * surface_width;
            }
            continue;
        }
        int32_t prev = -1;
        for (int i = 0; i < p.rows; ++i, dst += surface_width) {
            const uint8_t *src = pixels + static_cast<ptrdiff_t>(row.whole) * bw;
            if (transparent) {
                scale_row_transparent(dst, src, n, col0, xs);
            } else if (row.whole == prev) {
                std::memcpy(dst, dst - surface_width, static_cast<size_t>(n));
            } else {
                scale_row_opaque(dst, src, n, col0, xs);
            }
            prev = row.whole;
            advance(row.whole, row.frac, ys);
        }
    }
}

// One column of the block stretched into column x between rows y1 and y2,
// upside down when y2 < y1. A column outside the block draws nothing.
void resize_column(int x, int y1, int y2, const uint8_t *b, int column, bool transparent) {
    const int bw = block_width(b), bh = block_height(b);
    if (bw <= 0 || bh <= 0 || column < 0 || column >= bw) return;
    int first = 0, h = bh;
    if (y2 < y1) {
        first = bh - 1;
        h = -bh;
        std::swap(y1, y2);
    }
    if (x < clip_left || x > clip_right || y2 < clip_top || y1 > clip_bottom) return;
    const int n = y2 - y1 + 1;
    const int32_t step = div32(h * 65536, n);
    const int r0 = std::max(0, clip_top - y1);
    const int r1 = std::min(n - 1, clip_bottom - y1);
    // Upside down and stretched, the last rows would map to the row above
    // the column's top: they show the top row instead.
    int last_mapped = r1;
    if (step < 0) last_mapped = static_cast<int>(std::min<int64_t>(r1, int64_t{first} * 65536 / -int64_t{step}));

    const uint8_t *src = block_pixels(b) + column;
    const Step16 s = split_step(step);
    const Step16 pos = step_position(r0, step);
    const ptrdiff_t whole_bytes = static_cast<ptrdiff_t>(s.whole) * bw;
    ptrdiff_t at = static_cast<ptrdiff_t>(first + pos.whole) * bw;
    uint32_t frac = pos.frac;
    uint8_t *dst = surface_at(x, y1 + r0);
    const ptrdiff_t stride = surface_width;
    int r = r0;
    if (transparent) {
        for (; r <= last_mapped; ++r, dst += stride) {
            const uint8_t v = src[at];
            if (v != 0) *dst = v;
            frac += s.frac;
            at += whole_bytes + (bw & -static_cast<int>(frac >> 16));
            frac &= 0xFFFFu;
        }
    } else {
        for (; r <= last_mapped; ++r, dst += stride) {
            *dst = src[at];
            frac += s.frac;
            at += whole_bytes + (bw & -static_cast<int>(frac >> 16));
            frac &= 0xFFFFu;
        }
    }
    const uint8_t top = src[0];
    if (r > r1 || (transparent && top == 0)) return;
    for (; r <= r1; ++r, dst += stride) *dst = top;
}

}  // namespace

}  // namespace kel

extern "C" {

KEL_API void kresize(int16_t x1, int16_t y1, int16_t x2, int16_t y2, block b, int16_t transparent) noexcept {
    kel::ScaledPicture p;
    if (!kel::place_scaled(x1, y1, x2, y2, kel::block_width(b), kel::block_height(b), &p)) return;
    kel::resize_picture(p, b, transparent != 0);
}

KEL_API void kresize_shade(int16_t x1, int16_t y1, int16_t x2, int16_t y2, block b, uint8_t *table, int16_t mode) noexcept {
    if (mode < 0 || mode > 4) return;
    kel::ScaledPicture p;
    if (!kel::place_scaled(x1, y1, x2, y2, kel::block_width(b), kel::block_height(b), &p)) return;
    kel::shade_picture(p, b, static_cast<kel::ShadeMode>(mode), table);
}

KEL_API void kresize_column(int16_t x, int16_t y1, int16_t y2, block b, int16_t column, int16_t transparent) noexcept {
    kel::resize_column(x, y1, y2, b, column, transparent != 0);
}

KEL_API void kwarp(int16_t x1, int16_t x2, int16_t *tops, int16_t *bottoms, block b, int16_t transparent) noexcept {
    if (x2 < x1) return;
    const int bw = kel::block_width(b);
    const kel::Step16 s = kel::split_step(kel::div32(bw * 65536, x2 - x1 + 1));
    int32_t column = 0;
    uint32_t frac = 0;
    for (int x = x1; x <= x2; ++x) {
        kel::resize_column(x, tops[x], bottoms[x], b, column, transparent != 0);
        kel::advance(column, frac, s);
    }
}

}  // extern "C"
