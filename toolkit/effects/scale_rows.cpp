// Row kernels of the scaling calls.
#include "effects/scale_rows.h"

#include <algorithm>
#include <cstring>

#include "core/simd.h"

#if defined(KEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace kel {

// Fills destination rows by picking source columns, either pixel by pixel or through a plan.
// plan_columns works out the source column of each destination pixel once and turns the columns
// into load offsets and shuffle indices; the shuffle_row functions then apply them to a source row
// and need a plan for which plan_columns returned true. The plan also settles the kernel: 64-pixel
// chunks when chunks64 is above 0, otherwise 16-pixel chunks specialised on the number of loads.
// Opaque kernels store every pixel, transparent ones keep the destination where the source is 0.
void scale_row_opaque(uint8_t *dst, const uint8_t *src, int count, Step16 start, Step16 step) {
    int32_t at = start.whole;
    uint32_t frac = start.frac;
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const uint8_t a = src[at];
        advance(at, frac, step);
        const uint8_t b = src[at];
        advance(at, frac, step);
        // The first pixel goes in the low byte, which a little-endian store puts at dst[i].
        const uint16_t pair = static_cast<uint16_t>(a | (b << 8));
        std::memcpy(dst + i, &pair, 2);
    }
    // An odd count leaves one pixel, and at already stands on its column.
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

#if defined(KEL_SIMD_X86)

bool have_shuffle_kernels() { return simd_level() >= Simd::ssse3; }

namespace {

// The first destination pixel of chunk k of the size-pixel chunks of a row
// of count >= size pixels: the last chunk ends at the row's last pixel,
// overlapping the one before it.
inline int chunk_start(int k, int size, int count) { return std::min(size * k, count - size); }

// The most source columns that the pixels of one size-pixel chunk span.
inline int widest_span(const int32_t *cols, int count, int size) {
    // Only the first and last column of a chunk are compared, which relies on columns never
    // decreasing along the row. Columns 0, 2, ... 30 give a span of 31, hence two 16-byte loads.
    int span = 0;
    for (int k = 0; k < (count + size - 1) / size; ++k) {
        const int d = chunk_start(k, size, count);
        span = std::max(span, cols[d + size - 1] - cols[d] + 1);
    }
    return span;
}

}  // namespace

bool plan_columns(ColumnPlan *plan, int count, Step16 start, Step16 step, int source_width) {
    // Fewer than 16 destination pixels would make chunk_start negative, and more than max_columns
    // would overrun cols and the plan's arrays.
    if (count < 16 || count > ColumnPlan::max_columns || source_width < 16) return false;
    int32_t cols[ColumnPlan::max_columns];
    int32_t at = start.whole;
    uint32_t frac = start.frac;
    for (int i = 0; i < count; ++i) {
        cols[i] = at;
        if (i + 1 < count) advance(at, frac, step);
    }
    // Rounded up, so a partial chunk counts: 40 pixels make 3 chunks, starting at 0, 16 and 24.
    const int chunks = (count + 15) / 16;
    // The loads a chunk needs for the source columns of its 16 pixels.
    const int loads = (widest_span(cols, count, 16) + 15) / 16;
    const int reach = 16 * loads;
    // A row shorter than reach would make the load offsets below negative. Up to here nothing is
    // written to the plan, so a refusal leaves it as it was.
    if (loads > ColumnPlan::max_loads || source_width < reach) return false;
    plan->chunks = chunks;
    plan->loads = loads;
    // Cleared first, so that a reused plan does not keep 64-pixel chunks from an earlier call when
    // the conditions below fail.
    plan->chunks64 = 0;
    if (simd_level() >= Simd::avx512vbmi && count >= 64 && source_width >= 128) {
        const int chunks64 = (count + 63) / 64;
        const int span64 = widest_span(cols, count, 64);
        // The narrow permute reads 128 bytes and the wide one 256, however few of them are used,
        // so the row must hold that many. A span of 150 takes the wide form and needs 256 source
        // pixels.
        const int reach64 = span64 <= 128 ? 128 : 256;
        if (span64 <= 256 && source_width >= reach64) {
            plan->chunks64 = chunks64;
            plan->wide64 = reach64 == 256;
            for (int k = 0; k < chunks64; ++k) {
                const int d = chunk_start(k, 64, count);
                const int32_t load = std::min(cols[d], source_width - reach64);
                plan->load64[k] = load;
                plan->dst64[k] = d;
                // The offset fits a byte because a chunk reaches over at most 256 columns; in the
                // narrow form it stays below 128, so the top bit is clear.
                for (int i = 0; i < 64; ++i) plan->pick64[k][i] = static_cast<uint8_t>(cols[d + i] - load);
            }
        }
    }
    for (int k = 0; k < chunks; ++k) {
        const int d = chunk_start(k, 16, count);
        // Near the row's end the load is pulled back so that its last byte is the row's last
        // pixel. With 200 source pixels, a reach of 32 and a first column of 180, it starts at 168
        // and the first pixel has offset 12.
        const int32_t load = std::min(cols[d], source_width - reach);
        plan->load[k] = load;
        plan->dst[k] = d;
        for (int j = 0; j < loads; ++j)
            for (int i = 0; i < 16; ++i) {
                const int idx = cols[d + i] - load - 16 * j;
                // Each offset falls in exactly one load; the others get 80h, for which the byte
                // shuffle yields 0. Offset 20 gives 80h for load 0 and index 4 for load 1.
                plan->pick[k][j][i] = static_cast<uint8_t>(idx >= 0 && idx < 16 ? idx : 0x80);
            }
    }
    return true;
}

