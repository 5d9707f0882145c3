// Converting the 8-bit screen memory through the colour registers into the
// window's 32-bit pixels: every byte becomes the 32-bit word of its colour
// in a 256-word table.
//
// Eight source bytes are read as one 64-bit word and their table words
// gathered into vector registers four at a time, so that each pixel costs
// one table load and a share of one wide store; the AVX2 path (chosen once
// by the toolkit's dispatch, core/simd.h) stores sixteen pixels a step, the
// SSE2 path eight, the portable form one. The processor's own gather
// instruction measures slower than this on today's processors. The
// avx512vbmi path loads no table word per pixel: it looks the pixels up in
// the table's four byte planes, 64 at a time (see BytePlanes). Every path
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

#if defined(KEL_SIMD_X86)
// The avx512vbmi path works on byte planes: plane k holds byte k of every
// table word, 256 bytes in four registers, and 64 pixels look each plane up
// by two two-register byte permutes and a blend on the pixel's top bit. The
// four planes' bytes are then interleaved into 64 words. Masked loads and
// stores end each row at its last pixel. (The zero-masked forms of the
// intrinsics, with every lane kept, stand for the plain ones: GCC 12 warns
// of the undefined vector that the plain ones pass inside.)
struct BytePlanes {
    __m512i part[4][4];  // plane k, entries 64 j to 64 j + 63
};

KEL_TARGET_AVX512VBMI inline void load_planes(BytePlanes *planes, const uint32_t *table) {
    alignas(64) uint8_t bytes[4][256];
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k) bytes[k][i] = static_cast<uint8_t>(table[i] >> (8 * k));
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) planes->part[k][j] = _mm512_load_si512(bytes[k] + 64 * j);
}

KEL_TARGET_AVX512VBMI inline __m512i plane_bytes(const BytePlanes &planes, int k, __m512i v) {
    const __m512i low = _mm512_permutex2var_epi8(planes.part[k][0], v, planes.part[k][1]);
    const __m512i high = _mm512_permutex2var_epi8(planes.part[k][2], v, planes.part[k][3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

KEL_TARGET_AVX512VBMI inline void convert_rows_vbmi(uint8_t *dst, ptrdiff_t pitch, const uint8_t *src, int width, int height,
                                        const uint32_t *table) {
    BytePlanes planes;
    load_planes(&planes, table);
    for (int y = 0; y < height; ++y, dst += pitch, src += width) {
        uint32_t *out = reinterpret_cast<uint32_t *>(dst);
        for (int x = 0; x < width; x += 64) {
            const int n = width - x;
            const __mmask64 in_row = n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
            const __m512i v = _mm512_maskz_loadu_epi8(in_row, src + x);
            const __m512i b0 = plane_bytes(planes, 0, v), b1 = plane_bytes(planes, 1, v);
            const __m512i b2 = plane_bytes(planes, 2, v), b3 = plane_bytes(planes, 3, v);
            // Per 128-bit lane L (pixels 16 L to 16 L + 15): w0 holds its
            // pixels 0-3, w1 4-7, w2 8-11, w3 12-15.
            const __m512i lo01 = _mm512_maskz_unpacklo_epi8(~__mmask64{0}, b0, b1), hi01 = _mm512_maskz_unpackhi_epi8(~__mmask64{0}, b0, b1);
            const __m512i lo23 = _mm512_maskz_unpacklo_epi8(~__mmask64{0}, b2, b3), hi23 = _mm512_maskz_unpackhi_epi8(~__mmask64{0}, b2, b3);
            const __m512i w0 = _mm512_maskz_unpacklo_epi16(~__mmask32{0}, lo01, lo23), w1 = _mm512_maskz_unpackhi_epi16(~__mmask32{0}, lo01, lo23);
            const __m512i w2 = _mm512_maskz_unpacklo_epi16(~__mmask32{0}, hi01, hi23), w3 = _mm512_maskz_unpackhi_epi16(~__mmask32{0}, hi01, hi23);
            // Lanes into pixel order.
            const __m512i t0 = _mm512_maskz_shuffle_i64x2(0xFF, w0, w1, 0x44), t1 = _mm512_maskz_shuffle_i64x2(0xFF, w2, w3, 0x44);
            const __m512i t2 = _mm512_maskz_shuffle_i64x2(0xFF, w0, w1, 0xEE), t3 = _mm512_maskz_shuffle_i64x2(0xFF, w2, w3, 0xEE);
            const __m512i words[4] = {_mm512_maskz_shuffle_i64x2(0xFF, t0, t1, 0x88), _mm512_maskz_shuffle_i64x2(0xFF, t0, t1, 0xDD),
                                      _mm512_maskz_shuffle_i64x2(0xFF, t2, t3, 0x88), _mm512_maskz_shuffle_i64x2(0xFF, t2, t3, 0xDD)};
            for (int q = 0; q < 4; ++q) {
                const int left = n - 16 * q;
                if (left <= 0) break;
                const __mmask16 m = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
                _mm512_mask_storeu_epi32(out + x + 16 * q, m, words[q]);
            }
        }
    }
}

#endif

// Converts width x height pixels (rows back to back in src) into rows of
// 32-bit words that start pitch bytes apart in dst, on the path that
// kel::simd_level() gives.
inline void convert_frame(uint8_t *dst, ptrdiff_t pitch, const uint8_t *src, int width, int height,
                          const uint32_t *table) {
#if defined(KEL_SIMD_X86)
    if (kel::simd_level() >= kel::Simd::avx512vbmi) {
        convert_rows_vbmi(dst, pitch, src, width, height, table);
        return;
    }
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
