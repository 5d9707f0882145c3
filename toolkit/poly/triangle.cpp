// The triangle renderer's set-up and its untextured members: solid,
// Gouraud and translucent Gouraud.
#include "poly/triangle.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/arith.h"
#include "core/simd.h"
#include "draw/span.h"
#include "kelos2.h"
#include "poly/ramp.h"
#include "poly/work_memory.h"

#if defined(KEL_SIMD_X86)
#include <emmintrin.h>
#endif

extern "C" {
int16_t edge_rows = 0;
}

namespace kel {

EdgeTables edges = {};

}  // namespace kel

namespace {

void release_edge_tables() {
    kel::poly_release(kel::edges.area);
    kel::edges = {};
    edge_rows = 0;
}

// A span as drawn: its first pixel and length, and for the Gouraud
// members the colour (8.8) and its step.
struct RampPlan {
    uint8_t *d;
    int n;
    uint32_t c, step;
};

// The Gouraud span of a row between the long and the short edge. The colour
// step comes from the unclipped span; a left-clipped span starts with the
// colour it has at clip_left. Translucent spans leave out the right end.
template <bool Translucent>
inline RampPlan gouraud_plan(const kel::SpanRow<kel::color> &r) {
    int x1 = r.long_edge.column(), x2 = r.short_edge.column();
    int32_t c1 = r.long_edge.level(), c2 = r.short_edge.level();
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(c1, c2);
    }
    if (x2 < r.left || x1 > r.right) return {r.pixels, 0, 0, 0};
    const int32_t step = kel::Divisor::of(x2 - x1 + 1)(c2 - c1 + 1);
    int32_t c = c1;
    if (x2 > r.right) x2 = r.right;
    if (x1 < r.left) {
        c = kel::add32(c, kel::mul32(r.left - x1, step));
        x1 = r.left;
    }
    return {r.pixels + x1, x2 - x1 + (Translucent ? 0 : 1), static_cast<uint32_t>(c), static_cast<uint32_t>(step)};
}

// Each pixel of a planned span becomes table[pixel x 256 + colour].
inline void translucent_ramp(const RampPlan &p, const uint8_t *table) {
    uint8_t *d = p.d;
    const int n = p.n;
    uint32_t col = p.c;
    const uint32_t s = p.step;
    int i = 0;
#if defined(KEL_SIMD_X86)
    // Colours sixteen at a time, then one table look-up per pixel.
    if (n >= 16) {
        kel::RampLanes run(col, s);
        for (; i + 16 <= n; i += 16, col += 16u * s) {
            alignas(16) uint8_t k[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(k), run.bytes());
            run.next16();
#pragma GCC unroll 16
            for (int j = 0; j < 16; ++j) d[i + j] = table[(static_cast<uint32_t>(d[i + j]) << 8) | k[j]];
        }
    }
#endif
    for (; i < n; ++i, col += s) d[i] = table[(static_cast<uint32_t>(d[i]) << 8) | ((col >> 8) & 255u)];
}

}  // namespace

extern "C" {

KEL_API void kinit_triangle_renderer(int16_t rows) noexcept {
    release_edge_tables();
    if (rows <= 0) return;
    // Four 32-bit and four 16-bit entries per row, as the renderer has
    // always reserved.
    void *area = kel::poly_allocate(static_cast<size_t>(rows) * 24);
    if (area == nullptr) return;
    kel::edges.area = area;
    edge_rows = rows;
}

KEL_API void kdeinit_triangle_renderer(void) noexcept { release_edge_tables(); }

KEL_API void ktriangle_solid(triangle_vertex *v) noexcept {
    // khline's span: both ends in either order, cut to the clip columns.
    auto plan = [](const kel::SpanRow<kel::x_only> &r) {
        int x1 = r.long_edge.column(), x2 = r.short_edge.column();
        if (x1 > x2) std::swap(x1, x2);
        if (x1 < r.left) x1 = r.left;
        if (x2 > r.right) x2 = r.right;
        return RampPlan{r.pixels + x1, x2 - x1 + 1, 0, 0};
    };
    const uint8_t color = current_color;
#if defined(KEL_SIMD_X86)
    if (kel::simd_level() >= kel::Simd::avx512vbmi) {
        kel::run_triangle<kel::x_only, false>(v, 0, plan, [color](const RampPlan &p) {
            if (p.n > 0) kel::fill_bytes_avx512(p.d, p.n, color);
        });
        return;
    }
#endif
    kel::run_triangle<kel::x_only, false>(v, 0, plan, [color](const RampPlan &p) {
        if (p.n > 0) kel::fill_bytes(p.d, p.n, color);
    });
}

KEL_API void ktriangle_gouraud(triangle_vertex *v) noexcept {
    kel::run_triangle<kel::color, true>(v, 0, gouraud_plan<false>, [](const RampPlan &p) {
        if (p.n > 0) kel::ramp_fill(p.d, p.n, p.c, p.step);
    });
}

KEL_API void ktriangle_translucent_gouraud(triangle_vertex *v, uint8_t *table) noexcept {
    if (table == nullptr) return;
    kel::run_triangle<kel::color, false>(v, 0, gouraud_plan<true>,
                                         [table](const RampPlan &p) { translucent_ramp(p, table); });
}

}  // extern "C"
