// The triangle renderer's common steps: the vertex sort, the rejection,
// the edge stepping in 16.16 with the added column, and the row loop. Each
// member supplies its channels and its span.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/arith.h"
#include "kelos2.h"

namespace kel {

// The edge tables reserved by kinit_triangle_renderer, 24 bytes per row.
// The renderer steps its edges in registers; the reservation keeps the
// renderer's contract that without it (memory short, or before the call)
// the triangle calls draw nothing.
struct EdgeTables {
    void *area;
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

// One edge a to b (a.y <= b.y) stepped row by row: x in 16.16 with the
// added column, and by the channels the colour or shade and the texture
// column and row in 8.8, whose steps add uv_bias to the difference before
// dividing. Row a.y + k has the start values plus k steps (modulo 2^32).
template <unsigned C>
struct EdgeWalk {
    int32_t x, x_step, c = 0, c_step = 0, u = 0, u_step = 0, v = 0, v_step = 0;

    // The edge at row, which is a.y or below it.
    EdgeWalk(const Corner &a, const Corner &b, int32_t uv_bias, int row) {
        const Divisor by_h = Divisor::of(b.y - a.y + 1);
        x = mul32(a.x, 65536);
        x_step = by_h(mul32(b.x - a.x + 1, 65536));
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
        if (row > a.y) {
            const int32_t d = row - a.y;
            x = add32(x, mul32(d, x_step));
            if (C & color) c = add32(c, mul32(d, c_step));
            if (C & texture) {
                u = add32(u, mul32(d, u_step));
                v = add32(v, mul32(d, v_step));
            }
        }
    }
    void next() {
        x = add32(x, x_step);
        if (C & color) c = add32(c, c_step);
        if (C & texture) {
            u = add32(u, u_step);
            v = add32(v, v_step);
        }
    }
    // The edge's column, cut to 16 bits, and its colour or shade, cut to
    // 16 bits unsigned.
    int column() const { return static_cast<int16_t>(x >> 16); }
    int32_t level() const { return static_cast<uint16_t>(c); }
};

// What a member's span sees of a row: its first pixel, the clip columns, and
// the long and the short edge at that row.
template <unsigned C>
struct SpanRow {
    uint8_t *pixels;  // column 0 of the row
    int left, right;  // clip_left, clip_right
    const EdgeWalk<C> &long_edge, &short_edge;
};

// Runs a triangle: sort, reject, then for the rows from the top down to the
// bottom row, or to the row above it when the member never draws the bottom
// row, between the long edge (top to bottom) and the short one (top to
// middle for the rows above the middle row, middle to bottom from the middle
// row on). Rows outside the edge tables' rows (0 to edge_rows - 1) and the
// clip window are not drawn. Every edge is stepped in registers, one step
// per row; nothing is stored per row.
//
// A member's row is two steps: plan(row) works out the span (its first
// pixel, length and start values) and draw(plan) writes it. The plan of the
// next row is made before the current row is drawn, so that it is ready when
// the drawing loop ends, whose length changes from row to row.
template <unsigned C, bool DrawsBottomRow, typename Plan, typename Draw>
inline void run_triangle(const triangle_vertex *v, int32_t uv_bias, Plan plan, Draw draw) {
    if (edges.area == nullptr || v == nullptr) return;
    Corner p = read_corner(v[0]), q = read_corner(v[1]), r = read_corner(v[2]);
    if (q.y < p.y) std::swap(p, q);
    if (r.y < p.y) std::swap(p, r);
    if (r.y < q.y) std::swap(q, r);
    if (r.y < clip_top || p.y > clip_bottom) return;
    const int first_row = std::max<int>(clip_top, 0);
    const int last_row = std::min<int>(clip_bottom, edge_rows - 1);
    const int top = std::max<int>(p.y, first_row);
    int bottom = std::min<int>(r.y, clip_bottom);
    if (!DrawsBottomRow) --bottom;
    bottom = std::min(bottom, last_row);
    if (top > bottom) return;
    const ptrdiff_t stride = surface_width;
    uint8_t *pixels = current_surface + top * stride;
    const int left = clip_left, right = clip_right;
    EdgeWalk<C> long_edge(p, r, uv_bias, top);
    EdgeWalk<C> short_edge = top < q.y ? EdgeWalk<C>(p, q, uv_bias, top) : EdgeWalk<C>(q, r, uv_bias, top);
    auto current = plan(SpanRow<C>{pixels, left, right, long_edge, short_edge});
    for (int y = top; y < bottom; ++y) {
        pixels += stride;
        long_edge.next();
        if (y + 1 == q.y)
            short_edge = EdgeWalk<C>(q, r, uv_bias, q.y);
        else
            short_edge.next();
        const auto next = plan(SpanRow<C>{pixels, left, right, long_edge, short_edge});
        draw(current);
        current = next;
    }
    draw(current);
}

}  // namespace kel
