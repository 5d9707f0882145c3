// Helpers of the polygon and triangle tests: pictures of a surface as text,
// a recording span function, and plain references that evaluate each row
// and pixel from its closed form (position k of a stepped quantity is its
// start plus k steps, wrapped to 32 bits) instead of stepping.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kelos2.h"
#include "test_support.h"

namespace poly_test {

// Columns x0..x1 of rows y0..y1 of a surface as text, one line per row:
// '.' for 0, '1'-'9' for 1-9, 'a'-'z' for 10-35, '?' for anything else.
inline std::string picture(const uint8_t *pixels, int stride, int x0, int y0, int x1, int y1) {
    std::string s;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const int c = pixels[y * stride + x];
            s += c == 0 ? '.' : c < 10 ? static_cast<char>('0' + c) : c < 36 ? static_cast<char>('a' + c - 10) : '?';
        }
        s += '\n';
    }
    return s;
}

inline std::string rows(std::initializer_list<const char *> lines) {
    std::string s;
    for (const char *l : lines) (s += l) += '\n';
    return s;
}

// Every call of the recording span function, in order.
struct Span {
    int first, second, row;
    bool operator==(const Span &) const = default;
};
inline std::vector<Span> &recorded() {
    static std::vector<Span> spans;
    return spans;
}
inline void record_span(int16_t first, int16_t second, int16_t row) { recorded().push_back({first, second, row}); }

inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
// Truncating division as the machine does it, in 32 bits.
inline int32_t div32(int64_t a, int64_t b) { return static_cast<int32_t>(wrap32(a) / static_cast<int32_t>(b)); }

struct Clip {
    int l, t, r, b;
};

// ---- polygons ---------------------------------------------------------------

struct Crossing {
    int x, u, v;
};

// The polygon row table as the edge scan leaves it, for a surface of
// `height` rows: first and second crossing of each row.
struct PolyRows {
    std::vector<std::optional<Crossing>> first, second;
};

inline PolyRows reference_poly_rows(const std::vector<poly_point> &pts, int dx, int dy, int height) {
    PolyRows rows{std::vector<std::optional<Crossing>>(height), std::vector<std::optional<Crossing>>(height)};
    const int n = static_cast<int>(pts.size());
    for (int i = 0; i < n; ++i) {
        poly_point a = pts[i], b = pts[(i + 1) % n];
        a.x = wrap16(a.x + dx), a.y = wrap16(a.y + dy), b.x = wrap16(b.x + dx), b.y = wrap16(b.y + dy);
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        const int h = b.y - a.y;
        const int32_t sx = div32((b.x - a.x) * 256, h), su = div32((b.u - a.u) * 256, h),
                      sv = div32((b.v - a.v) * 256, h);
        for (int k = 0; k < h; ++k) {
            const int y = a.y + 1 + k;
            if (y < 0 || y >= height) continue;
            const Crossing c{wrap16(wrap32(a.x * 256 + 1 + int64_t{k} * sx) >> 8),
                             wrap16(wrap32(a.u * 256 + int64_t{k} * su) >> 8),
                             wrap16(wrap32(a.v * 256 + int64_t{k} * sv) >> 8)};
            if (!rows.first[y] || rows.first[y]->x == -16000)
                rows.first[y] = c;
            else
                rows.second[y] = c;
        }
    }
    for (int y = 0; y < height; ++y)
        if (rows.first[y] && rows.first[y]->x != -16000 && (!rows.second[y] || rows.second[y]->x == -16000))
            rows.second[y] = rows.first[y];
    return rows;
}

// The Gouraud span's pixels: pixel k from the unclipped left end gets bits
// 8-15 of ca x 256 + k x step.
inline void reference_gouraud_row(std::vector<uint8_t> &pic, int stride, int y, Crossing a, Crossing b, Clip c) {
    if (a.x > b.x) std::swap(a, b);
    const int32_t step = div32((b.u - a.u + 1) * 256, b.x - a.x + 1);
    for (int x = std::max(a.x, c.l); x <= std::min(b.x, c.r); ++x)
        pic[y * stride + x] = static_cast<uint8_t>(wrap32(a.u * 256 + int64_t{x - a.x} * step) >> 8);
}