namespace {

// The plan's fields are read into locals first: the byte stores could
// otherwise alias them and force a reload per chunk.
template <int Loads>
__attribute__((target("ssse3"))) inline __m128i gather_chunk(const uint8_t *src, int32_t load,
                                                             const uint8_t (*pick)[16]) {
    // Shuffles each load by its own indices and ORs the results; since a pixel is nonzero in at
    // most one of them, the OR merges without a mask. The index loads are aligned ones and depend
    // on the alignment of ColumnPlan::pick.
    const uint8_t *p = src + load;
    __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                                 _mm_load_si128(reinterpret_cast<const __m128i *>(pick[0])));
#pragma GCC unroll 8
    for (int j = 1; j < Loads; ++j)
        v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * j)),
                                             _mm_load_si128(reinterpret_cast<const __m128i *>(pick[j]))));
    return v;
}

// Gathers each chunk once and stores it to every copy, so further copies cost only stores. One and
// two copies have loops of their own; the last branch takes any other number and stores nothing
// for 0.
template <int Loads>
__attribute__((target("ssse3"))) void opaque_chunks(const ColumnPlan &plan, uint8_t *dst, ptrdiff_t stride,
                                                    int copies, const uint8_t *src) {
    const int chunks = plan.chunks;
    const int32_t *load = plan.load, *at = plan.dst;
    auto *const pick = plan.pick;
    if (copies == 1) {
        // Chunk k lies at 16 k, except the last one.
        for (int k = 0; k + 1 < chunks; ++k) _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16 * k), gather_chunk<Loads>(src, load[k], pick[k]));
        // The last chunk is stored at its planned position, since 16 k would run past the row when
        // the count is not a multiple of 16.
        const int k = chunks - 1;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + at[k]), gather_chunk<Loads>(src, load[k], pick[k]));
    } else if (copies == 2) {
        uint8_t *row2 = dst + stride;
        for (int k = 0; k + 1 < chunks; ++k) {
            const __m128i v = gather_chunk<Loads>(src, load[k], pick[k]);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16 * k), v);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row2 + 16 * k), v);
        }
        const int k = chunks - 1;
        const __m128i v = gather_chunk<Loads>(src, load[k], pick[k]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + at[k]), v);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row2 + at[k]), v);
    } else {
        for (int k = 0; k < chunks; ++k) {
            const __m128i v = gather_chunk<Loads>(src, load[k], pick[k]);
            uint8_t *out = dst + at[k];
            for (int c = 0; c < copies; ++c, out += stride) _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
        }
    }
}

// Redoing pixels where the last chunk overlaps is harmless: drawn ones get the same value again
// and holes keep what is there.
template <int Loads>
__attribute__((target("ssse3"))) void transparent_chunks(const ColumnPlan &plan, uint8_t *dst, ptrdiff_t stride,
                                                         int copies, const uint8_t *src) {
    const int chunks = plan.chunks;
    const int32_t *load = plan.load, *at = plan.dst;
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < chunks; ++k) {
        const __m128i s = gather_chunk<Loads>(src, load[k], plan.pick[k]);
        const __m128i hole = _mm_cmpeq_epi8(s, zero);
        uint8_t *out = dst + at[k];
        for (int c = 0; c < copies; ++c, out += stride) {
            __m128i *p = reinterpret_cast<__m128i *>(out);
            // s is already 0 in the holes, so OR-ing in the masked destination completes the
            // blend. The destination is loaded anew for each copy because every row has its own
            // background.
            _mm_storeu_si128(p, _mm_or_si128(s, _mm_and_si128(hole, _mm_loadu_si128(p))));
        }
    }
}

// The avx512vbmi kernels of the 64-pixel chunks.
template <bool Wide>
KEL_TARGET_AVX512VBMI inline __m512i permute_chunk(const uint8_t *src, int32_t load, const uint8_t *pick) {
    const uint8_t *p = src + load;
    const __m512i at = _mm512_load_si512(pick);
    // The permute uses the low seven bits of each index, choosing among the 128 bytes of its two
    // registers. The index load above needs the 64-byte alignment of pick64.
    const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(p), at, _mm512_loadu_si512(p + 64));
    // The narrow form must return before the next loads, as its plan only guarantees 128 bytes
    // inside the row.
    if (!Wide) return low;
    // Bytes 128 to 255 where the index's top bit is set.
    const __m512i high = _mm512_permutex2var_epi8(_mm512_loadu_si512(p + 128), at, _mm512_loadu_si512(p + 192));
    // Index 200 has its top bit set and low bits 72, so it takes byte 72 of the upper half, which
    // is byte 200 from the load offset.
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(at), low, high);
}

