// The textured members of the triangle renderer: plain, flat-shaded,
// Gouraud-shaded and translucent. The texture is 256 x 256 texels; within a
// span both coordinates travel packed in one 32-bit value, u in the low half
// and v in the high half, so that a borrow or carry out of u moves the row.
#include <cstdint>
#include <utility>

#include "core/arith.h"
#include "core/block_record.h"
#include "core/surface.h"
#include "kelos2.h"
#include "poly/triangle.h"

namespace {

enum class Kind { plain, flat_shaded, gouraud_shaded, translucent };

// Texel of the packed coordinate t: column bits 8-15, row bits 24-31.
inline uint32_t texel_index(uint32_t t) { return ((t >> 16) & 0xFF00u) | ((t >> 8) & 0xFFu); }

// A block with fewer pixels than a 256 x 256 texture is not drawn from.
inline bool usable_texture(const uint8_t *texture) {
    return texture != nullptr && kel::block_pixel_count(texture) >= 65536;
}

// The textured span of row y between the long and the short edge. table is
// the shade level table (its row for the flat-shaded member) or the
// translucency table.
template <Kind K>
inline void texture_span(int y, const uint8_t *texels, const uint8_t *table) {
    using kel::edges;
    int x1 = edges.long_x[y], x2 = edges.short_x[y];
    int32_t ua = edges.long_u[y], va = edges.long_v[y], ub = edges.short_u[y], vb = edges.short_v[y];
    int32_t sa = 0, sb = 0;
    if (K == Kind::gouraud_shaded) {
        sa = edges.long_color[y];
        sb = edges.short_color[y];
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(ua, ub);
        std::swap(va, vb);
        std::swap(sa, sb);
    }
    if (x2 < clip_left || x1 > clip_right) return;
    // Steps over the unclipped width; all but the plain member add one
    // texel's worth to the difference.
    const int32_t w = x2 - x1 + 1;
    const int32_t bias = K == Kind::plain ? 0 : 256;
    const int32_t u_step = kel::div32(kel::add32(kel::sub32(ub, ua), bias), w);
    const int32_t v_step = kel::div32(kel::add32(kel::sub32(vb, va), bias), w);
    const int32_t s_step = K == Kind::gouraud_shaded ? kel::div32(sb - sa + 1, w) : 0;
    int32_t s = sa;
    if (x1 < clip_left) {
        const int32_t d = clip_left - x1;
        ua = kel::add32(ua, kel::mul32(d, u_step));
        va = kel::add32(va, kel::mul32(d, v_step));
        if (K == Kind::gouraud_shaded) s = kel::add32(s, kel::mul32(d, s_step));
        x1 = clip_left;
    }
    if (x2 > clip_right) x2 = clip_right;
    const int n = x2 - x1 + (K == Kind::translucent ? 0 : 1);
    if (n <= 0) return;
    // Packed coordinate and step, modulo 2^32.
    uint32_t t = static_cast<uint32_t>(ua) + (static_cast<uint32_t>(va) << 16);
    const uint32_t t_step = static_cast<uint32_t>(u_step) + (static_cast<uint32_t>(v_step) << 16);
    uint8_t *d = kel::surface_at(x1, y);
    if (K == Kind::plain) {
        for (int i = 0; i < n; ++i, t += t_step) d[i] = texels[texel_index(t)];
    } else if (K == Kind::flat_shaded) {
        for (int i = 0; i < n; ++i, t += t_step) d[i] = table[texels[texel_index(t)]];
    } else if (K == Kind::gouraud_shaded) {
        // The shade moves before each pixel, the coordinate after it.
        uint32_t shade = static_cast<uint32_t>(s);
        const uint32_t shade_step = static_cast<uint32_t>(s_step);
        for (int i = 0; i < n; ++i, t += t_step) {
            shade += shade_step;
            d[i] = table[(shade & 0xFF00u) | texels[texel_index(t)]];
        }
    } else {
        for (int i = 0; i < n; ++i, t += t_step) d[i] = table[(static_cast<uint32_t>(d[i]) << 8) | texels[texel_index(t)]];
    }
}

}  // namespace

extern "C" {

KEL_API void ktriangle_texture(triangle_vertex *v, block texture) {
    if (!usable_texture(texture)) return;
    const uint8_t *texels = kel::block_pixels(texture);
    kel::run_triangle<kel::texture, true>(v, 0, [texels](int y) { texture_span<Kind::plain>(y, texels, nullptr); });
}

KEL_API void ktriangle_flat_shaded_texture(triangle_vertex *v, block texture, int16_t shade, uint8_t *table) {
    if (!usable_texture(texture) || table == nullptr) return;
    const uint8_t *texels = kel::block_pixels(texture);
    const uint8_t *row = table + (shade & 255) * 256;
    kel::run_triangle<kel::texture, true>(v, 0,
                                          [texels, row](int y) { texture_span<Kind::flat_shaded>(y, texels, row); });
}

KEL_API void ktriangle_gouraud_shaded_texture(triangle_vertex *v, block texture, uint8_t *table) {
    if (!usable_texture(texture) || table == nullptr) return;
    const uint8_t *texels = kel::block_pixels(texture);
    kel::run_triangle<kel::texture_and_shade, true>(
        v, 256, [texels, table](int y) { texture_span<Kind::gouraud_shaded>(y, texels, table); });
}

KEL_API void ktriangle_translucent_texture(triangle_vertex *v, block texture, uint8_t *table) {
    if (!usable_texture(texture) || table == nullptr) return;
    const uint8_t *texels = kel::block_pixels(texture);
    kel::run_triangle<kel::texture, false>(
        v, 0, [texels, table](int y) { texture_span<Kind::translucent>(y, texels, table); });
}

}  // extern "C"
