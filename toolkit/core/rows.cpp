// Row kernels. The transparent copy keeps the destination byte wherever the
// source byte is 0: dst = (src == 0 ? dst : src), a whole vector a step.
// Each vector unit has its own rectangle loop with its row kernel inlined,
// chosen once per call (core/simd.h). A row that does not fill its last
// vector ends with one step that overlaps the one before, which the blend
// allows because it gives the same byte when applied twice; that step is
// computed before the row's first store, so that it never loads bytes that
// a store has only just written (a load the processor cannot forward).
#include "core/rows.h"

#include <cstring>

#include "core/simd.h"

#if defined(KEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace kel {

namespace {

#if defined(KEL_SIMD_X86)
inline __m128i blend16(__m128i s, __m128i d) {
    return _mm_or_si128(s, _mm_and_si128(_mm_cmpeq_epi8(s, _mm_setzero_si128()), d));
}

inline __m128i blend_at16(const uint8_t *dst, const uint8_t *src) {
    return blend16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst)));
}

inline void store16(uint8_t *dst, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), v); }

inline __m128i blend_at8(const uint8_t *dst, const uint8_t *src) {
    return blend16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src)),
                   _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dst)));
}

inline void store8(uint8_t *dst, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), v); }

inline void blend_step16(uint8_t *dst, const uint8_t *src) { store16(dst, blend_at16(dst, src)); }
#endif

// Rows shorter than one SSE2 vector, and the whole row without SSE2.
inline void short_row(uint8_t *dst, const uint8_t *src, size_t n) {
#if defined(KEL_SIMD_X86)
    if (n >= 8) {
        const __m128i head = blend_at8(dst, src), tail = blend_at8(dst + n - 8, src + n - 8);
        store8(dst, head);
        store8(dst + n - 8, tail);
        return;
    }
#endif
    for (size_t i = 0; i < n; ++i)
        if (src[i] != 0) dst[i] = src[i];
}

inline void row_baseline(uint8_t *dst, const uint8_t *src, size_t n) {
#if defined(KEL_SIMD_X86)
    if (n >= 16) {
        const __m128i tail = blend_at16(dst + n - 16, src + n - 16);
        for (size_t i = 0; i + 16 <= n; i += 16) blend_step16(dst + i, src + i);
        store16(dst + n - 16, tail);
        return;
    }
#endif
    short_row(dst, src, n);
}

void rect_baseline(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride, size_t width,
                   size_t rows) {
    for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride) row_baseline(dst, src, width);
}

#if defined(KEL_SIMD_X86)
__attribute__((target("avx2"))) inline __m256i blend_at32(const uint8_t *dst, const uint8_t *src) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst));
    return _mm256_blendv_epi8(s, d, _mm256_cmpeq_epi8(s, _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) inline void store32(uint8_t *dst, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), v);
}

__attribute__((target("avx2"))) inline void row_avx2(uint8_t *dst, const uint8_t *src, size_t n) {
    if (n >= 32) {
        const __m256i tail = blend_at32(dst + n - 32, src + n - 32);
        size_t i = 0;
        for (; i + 64 <= n; i += 64) {
            const __m256i a = blend_at32(dst + i, src + i), b = blend_at32(dst + i + 32, src + i + 32);
            store32(dst + i, a);
            store32(dst + i + 32, b);
        }
        if (i + 32 <= n) store32(dst + i, blend_at32(dst + i, src + i));
        store32(dst + n - 32, tail);
        return;
    }
    if (n >= 16) {
        const __m128i head = blend_at16(dst, src), tail = blend_at16(dst + n - 16, src + n - 16);
        store16(dst, head);
        store16(dst + n - 16, tail);
        return;
    }
    short_row(dst, src, n);
}

__attribute__((target("avx2"))) void rect_avx2(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src,
                                               ptrdiff_t src_stride, size_t width, size_t rows) {
    for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride) row_avx2(dst, src, width);
}
#endif

}  // namespace

void copy_row_transparent(uint8_t *dst, const uint8_t *src, size_t n) { copy_rect_transparent(dst, 0, src, 0, n, 1); }

void copy_rect_opaque(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride, size_t width,
                      size_t rows) {
    if (dst_stride == src_stride && static_cast<size_t>(dst_stride) == width) {
        std::memcpy(dst, src, width * rows);
        return;
    }
    for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride) std::memcpy(dst, src, width);
}

void copy_rect_transparent(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride,
                           size_t width, size_t rows) {
    if (rows > 1 && dst_stride == src_stride && static_cast<size_t>(dst_stride) == width) {
        width *= rows;  // rows back to back in both: one long row
        rows = 1;
    }
#if defined(KEL_SIMD_X86)
    if (simd_level() >= Simd::avx2) {
        rect_avx2(dst, dst_stride, src, src_stride, width, rows);
        return;
    }
#endif
    rect_baseline(dst, dst_stride, src, src_stride, width, rows);
}

}  // namespace kel