template <bool Wide>
KEL_TARGET_AVX512VBMI void opaque_chunks64(const ColumnPlan &plan, uint8_t *dst, ptrdiff_t stride, int copies,
                                           const uint8_t *src) {
    for (int k = 0; k < plan.chunks64; ++k) {
        const __m512i v = permute_chunk<Wide>(src, plan.load64[k], plan.pick64[k]);
        uint8_t *out = dst + plan.dst64[k];
        for (int c = 0; c < copies; ++c, out += stride) _mm512_storeu_si512(out, v);
    }
}

template <bool Wide>
KEL_TARGET_AVX512VBMI void transparent_chunks64(const ColumnPlan &plan, uint8_t *dst, ptrdiff_t stride,
                                                int copies, const uint8_t *src) {
    for (int k = 0; k < plan.chunks64; ++k) {
        const __m512i v = permute_chunk<Wide>(src, plan.load64[k], plan.pick64[k]);
        // One bit per nonzero pixel; the masked store then leaves the other bytes alone without
        // loading the destination.
        const __mmask64 drawn = _mm512_test_epi8_mask(v, v);
        uint8_t *out = dst + plan.dst64[k];
        for (int c = 0; c < copies; ++c, out += stride) _mm512_mask_storeu_epi8(out, drawn, v);
    }
}

// Runs kernel<Loads> for the plan's number of loads.
template <template <int> class Kernel>
__attribute__((target("ssse3"))) void by_loads(const ColumnPlan &plan, uint8_t *dst, ptrdiff_t stride, int copies,
                                               const uint8_t *src) {
    // Turns the run-time count into a template argument, giving each kernel a fixed inner loop.
    // plan_columns refuses more than max_loads, so default stands for 8.
    switch (plan.loads) {
    case 1: Kernel<1>::run(plan, dst, stride, copies, src); break;
    case 2: Kernel<2>::run(plan, dst, stride, copies, src); break;
    case 3: Kernel<3>::run(plan, dst, stride, copies, src); break;
    case 4: Kernel<4>::run(plan, dst, stride, copies, src); break;
    case 5: Kernel<5>::run(plan, dst, stride, copies, src); break;
    case 6: Kernel<6>::run(plan, dst, stride, copies, src); break;
    case 7: Kernel<7>::run(plan, dst, stride, copies, src); break;
    default: Kernel<8>::run(plan, dst, stride, copies, src); break;
    }
}

// A struct around the function, because a template can be passed as a template argument only if it
// is a class or alias template.
template <int Loads>
struct Opaque {
    __attribute__((target("ssse3"))) static void run(const ColumnPlan &plan, uint8_t *dst, ptrdiff_t stride,
                                                     int copies, const uint8_t *src) {
        opaque_chunks<Loads>(plan, dst, stride, copies, src);
    }
};

template <int Loads>
struct Transparent {
    __attribute__((target("ssse3"))) static void run(const ColumnPlan &plan, uint8_t *dst, ptrdiff_t stride,
                                                     int copies, const uint8_t *src) {
        transparent_chunks<Loads>(plan, dst, stride, copies, src);
    }
};

}  // namespace

void shuffle_row_opaque(const ColumnPlan &plan, uint8_t *dst, ptrdiff_t stride, int copies, const uint8_t *src) {
    // The processor is not tested again: plan_columns sets chunks64 above 0 only where the
    // avx512vbmi kernels can run.
    if (plan.chunks64 > 0 && plan.wide64)
        opaque_chunks64<true>(plan, dst, stride, copies, src);
    else if (plan.chunks64 > 0)
        opaque_chunks64<false>(plan, dst, stride, copies, src);
    else
        by_loads<Opaque>(plan, dst, stride, copies, src);
}

void shuffle_row_transparent(const ColumnPlan &plan, uint8_t *dst, ptrdiff_t stride, int copies,
                             const uint8_t *src) {
    if (plan.chunks64 > 0 && plan.wide64)
        transparent_chunks64<true>(plan, dst, stride, copies, src);
    else if (plan.chunks64 > 0)
        transparent_chunks64<false>(plan, dst, stride, copies, src);
    else
        by_loads<Transparent>(plan, dst, stride, copies, src);
}

#else

// Without the x86 kernels both queries answer false, so no plan arises for the empty functions
// below to apply.
bool have_shuffle_kernels() { return false; }
bool plan_columns(ColumnPlan *, int, Step16, Step16, int) { return false; }
void shuffle_row_opaque(const ColumnPlan &, uint8_t *, ptrdiff_t, int, const uint8_t *) {}
void shuffle_row_transparent(const ColumnPlan &, uint8_t *, ptrdiff_t, int, const uint8_t *) {}

#endif

}  // namespace kel
