// Row kernels of the scaling calls.
#include "effects/scale_rows.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KEL_HAVE_X86 1
#endif

namespace kel {

void scale_row_opaque(uint8_t *dst, const uint8_t *src, int count, Step16 start, Step16 step) {
    int32_t at = start.whole;
    uint32_t frac = start.frac;
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const uint8_t a = src[at];
        advance(at, frac, step);
        const uint8_t b = src[at];
        advance(at, frac, step);
        const uint16_t pair = static_cast<uint16_t>(a | (b << 8));
        std::memcpy(dst + i, &pair, 2);
    }
    if (i < count) dst[i] = src[at];
}

void scale_row_transparent(uint8_t *dst, const uint8_t *src, int count, Step16 start, Step16 step) {
    int32_t at = start.whole;
    uint32_t frac = start.frac;
    for (int i = 0; i < count; ++i) {
        const uint8_t s = src[at];
        if (s != 0) dst[i] = s;
        advance(at, frac, step);
    }
}

#if defined(KEL_HAVE_X86)

bool have_shuffle_kernels() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

bool plan_columns(ColumnPlan *plan, int count, Step16 start, Step16 step, int source_width) {
    if (count < 16 || count > ColumnPlan::max_columns || source_width < 16) return false;
    int32_t cols[ColumnPlan::max_columns];
    int32_t at = start.whole;
    uint32_t frac = start.frac;
    for (int i = 0; i < count; ++i) {
        cols[i] = at;
        if (i + 1 < count) advance(at, frac, step);
    }
    const int chunks = (count + 15) / 16;
    // One load serves a chunk whose 16 pixels span at most 16 source bytes;
    // shrinking steps need two.
    int span = 0;
    for (int k = 0; k < chunks; ++k) {
        const int d = std::min(16 * k, count - 16);
        span = std::max(span, cols[d + 15] - cols[d] + 1);
    }
    const bool wide = span > 16;
    const int reach = wide ? 32 : 16;
    if (span > reach || source_width < reach) return false;
    plan->chunks = chunks;
    plan->wide = wide;
    for (int k = 0; k < chunks; ++k) {
        const int d = std::min(16 * k, count - 16);
        const int32_t load = std::min(cols[d], source_width - reach);
        plan->load[k] = load;
        plan->dst[k] = d;
        for (int i = 0; i < 16; ++i) {
            const int idx = cols[d + i] - load;
            plan->lo[k][i] = static_cast<uint8_t>(idx < 16 ? idx : 0x80);
            plan->hi[k][i] = static_cast<uint8_t>(idx >= 16 ? idx - 16 : 0x80);
        }
    }
    return true;
}

namespace {

__attribute__((target("ssse3"))) inline __m128i gather_chunk(const ColumnPlan &plan, int k, const uint8_t *src) {
    const uint8_t *p = src + plan.load[k];
    __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                                 _mm_load_si128(reinterpret_cast<const __m128i *>(plan.lo[k])));
    if (plan.wide)
        v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)),
                                             _mm_load_si128(reinterpret_cast<const __m128i *>(plan.hi[k]))));
    return v;
}

}  // namespace

__attribute__((target("ssse3"))) void shuffle_row_opaque(const ColumnPlan &plan, uint8_t *dst, const uint8_t *src) {
    for (int k = 0; k < plan.chunks; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + plan.dst[k]), gather_chunk(plan, k, src));
}

__attribute__((target("ssse3"))) void shuffle_row_transparent(const ColumnPlan &plan, uint8_t *dst,
                                                              const uint8_t *src) {
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < plan.chunks; ++k) {
        __m128i *out = reinterpret_cast<__m128i *>(dst + plan.dst[k]);
        const __m128i s = gather_chunk(plan, k, src);
        const __m128i keep = _mm_and_si128(_mm_cmpeq_epi8(s, zero), _mm_loadu_si128(out));
        _mm_storeu_si128(out, _mm_or_si128(s, keep));
    }
}

#else

bool have_shuffle_kernels() { return false; }
bool plan_columns(ColumnPlan *, int, Step16, Step16, int) { return false; }
void shuffle_row_opaque(const ColumnPlan &, uint8_t *, const uint8_t *) {}
void shuffle_row_transparent(const ColumnPlan &, uint8_t *, const uint8_t *) {}

#endif

}  // namespace kel
