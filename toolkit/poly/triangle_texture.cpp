// The textured members of the triangle renderer: plain, flat-shaded,
// Gouraud-shaded and translucent. The texture is 256 x 256 texels; within a
// span both coordinates travel packed in one 32-bit value, u in the low half
// and v in the high half, so that a borrow or carry out of u moves the row.
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/arith.h"
#include "core/block_record.h"
#include "core/simd.h"
#include "kelos2.h"
#include "poly/texel_steps.h"
#include "poly/triangle.h"

#if defined(KEL_SIMD_X86)
#include <emmintrin.h>
#endif

namespace {

enum class Kind { plain, flat_shaded, gouraud_shaded, translucent };

// A block with fewer pixels than a 256 x 256 texture is not drawn from.
inline bool usable_texture(const uint8_t *texture) {
    return texture != nullptr && kel::block_pixel_count(texture) >= 65536;
}

// A textured span as drawn: its first pixel and length, the packed
// coordinate and its step, and the shade and its step.
struct TexturePlan {
    uint8_t *d;
    int n;
    uint32_t t, t_step, shade, shade_step;
};

// The textured span of a row between the long and the short edge.
template <Kind K, unsigned C>
inline TexturePlan texture_plan(const kel::SpanRow<C> &r) {
    int x1 = r.long_edge.column(), x2 = r.short_edge.column();
    int32_t ua = r.long_edge.u, va = r.long_edge.v, ub = r.short_edge.u, vb = r.short_edge.v;
    int32_t sa = 0, sb = 0;
    if (K == Kind::gouraud_shaded) {
        sa = r.long_edge.level();
        sb = r.short_edge.level();
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(ua, ub);
        std::swap(va, vb);
        std::swap(sa, sb);
    }
    if (x2 < r.left || x1 > r.right) return {r.pixels, 0, 0, 0, 0, 0};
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
    // Packed coordinate and step, modulo 2^32.
    return {r.pixels + x1,
            n,
            static_cast<uint32_t>(ua) + (static_cast<uint32_t>(va) << 16),
            static_cast<uint32_t>(u_step) + (static_cast<uint32_t>(v_step) << 16),
            static_cast<uint32_t>(s),
            static_cast<uint32_t>(s_step)};
}

// Draws a planned span (none when its length is 0 or less). table is the
// shade level table (its row for the flat-shaded member) or the
// translucency table. The shade moves before each pixel, the coordinate
// after it: pixel i reads the texel at t + i x t step and has the shade
// shade + (i + 1) x shade step.
template <Kind K>
inline void texture_draw(const TexturePlan &s, const uint8_t *texels, const uint8_t *table) {
    uint8_t *d = s.d;
    const int n = s.n;
    // Pixel i from the texel at texel_at, with the shade before it and the
    // pixel under it.
    auto value = [&](uint32_t texel_at, uint32_t shade, uint8_t under) -> uint32_t {
        const uint8_t texel = texels[texel_at];
        if (K == Kind::plain) return texel;
        if (K == Kind::flat_shaded) return table[texel];
        if (K == Kind::gouraud_shaded) return table[(shade & 0xFF00u) | texel];
        return table[(static_cast<uint32_t>(under) << 8) | texel];
    };
#if defined(KEL_SIMD_X86) && defined(__x86_64__)
    if (n >= 4) {
        // Four pixels a step: their addresses from four coordinates in one
        // vector, their bytes in one 4-byte store. A span that does not fill
        // its last step ends with one that overlaps the one before; it is
        // computed before the first store, from the pixels as they were.
        const uint32_t step = s.t_step;
        const __m128i lanes = _mm_setr_epi32(0, static_cast<int32_t>(step), static_cast<int32_t>(2 * step),
                                             static_cast<int32_t>(3 * step));
        const __m128i rows = _mm_set1_epi32(0xFF00), columns = _mm_set1_epi32(0xFF);
        auto four = [&](int i, __m128i at, uint32_t shade) {
            const __m128i index = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(at, 16), rows),
                                               _mm_and_si128(_mm_srli_epi32(at, 8), columns));
            const uint64_t first = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
            const uint64_t second = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
            uint32_t under = 0;
            if (K == Kind::translucent) std::memcpy(&under, d + i, 4);
            const uint32_t ss = s.shade_step;
            const uint32_t p0 = value(static_cast<uint32_t>(first), shade + ss, static_cast<uint8_t>(under));
            const uint32_t p1 = value(static_cast<uint32_t>(first >> 32), shade + 2 * ss, static_cast<uint8_t>(under >> 8));
            const uint32_t p2 = value(static_cast<uint32_t>(second), shade + 3 * ss, static_cast<uint8_t>(under >> 16));
            const uint32_t p3 = value(static_cast<uint32_t>(second >> 32), shade + 4 * ss, static_cast<uint8_t>(under >> 24));
            return p0 | p1 << 8 | p2 << 16 | p3 << 24;
        };
        auto at_of = [&](int i) {
            return _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(s.t + static_cast<uint32_t>(i) * step)), lanes);
        };
        const uint32_t last = four(n - 4, at_of(n - 4), s.shade + static_cast<uint32_t>(n - 4) * s.shade_step);
        __m128i at = at_of(0);
        const __m128i by4 = _mm_set1_epi32(static_cast<int32_t>(4 * step));
        uint32_t shade = s.shade;
        for (int i = 0; i + 4 < n; i += 4) {
            const uint32_t out = four(i, at, shade);
            std::memcpy(d + i, &out, 4);
            at = _mm_add_epi32(at, by4);
            shade += 4 * s.shade_step;
        }
        std::memcpy(d + n - 4, &last, 4);
        return;
    }
