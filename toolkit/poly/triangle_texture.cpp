// The textured members of the triangle renderer: plain, flat-shaded,
// Gouraud-shaded and translucent. The texture is 256 x 256 texels; within a
// span both coordinates travel packed in one 32-bit value, u in the low half
// and v in the high half, so that a borrow or carry out of u moves the row.
#include <cstdint>
#include <utility>

#include "core/arith.h"
#include "core/block_record.h"
#include "kelos2.h"
#include "poly/texel_steps.h"
#include "poly/triangle.h"

namespace {

enum class Kind { plain, flat_shaded, gouraud_shaded, translucent };

// A block with fewer pixels than a 256 x 256 texture is not drawn from.
inline bool usable_texture(const uint8_t *texture) {
    return texture != nullptr && kel::block_pixel_count(texture) >= 65536;
}

// The textured span of a row between the long and the short edge. table is
// the shade level table (its row for the flat-shaded member) or the
// translucency table.
template <Kind K>
inline void texture_span(const kel::SpanRow &r, const uint8_t *texels, const uint8_t *table) {
    const kel::EdgeTables &e = r.tables;
    const int y = r.y;
    int x1 = e.long_x[y], x2 = e.short_x[y];
    int32_t ua = e.long_u[y], va = e.long_v[y], ub = e.short_u[y], vb = e.short_v[y];
    int32_t sa = 0, sb = 0;
    if (K == Kind::gouraud_shaded) {
        sa = e.long_color[y];
        sb = e.short_color[y];
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(ua, ub);
        std::swap(va, vb);
        std::swap(sa, sb);
    }
    if (x2 < r.left || x1 > r.right) return;
    // Steps over the unclipped width; all but the plain member add one
    // texel's worth to the difference.
    const kel::Divisor by_w = kel::Divisor::of(x2 - x1 + 1);
    const int32_t bias = K == Kind::plain ? 0 : 256;
    const int32_t u_step = by_w(kel::add32(kel::sub32(ub, ua), bias));
    const int32_t v_step = by_w(kel::add32(kel::sub32(vb, va), bias));
    const int32_t s_step = K == Kind::gouraud_shaded ? by_w(sb - sa + 1) : 0;
    int32_t s = sa;
    if (x1 < r.left) {
        const int32_t d = r.left - x1;
        ua = kel::add32(ua, kel::mul32(d, u_step));
        va = kel::add32(va, kel::mul32(d, v_step));
        if (K == Kind::gouraud_shaded) s = kel::add32(s, kel::mul32(d, s_step));
        x1 = r.left;
    }
    if (x2 > r.right) x2 = r.right;
    const int n = x2 - x1 + (K == Kind::translucent ? 0 : 1);
    if (n <= 0) return;
    // Packed coordinate and step, modulo 2^32.
    const uint32_t t = static_cast<uint32_t>(ua) + (static_cast<uint32_t>(va) << 16);
    const uint32_t t_step = static_cast<uint32_t>(u_step) + (static_cast<uint32_t>(v_step) << 16);
    uint8_t *d = r.pixels + x1;
    kel::TexelSteps steps(t, t_step);
    // The shade moves before each pixel, the coordinate after it: pixel i
    // has shade s + (i + 1) x s step.
    const uint32_t shade0 = static_cast<uint32_t>(s), shade_step = static_cast<uint32_t>(s_step);
    auto pixel = [&](uint8_t &px, uint32_t texel_at, int i) {
        const uint8_t texel = texels[texel_at];
        if (K == Kind::plain)
            px = texel;
        else if (K == Kind::flat_shaded)
            px = table[texel];
        else if (K == Kind::gouraud_shaded)
            px = table[((shade0 + static_cast<uint32_t>(i + 1) * shade_step) & 0xFF00u) | texel];
        else
            px = table[(static_cast<uint32_t>(px) << 8) | texel];
    };
    int i = 0;
    if (K == Kind::gouraud_shaded) {
        // The shade as a running sum beside the addresses.
        uint32_t shade = shade0;
        for (; i + 8 <= n; i += 8) {
            alignas(16) uint32_t at[8];
            steps.next8(at);
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                shade += shade_step;
                d[i + k] = table[(shade & 0xFF00u) | texels[at[k]]];
            }
        }
        if (i < n) {
            alignas(16) uint32_t at[8];
            steps.next8(at);
            for (int k = 0; i + k < n; ++k) {
                shade += shade_step;
                d[i + k] = table[(shade & 0xFF00u) | texels[at[k]]];
            }
        }
        return;
    }
    for (; i + 8 <= n; i += 8) {
        alignas(16) uint32_t at[8];
        steps.next8(at);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) pixel(d[i + k], at[k], i + k);
    }
    // The last few pixels take their addresses from one more block of eight.
    if (i < n) {
        alignas(16) uint32_t at[8];
        steps.next8(at);
        for (int k = 0; i + k < n; ++k) pixel(d[i + k], at[k], i + k);
    }
}

}  // namespace

extern "C" {

KEL_API void ktriangle_texture(triangle_vertex *v, block texture) {
    if (!usable_texture(texture)) return;
    const uint8_t *texels = kel::block_pixels(texture);
    kel::run_triangle<kel::texture, true>(v, 0, [texels](const kel::SpanRow &r) { texture_span<Kind::plain>(r, texels, nullptr); });
}

KEL_API void ktriangle_flat_shaded_texture(triangle_vertex *v, block texture, int16_t shade, uint8_t *table) {
    if (!usable_texture(texture) || table == nullptr) return;
    const uint8_t *texels = kel::block_pixels(texture);
    const uint8_t *row = table + (shade & 255) * 256;
    kel::run_triangle<kel::texture, true>(v, 0,
                                          [texels, row](const kel::SpanRow &r) { texture_span<Kind::flat_shaded>(r, texels, row); });
}

KEL_API void ktriangle_gouraud_shaded_texture(triangle_vertex *v, block texture, uint8_t *table) {
    if (!usable_texture(texture) || table == nullptr) return;
    const uint8_t *texels = kel::block_pixels(texture);
    kel::run_triangle<kel::texture_and_shade, true>(
        v, 256, [texels, table](const kel::SpanRow &r) { texture_span<Kind::gouraud_shaded>(r, texels, table); });
}

KEL_API void ktriangle_translucent_texture(triangle_vertex *v, block texture, uint8_t *table) {
    if (!usable_texture(texture) || table == nullptr) return;
    const uint8_t *texels = kel::block_pixels(texture);
    kel::run_triangle<kel::texture, false>(
        v, 0, [texels, table](const kel::SpanRow &r) { texture_span<Kind::translucent>(r, texels, table); });
}

}  // extern "C"