// The texture span's pixels: pixel j after the clipped start sits j whole
// steps and floor(j x fraction / 256) carries beyond the start.
inline void reference_texture_row(std::vector<uint8_t> &pic, int stride, int y, Crossing a, Crossing b, Clip c,
                                  const uint8_t *texels, int width, bool masked) {
    if (a.x > b.x) std::swap(a, b);
    const int32_t su = a.x == b.x ? 0 : div32((b.u - a.u) * 256, b.x - a.x);
    const int32_t sv = a.x == b.x ? 0 : div32((b.v - a.v) * 256, b.x - a.x);
    int64_t p = int64_t{a.v} * width + a.u;
    int xa = a.x;
    if (xa < c.l) {
        const int64_t s = c.l - xa;
        p += div32(s * su, 256) + int64_t{div32(s * sv, 256)} * width;
        xa = c.l;
    }
    const int iu = su / 256, iv = sv / 256, fu = std::abs(su - iu * 256), fv = std::abs(sv - iv * 256);
    for (int x = xa; x <= std::min(b.x, c.r); ++x) {
        const int64_t j = x - xa;
        const int64_t at = p + j * iu + j * iv * width + (j * fu / 256) * (su > 0 ? 1 : -1) +
                           (j * fv / 256) * (sv > 0 ? width : -width);
        const uint8_t t = texels[at];
        if (!masked || t != 0) pic[y * stride + x] = t;
    }
}

// ---- triangles --------------------------------------------------------------

enum class Member { solid, gouraud, translucent_gouraud, texture, flat_shaded, gouraud_shaded, translucent_texture };

inline triangle_vertex vertex(int x, int y, int32_t u = 0, int32_t v = 0, int color = 0) {
    triangle_vertex t;
    t.x = static_cast<int16_t>(x);
    t.y = static_cast<int16_t>(y);
    t.u = u;
    t.v = v;
    t.color = static_cast<uint16_t>(color);
    return t;
}

// What a member draws: every pixel evaluated on its own from the triangle's
// rows and spans, into pic (width x height, row stride width).
struct TriangleScene {
    std::vector<uint8_t> &pic;
    int width;
    Clip clip;
    int table_rows;              // rows of the edge tables
    uint8_t color = 0;           // current_color
    const uint8_t *texels = nullptr;  // 65,536
    const uint8_t *table = nullptr;   // shade level or translucency table
    int shade = 0;
};