#endif
    // The plain form: the shade moves before each pixel, the coordinate
    // after it.
    uint32_t at = s.t, shade = s.shade;
    for (int i = 0; i < n; ++i, at += s.t_step) {
        shade += s.shade_step;
        d[i] = static_cast<uint8_t>(value(kel::texel_index(at), shade, d[i]));
    }
}

// Runs a textured member.
template <Kind K, unsigned C, bool DrawsBottomRow>
inline void texture_triangle(const triangle_vertex *v, int32_t uv_bias, const uint8_t *texels, const uint8_t *table) {
    kel::run_triangle<C, DrawsBottomRow>(
        v, uv_bias, [](const kel::SpanRow<C> &r) { return texture_plan<K>(r); },
        [texels, table](const TexturePlan &s) { texture_draw<K>(s, texels, table); });
}

}  // namespace

extern "C" {

KEL_API void ktriangle_texture(triangle_vertex *v, block texture) noexcept {
    if (!usable_texture(texture)) return;
    texture_triangle<Kind::plain, kel::texture, true>(v, 0, kel::block_pixels(texture), nullptr);
}

KEL_API void ktriangle_flat_shaded_texture(triangle_vertex *v, block texture, int16_t shade, uint8_t *table) noexcept {
    if (!usable_texture(texture) || table == nullptr) return;
    texture_triangle<Kind::flat_shaded, kel::texture, true>(v, 0, kel::block_pixels(texture), table + (shade & 255) * 256);
}

KEL_API void ktriangle_gouraud_shaded_texture(triangle_vertex *v, block texture, uint8_t *table) noexcept {
    if (!usable_texture(texture) || table == nullptr) return;
    texture_triangle<Kind::gouraud_shaded, kel::texture_and_shade, true>(v, 256, kel::block_pixels(texture), table);
}

KEL_API void ktriangle_translucent_texture(triangle_vertex *v, block texture, uint8_t *table) noexcept {
    if (!usable_texture(texture) || table == nullptr) return;
    texture_triangle<Kind::translucent, kel::texture, false>(v, 0, kel::block_pixels(texture), table);
}

}  // extern "C"
