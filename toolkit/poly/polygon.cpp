// Filled and hollow polygons drawn from a per-row table of edge crossings.
//
// Every edge is stepped down its rows in 8.8 fixed point; a row keeps the
// first crossing found in vertex order and the last one. The rows filled run
// from the row below the topmost vertex to the bottommost vertex's row and
// are limited to the rows of the current surface (not the clip window) and
// to the rows of the table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "core/arith.h"
#include "core/block_record.h"
#include "core/surface.h"
#include "draw/span.h"
#include "kelos2.h"
#include "poly/ramp.h"
#include "poly/work_memory.h"

extern "C" {
int16_t poly_rows = 0;
}

namespace {

constexpr int16_t empty_marker = -16000;

// The polygon row table: one entry per surface row in each array, all in
// one allocation so that the table exists whole or not at all.
struct RowTable {
    int16_t *area = nullptr;
    int16_t *first = nullptr, *second = nullptr;      // columns
    int16_t *first_u = nullptr, *first_v = nullptr;  // values at the first crossing
    int16_t *second_u = nullptr, *second_v = nullptr;
    int rows = 0;
};
RowTable table;

void release_table() {
    kel::poly_release(table.area);
    table = RowTable{};
}

// A vertex with the offset added, each sum a signed 16-bit value.
struct Vertex {
    int x, y, u, v;
};
inline Vertex offset_vertex(const poly_point &p, int16_t dx, int16_t dy) {
    return {kel::add16(p.x, dx), kel::add16(p.y, dy), p.u, p.v};
}

// Rows the polygon may fill: from the row below its top vertex to its bottom
// vertex's row, cut to the surface and the table. False when none remain.
bool row_range(const poly_point *points, int count, int16_t dx, int16_t dy, int *first, int *last) {
    int top = offset_vertex(points[0], dx, dy).y, bottom = top;
    for (int i = 1; i < count; ++i) {
        const int y = offset_vertex(points[i], dx, dy).y;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    *first = std::max(top + 1, 0);
    *last = std::min({bottom, static_cast<int>(surface_height) - 1, table.rows - 1});
    return *first <= *last;
}

// One interpolated quantity of an edge: accumulator and step, 8.8.
struct Channel {
    int32_t value, step;
    void start(int top_value, int bottom_value, const kel::Divisor &by_height, int32_t bias) {
        value = kel::add32(kel::mul32(top_value, 256), bias);
        step = by_height(kel::mul32(bottom_value - top_value, 256));
    }
    void advance(int32_t rows) { value = kel::add32(value, kel::mul32(rows, step)); }
    int16_t whole() const { return kel::wrap16(value >> 8); }
    void next() { value = kel::add32(value, step); }
};

// Runs the edge scan over every edge, the closing edge last, recording
// columns and, for Values = 1 or 2, the u (and v) interpolated with them.
template <int Values>
void scan_edges(const poly_point *points, int count, int16_t dx, int16_t dy, int first_row, int last_row) {
    for (int i = 0; i < count; ++i) {
        Vertex a = offset_vertex(points[i], dx, dy);
        Vertex b = offset_vertex(points[i + 1 < count ? i + 1 : 0], dx, dy);
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        const kel::Divisor height = kel::Divisor::of(b.y - a.y);
        Channel x{}, u{}, v{};
        x.start(a.x, b.x, height, 1);
        if (Values >= 1) u.start(a.u, b.u, height, 0);
        if (Values >= 2) v.start(a.v, b.v, height, 0);
        // Rows above the first row of the range are stepped over whole.
        const int from = std::max(a.y + 1, first_row), to = std::min(b.y, last_row);
        if (from > to) continue;
        const int32_t skip = from - (a.y + 1);
        x.advance(skip);
        if (Values >= 1) u.advance(skip);
        if (Values >= 2) v.advance(skip);
        for (int y = from; y <= to; ++y) {
            if (table.first[y] == empty_marker) {
                table.first[y] = x.whole();
                if (Values >= 1) table.first_u[y] = u.whole();
                if (Values >= 2) table.first_v[y] = v.whole();
            } else {
                table.second[y] = x.whole();
                if (Values >= 1) table.second_u[y] = u.whole();
                if (Values >= 2) table.second_v[y] = v.whole();
            }
            x.next();
            if (Values >= 1) u.next();
            if (Values >= 2) v.next();
        }
    }
}

// Resets the rows of the range, scans the edges and calls row(y) for every
// row of the range with a crossing, its second column filled in from the
// first where it has only one.
template <int Values, typename Row>
void draw_polygon(const poly_point *points, int16_t count, int16_t dx, int16_t dy, Row row) {
    if (table.area == nullptr || points == nullptr || count < 1) return;
    int first_row, last_row;
    if (!row_range(points, count, dx, dy, &first_row, &last_row)) return;
    const size_t n = static_cast<size_t>(last_row - first_row + 1);
    std::fill_n(table.first + first_row, n, empty_marker);
    std::fill_n(table.second + first_row, n, empty_marker);
    scan_edges<Values>(points, count, dx, dy, first_row, last_row);
    for (int y = first_row; y <= last_row; ++y) {
        if (table.first[y] == empty_marker) continue;
        if (table.second[y] == empty_marker) table.second[y] = table.first[y];
        row(y);
    }
}

// The Gouraud span of row y from (xa, ca) to (xb, cb).
void gouraud_span(int xa, int ca, int xb, int cb, int y) {
    if (xa > xb) {
        std::swap(xa, xb);
        std::swap(ca, cb);
    }
    const int32_t n = xb - xa + 1;
    int32_t g = kel::mul32(ca, 256);
    const int32_t step = kel::div32(kel::mul32(cb - ca + 1, 256), n);
    if (xa < clip_left) {
        g = kel::add32(g, kel::mul32(clip_left - xa, step));
        xa = clip_left;
    }
    if (xb > clip_right) xb = clip_right;
    if (xb < xa) return;
    kel::ramp_fill(kel::surface_at(xa, y), xb - xa + 1, static_cast<uint32_t>(g), static_cast<uint32_t>(step));
}

// The texture span of row y from (xa, ua, va) to (xb, ub, vb): the texel
// position moves by whole steps and two 8-bit fraction carries.
template <bool Masked>
void texture_span(int xa, int ua, int va, int xb, int ub, int vb, int y, const uint8_t *texels, int32_t width) {
    if (xa > xb) {
        std::swap(xa, xb);
        std::swap(ua, ub);
        std::swap(va, vb);
    }
    int32_t su = 0, sv = 0;
    if (xb != xa) {
        const kel::Divisor by_width = kel::Divisor::of(xb - xa);
        su = by_width(kel::mul32(ub - ua, 256));
        sv = by_width(kel::mul32(vb - va, 256));
    }
    int32_t p = kel::add32(kel::mul32(va, width), ua);
    if (xa < clip_left) {
        const int32_t s = clip_left - xa;
        p = kel::add32(p, kel::div32(kel::mul32(s, su), 256));
        p = kel::add32(p, kel::mul32(kel::div32(kel::mul32(s, sv), 256), width));
        xa = clip_left;
    }
    if (xb > clip_right) xb = clip_right;
    if (xb < xa) return;
    const int32_t iu = kel::div32(su, 256), iv = kel::div32(sv, 256);
    const uint32_t fu = static_cast<uint32_t>(std::abs(su - iu * 256));
    const uint32_t fv = static_cast<uint32_t>(std::abs(sv - iv * 256));
    const uint32_t whole = static_cast<uint32_t>(kel::add32(iu, kel::mul32(iv, width)));
    const uint32_t carry_u = su > 0 ? 1u : ~0u;
    const uint32_t carry_v = static_cast<uint32_t>(sv > 0 ? width : -width);
    // Position and moves in 32-bit wrapping arithmetic; the fraction
    // accumulators keep their low 8 bits and carry out of bit 8.
    uint32_t pos = static_cast<uint32_t>(p), acc_u = 0, acc_v = 0;
    uint8_t *d = kel::surface_at(xa, y);
    for (int n = xb - xa + 1; n > 0; --n, ++d) {
        const uint8_t texel = texels[static_cast<int32_t>(pos)];
        if (!Masked || texel != 0) *d = texel;
        pos += whole;
        acc_u += fu;
        pos += carry_u & (0u - (acc_u >> 8));
        acc_u &= 255u;
        acc_v += fv;
        pos += carry_v & (0u - (acc_v >> 8));
        acc_v &= 255u;
    }
}

}  // namespace

extern "C" {

KEL_API void kinitpoly(int16_t rows) noexcept {
    release_table();
    poly_rows = rows;
    if (rows <= 0) return;
    // Six arrays of rows signed 16-bit entries.
    size_t bytes = 0;
    void *area = nullptr;
    if (kel::checked_mul(static_cast<size_t>(rows), 6 * sizeof(int16_t), &bytes)) area = kel::poly_allocate(bytes);
    if (area == nullptr) {
        poly_rows = 0;
        return;
    }
    const size_t n = static_cast<size_t>(rows);
    table.area = static_cast<int16_t *>(area);
    std::fill_n(table.area, 6 * n, int16_t{0});
    table.first = table.area;
    table.second = table.first + n;
    table.first_u = table.second + n;
    table.first_v = table.first_u + n;
    table.second_u = table.first_v + n;
    table.second_v = table.second_u + n;
    table.rows = rows;
}

KEL_API void kdeinitpoly(void) noexcept { release_table(); }

KEL_API void ksolidpoly(poly_point *points, int16_t count, int16_t dx, int16_t dy, span_function span) noexcept {
    if (span == nullptr) return;
    draw_polygon<0>(points, count, dx, dy, [span](int y) {
        span(table.first[y], table.second[y], static_cast<int16_t>(y));
    });
}

KEL_API void kgouraudpoly(poly_point *points, int16_t count, int16_t dx, int16_t dy) noexcept {
    draw_polygon<1>(points, count, dx, dy, [](int y) {
        gouraud_span(table.first[y], table.first_u[y], table.second[y], table.second_u[y], y);
    });
}

KEL_API void ktexturedpoly(poly_point *points, int16_t count, int16_t dx, int16_t dy, block texture, int16_t masked) noexcept {
    if (texture == nullptr) return;
    const uint8_t *texels = kel::block_pixels(texture);
    const int32_t width = kel::block_width(texture);
    auto row = [texels, width](auto masked_tag) {
        return [texels, width](int y) {
            texture_span<decltype(masked_tag)::value>(table.first[y], table.first_u[y], table.first_v[y],
                                                      table.second[y], table.second_u[y], table.second_v[y], y,
                                                      texels, width);
        };
    };
    if (masked != 0)
        draw_polygon<2>(points, count, dx, dy, row(std::true_type{}));
    else
        draw_polygon<2>(points, count, dx, dy, row(std::false_type{}));
}

KEL_API void khollowpoly(poly_point *points, int16_t count, int16_t dx, int16_t dy, int16_t open) noexcept {
    if (points == nullptr || count < 1) return;
    for (int i = 0; i + 1 < count; ++i)
        kline(kel::add16(points[i].x, dx), kel::add16(points[i].y, dy), kel::add16(points[i + 1].x, dx),
              kel::add16(points[i + 1].y, dy));
    if (open == 0)
        kline(kel::add16(points[count - 1].x, dx), kel::add16(points[count - 1].y, dy), kel::add16(points[0].x, dx),
              kel::add16(points[0].y, dy));
}

}  // extern "C"
