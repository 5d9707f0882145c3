// Converting the 8-bit screen memory through the colour registers into the
// window's 32-bit pixels: every byte becomes the 32-bit word of its colour
// in a 256-word table.
//
// Eight source bytes are read as one 64-bit word and their table words
// gathered into vector registers four at a time, so that each pixel costs
// one table load and a share of one wide store; the AVX2 path (chosen once
// by the toolkit's dispatch, core/simd.h) stores sixteen pixels a step, the
// SSE2 path eight, the portable form one. The processor's own gather
// instruction measures slower than this on today's processors. Every path
// gives the same words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/simd.h"

#if defined(KEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace kelp_frame {

// The last n < 8 (or, without SSE2, all n) pixels of a row.
inline void convert_plain(uint32_t *dst, const uint8_t *src, int n, const uint32_t *table) {
    for (int x = 0; x < n; ++x) dst[x] = table[src[x]];
}

#if defined(KEL_SIMD_X86)
// The table words of the four bytes of b, lowest byte first.
inline __m128i quad_sse2(uint32_t b, const uint32_t *table) {
    const __m128i w0 = _mm_cvtsi32_si128(static_cast<int>(table[b & 255]));
    const __m128i w1 = _mm_cvtsi32_si128(static_cast<int>(table[(b >> 8) & 255]));
    const __m128i w2 = _mm_cvtsi32_si128(static_cast<int>(table[(b >> 16) & 255]));
    const __m128i w3 = _mm_cvtsi32_si128(static_cast<int>(table[b >> 24]));
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(w0, w1), _mm_unpacklo_epi32(w2, w3));
}

inline void convert_row_sse2(uint32_t *dst, const uint8_t *src, int n, const uint32_t *table) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        uint64_t b;
        std::memcpy(&b, src + x, 8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), quad_sse2(static_cast<uint32_t>(b), table));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x + 4), quad_sse2(static_cast<uint32_t>(b >> 32), table));
    }
    convert_plain(dst + x, src + x, n - x, table);
}
#endif

#if defined(KEL_SIMD_X86)
__attribute__((target("avx2"))) inline __m128i quad_avx2(uint32_t b, const uint32_t *table) {
    __m128i w = _mm_cvtsi32_si128(static_cast<int>(table[b & 255]));
    w = _mm_insert_epi32(w, static_cast<int>(table[(b >> 8) & 255]), 1);
    w = _mm_insert_epi32(w, static_cast<int>(table[(b >> 16) & 255]), 2);
    return _mm_insert_epi32(w, static_cast<int>(table[b >> 24]), 3);
}

__attribute__((target("avx2"))) inline void convert_rows_avx2(uint8_t *dst, ptrdiff_t pitch, const uint8_t *src,
                                                               int width, int height, const uint32_t *table) {
    for (int y = 0; y < height; ++y, dst += pitch, src += width) {
        uint32_t *out = reinterpret_cast<uint32_t *>(dst);
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            uint64_t b0, b1;
            std::memcpy(&b0, src + x, 8);
            std::memcpy(&b1, src + x + 8, 8);
            const __m128i q0 = quad_avx2(static_cast<uint32_t>(b0), table);
            const __m128i q1 = quad_avx2(static_cast<uint32_t>(b0 >> 32), table);
            const __m128i q2 = quad_avx2(static_cast<uint32_t>(b1), table);
            const __m128i q3 = quad_avx2(static_cast<uint32_t>(b1 >> 32), table);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_set_m128i(q1, q0));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x + 8), _mm256_set_m128i(q3, q2));
        }
        convert_row_sse2(out + x, src + x, width - x, table);
    }
}
#endif

// Converts width x height pixels (rows back to back in src) into rows of
// 32-bit words that start pitch bytes apart in dst, on the path that
// kel::simd_level() gives.
inline void convert_frame(uint8_t *dst, ptrdiff_t pitch, const uint8_t *src, int width, int height,
                          const uint32_t *table) {
#if defined(KEL_SIMD_X86)
    if (kel::simd_level() >= kel::Simd::avx2) {
        convert_rows_avx2(dst, pitch, src, width, height, table);
        return;
    }
#endif
    for (int y = 0; y < height; ++y, dst += pitch, src += width) {
#if defined(KEL_SIMD_X86)
        convert_row_sse2(reinterpret_cast<uint32_t *>(dst), src, width, table);
#else
        convert_plain(reinterpret_cast<uint32_t *>(dst), src, width, table);
#endif
    }
}

}  // namespace kelp_frame