inline void reference_triangle(Member m, const triangle_vertex *tv, const TriangleScene &s) {
    struct C {
        int64_t x, y, u, v, c;
    };
    auto load = [](const triangle_vertex &t) {
        return C{t.x, t.y, wrap32(int64_t{t.u} * 256), wrap32(int64_t{t.v} * 256), (t.color & 255) * 256};
    };
    C p = load(tv[0]), q = load(tv[1]), r = load(tv[2]);
    if (q.y < p.y) std::swap(p, q);
    if (r.y < p.y) std::swap(p, r);
    if (r.y < q.y) std::swap(q, r);
    const Clip &k = s.clip;
    if (r.y < k.t || p.y > k.b) return;
    const bool textured = m >= Member::texture;
    const int64_t edge_bias = m == Member::gouraud_shaded ? 256 : 0;
    // The edge a-b at row y, from its closed form.
    auto at = [&](const C &a, const C &b, int64_t y) {
        const int64_t h = b.y - a.y + 1, i = y - a.y;
        const int32_t xs = div32(wrap32((b.x - a.x + 1) * 65536), h);
        C e;
        e.x = static_cast<int16_t>(wrap32(a.x * 65536 + i * xs) >> 16);
        e.c = static_cast<uint16_t>(wrap32(a.c + i * div32(b.c - a.c + 1, h)));
        e.u = wrap32(a.u + i * div32(wrap32(b.u - a.u + edge_bias), h));
        e.v = wrap32(a.v + i * div32(wrap32(b.v - a.v + edge_bias), h));
        return e;
    };
    const bool draws_bottom = m != Member::solid && m != Member::translucent_gouraud && m != Member::translucent_texture;
    const int64_t top = std::max<int64_t>(p.y, k.t);
    int64_t bottom = std::min<int64_t>(r.y, k.b) - (draws_bottom ? 0 : 1);
    bottom = std::min<int64_t>(bottom, s.table_rows - 1);
    for (int64_t y = top; y <= bottom; ++y) {
        C a = at(p, r, y), b = y >= q.y ? at(q, r, y) : at(p, q, y);
        uint8_t *row = s.pic.data() + y * s.width;
        if (m == Member::solid) {
            if (a.x > b.x) std::swap(a, b);
            for (int64_t x = std::max<int64_t>(a.x, k.l); x <= std::min<int64_t>(b.x, k.r); ++x) row[x] = s.color;
            continue;
        }
        if (a.x > b.x) std::swap(a, b);
        if (b.x < k.l || a.x > k.r) continue;
        const int64_t w = b.x - a.x + 1;
        const int64_t right = std::min<int64_t>(b.x, k.r) - (m == Member::translucent_gouraud || m == Member::translucent_texture ? 1 : 0);
        const int64_t span_bias = m == Member::texture ? 0 : 256;
        const int32_t cs = div32(b.c - a.c + 1, w);
        const int32_t us = div32(wrap32(b.u - a.u + span_bias), w), vs = div32(wrap32(b.v - a.v + span_bias), w);
        for (int64_t x = std::max<int64_t>(a.x, k.l); x <= right; ++x) {
            const int64_t i = x - a.x;
            const uint8_t col = static_cast<uint8_t>(wrap32(a.c + i * cs) >> 8);
            uint8_t texel = 0;
            if (textured) {
                const uint32_t t = static_cast<uint32_t>(wrap32(a.u + i * us)) +
                                   (static_cast<uint32_t>(wrap32(a.v + i * vs)) << 16);
                texel = s.texels[(t >> 24) * 256 + ((t >> 8) & 255)];
            }
            uint8_t &px = row[x];
            switch (m) {
            case Member::gouraud: px = col; break;
            case Member::translucent_gouraud: px = s.table[px * 256 + col]; break;
            case Member::texture: px = texel; break;
            case Member::flat_shaded: px = s.table[(s.shade & 255) * 256 + texel]; break;
            case Member::gouraud_shaded:
                px = s.table[((wrap32(a.c + (i + 1) * cs) >> 8) & 255) * 256 + texel];
                break;
            case Member::translucent_texture: px = s.table[px * 256 + texel]; break;
            default: break;
            }
        }
    }
}

// Draws the triangle with the member through the library.
inline void draw_triangle(Member m, triangle_vertex *v, block texture, const uint8_t *table, int shade) {
    uint8_t *t = const_cast<uint8_t *>(table);
    switch (m) {
    case Member::solid: ktriangle_solid(v); break;
    case Member::gouraud: ktriangle_gouraud(v); break;
    case Member::translucent_gouraud: ktriangle_translucent_gouraud(v, t); break;
    case Member::texture: ktriangle_texture(v, texture); break;
    case Member::flat_shaded: ktriangle_flat_shaded_texture(v, texture, static_cast<int16_t>(shade), t); break;
    case Member::gouraud_shaded: ktriangle_gouraud_shaded_texture(v, texture, t); break;
    case Member::translucent_texture: ktriangle_translucent_texture(v, texture, t); break;
    }
}

inline const char *member_name(Member m) {
    static const char *names[] = {"solid", "gouraud", "translucent_gouraud", "texture", "flat_shaded", "gouraud_shaded",
                                  "translucent_texture"};
    return names[static_cast<int>(m)];
}

constexpr Member all_members[] = {Member::solid,       Member::gouraud,        Member::translucent_gouraud,
                                  Member::texture,     Member::flat_shaded,    Member::gouraud_shaded,
                                  Member::translucent_texture};

using kel_test::same_pixels;

}  // namespace poly_test
