// The triangle renderer's common steps: the edge tables, the vertex sort,
// the rejection, the edge stepping in 16.16 with the added column, and the
// row loop. Each member supplies its channels and its span.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/arith.h"
#include "kelos2.h"

namespace kel {

// The eight edge tables, one entry per surface row, in one allocation.
struct EdgeTables {
    void *area;
    int16_t *long_x, *short_x;
    uint16_t *long_color, *short_color;  // 8.8 colour or shade
    int32_t *long_u, *long_v, *short_u, *short_v;  // 8.8 texture column and row
};
extern EdgeTables edges;

// What an edge carries besides x.
enum Channels : unsigned { x_only = 0, color = 1, texture = 2, texture_and_shade = 3 };

// One corner as the renderer reads it.
struct Corner {
    int32_t x, y, u, v;  // u and v in 8.8
    int32_t c;           // (color AND 255) x 256
};

inline Corner read_corner(const triangle_vertex &t) {
    return {t.x, t.y, mul32(t.u, 256), mul32(t.v, 256), (t.color & 255) * 256};
}

// Steps the edge a to b (a.y <= b.y) into the x table xs and, by the
// channels, the colour table cs and the texture tables us and vs. Texture
// steps add uv_bias to the difference before dividing.
template <unsigned C>
inline void step_edge(const Corner &a, const Corner &b, int16_t *xs, uint16_t *cs, int32_t *us, int32_t *vs,
                      int32_t uv_bias, int first_row, int last_row) {
    if (b.y < clip_top) return;
    const Divisor by_h = Divisor::of(b.y - a.y + 1);
    int32_t x = mul32(a.x, 65536);
    const int32_t x_step = by_h(mul32(b.x - a.x + 1, 65536));
    int32_t c = 0, c_step = 0, u = 0, u_step = 0, v = 0, v_step = 0;
    if (C & color) {
        c = a.c;
        c_step = by_h(b.c - a.c + 1);
    }
    if (C & texture) {
        u = a.u;
        u_step = by_h(add32(sub32(b.u, a.u), uv_bias));
        v = a.v;
        v_step = by_h(add32(sub32(b.v, a.v), uv_bias));
    }
    int y1 = a.y;
    // Rows above the first drawable row are stepped over by whole steps.
    if (y1 < first_row) {
        const int32_t d = first_row - y1;
        x = add32(x, mul32(d, x_step));
        if (C & color) c = add32(c, mul32(d, c_step));
        if (C & texture) {
            u = add32(u, mul32(d, u_step));
            v = add32(v, mul32(d, v_step));
        }
        y1 = first_row;
    }
    const int y2 = std::min<int>(b.y, last_row);
    for (int y = y1; y <= y2; ++y) {
        xs[y] = static_cast<int16_t>(x >> 16);
        x = add32(x, x_step);
        if (C & color) {
            cs[y] = static_cast<uint16_t>(c);
            c = add32(c, c_step);
        }
        if (C & texture) {
            us[y] = u;
            vs[y] = v;
            u = add32(u, u_step);
            v = add32(v, v_step);
        }
    }
}

// What a member's span sees of row y: the tables, the row's first pixel
// and the clip columns, all held in locals for the whole triangle.
struct SpanRow {
    const EdgeTables &tables;
    int y;
    uint8_t *pixels;  // column 0 of row y
    int left, right;  // clip_left, clip_right
};

// Runs a triangle: sort, reject, step the long edge and the two short ones
// (the middle row is written by both; the second write stays), then call
// span(row) for the rows from the top down to the bottom row, or to the row
// above it when the member never draws the bottom row. Rows outside the
// edge tables are neither stepped into nor drawn.
template <unsigned C, bool DrawsBottomRow, typename Span>
inline void run_triangle(const triangle_vertex *v, int32_t uv_bias, Span span) {
    const EdgeTables e = edges;
    if (e.area == nullptr || v == nullptr) return;
    Corner p = read_corner(v[0]), q = read_corner(v[1]), r = read_corner(v[2]);
    if (q.y < p.y) std::swap(p, q);
    if (r.y < p.y) std::swap(p, r);
    if (r.y < q.y) std::swap(q, r);
    if (r.y < clip_top || p.y > clip_bottom) return;
    const int first_row = std::max<int>(clip_top, 0);
    const int last_row = std::min<int>(clip_bottom, edge_rows - 1);
    step_edge<C>(p, r, e.long_x, e.long_color, e.long_u, e.long_v, uv_bias, first_row, last_row);
    step_edge<C>(p, q, e.short_x, e.short_color, e.short_u, e.short_v, uv_bias, first_row, last_row);
    step_edge<C>(q, r, e.short_x, e.short_color, e.short_u, e.short_v, uv_bias, first_row, last_row);
    const int top = std::max<int>(p.y, first_row);
    int bottom = std::min<int>(r.y, clip_bottom);
    if (!DrawsBottomRow) --bottom;
    bottom = std::min(bottom, last_row);
    const ptrdiff_t stride = surface_width;
    uint8_t *pixels = current_surface + top * stride;
    const int left = clip_left, right = clip_right;
    for (int y = top; y <= bottom; ++y, pixels += stride) span(SpanRow{e, y, pixels, left, right});
}

}  // namespace kel
