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

// The Gouraud span of a row between the long and the short edge. The colour
// step comes from the unclipped span; a left-clipped span starts with the
// colour it has at clip_left. Translucent spans leave out the right end.
template <bool Translucent>
inline void gouraud_span(const kel::SpanRow &r, const uint8_t *table) {
    int x1 = r.tables.long_x[r.y], x2 = r.tables.short_x[r.y];
    int32_t c1 = r.tables.long_color[r.y], c2 = r.tables.short_color[r.y];
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(c1, c2);
    }
    if (x2 < r.left || x1 > r.right) return;
    const int32_t step = kel::Divisor::of(x2 - x1 + 1)(c2 - c1 + 1);
    int32_t c = c1;
    if (x2 > r.right) x2 = r.right;
    if (x1 < r.left) {
        c = kel::add32(c, kel::mul32(r.left - x1, step));
        x1 = r.left;
    }
    const int n = x2 - x1 + (Translucent ? 0 : 1);
    if (n <= 0) return;
    uint8_t *d = r.pixels + x1;
    uint32_t col = static_cast<uint32_t>(c);
    const uint32_t s = static_cast<uint32_t>(step);
    if (!Translucent) {
        kel::ramp_fill(d, n, col, s);
        return;
    }
    int i = 0;
#if defined(KEL_SIMD_X86)
    // Colours sixteen at a time, then one table look-up per pixel.
    kel::RampLanes run(col, s);
    const __m128i by16 = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(s << 4)));
    for (; i + 16 <= n; i += 16, col += 16u * s) {
        alignas(16) uint8_t k[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(k), run.bytes());
        run.lo = _mm_add_epi16(run.lo, by16);
        run.hi = _mm_add_epi16(run.hi, by16);
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) d[i + j] = table[(static_cast<uint32_t>(d[i + j]) << 8) | k[j]];
    }
#endif
    for (; i < n; ++i, col += s) d[i] = table[(static_cast<uint32_t>(d[i]) << 8) | ((col >> 8) & 255u)];
}

}  // namespace

extern "C" {

KEL_API void kinit_triangle_renderer(int16_t rows) {
    release_edge_tables();
    if (rows <= 0) return;
    const size_t n = static_cast<size_t>(rows);
    // Four 32-bit tables, then four 16-bit ones: 24 bytes per row.
    void *area = kel::poly_allocate(n * 24);
    if (area == nullptr) return;
    auto *wide = static_cast<int32_t *>(area);
    kel::edges.area = area;
    kel::edges.long_u = wide;
    kel::edges.long_v = wide + n;
    kel::edges.short_u = wide + 2 * n;
    kel::edges.short_v = wide + 3 * n;
    auto *narrow = reinterpret_cast<uint16_t *>(wide + 4 * n);
    kel::edges.long_color = narrow;
    kel::edges.short_color = narrow + n;
    kel::edges.long_x = reinterpret_cast<int16_t *>(narrow + 2 * n);
    kel::edges.short_x = reinterpret_cast<int16_t *>(narrow + 3 * n);
    edge_rows = rows;
}

KEL_API void kdeinit_triangle_renderer(void) { release_edge_tables(); }

KEL_API void ktriangle_solid(triangle_vertex *v) {
    kel::run_triangle<kel::x_only, false>(v, 0, [](const kel::SpanRow &r) {
        // khline's span: both ends in either order, cut to the clip columns.
        int x1 = r.tables.long_x[r.y], x2 = r.tables.short_x[r.y];
        if (x1 > x2) std::swap(x1, x2);
        if (x1 < r.left) x1 = r.left;
        if (x2 > r.right) x2 = r.right;
        if (x2 >= x1) kel::fill_run(r.pixels + x1, x2 - x1 + 1);
    });
}

KEL_API void ktriangle_gouraud(triangle_vertex *v) {
    kel::run_triangle<kel::color, true>(v, 0, [](const kel::SpanRow &r) { gouraud_span<false>(r, nullptr); });
}

KEL_API void ktriangle_translucent_gouraud(triangle_vertex *v, uint8_t *table) {
    if (table == nullptr) return;
    kel::run_triangle<kel::color, false>(v, 0, [table](const kel::SpanRow &r) { gouraud_span<true>(r, table); });
}

}  // extern "C"
