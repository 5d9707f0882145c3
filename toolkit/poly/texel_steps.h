// Texel addresses of the textured triangle spans, eight pixels at a time.
// Pixel k of a span reads the texel of the packed coordinate t + k x step
// (modulo 2^32): texture column bits 8-15, texture row bits 24-31, so the
// address row x 256 + column is ((t >> 16) AND FF00h) OR ((t >> 8) AND FFh).
// The vector path forms eight such addresses with a few lane operations;
// the texel reads themselves stay plain byte loads.
#pragma once

#include <cstdint>

#include "core/simd.h"

#if defined(KEL_SIMD_X86)
#include <emmintrin.h>
#endif

namespace kel {

inline uint32_t texel_index(uint32_t t) { return ((t >> 16) & 0xFF00u) | ((t >> 8) & 0xFFu); }

// Steps through the addresses of a span: next8 gives those of the next eight
// pixels.
class TexelSteps {
public:
    TexelSteps(uint32_t t, uint32_t step) {
#if defined(KEL_SIMD_X86)
        lo_ = _mm_setr_epi32(static_cast<int32_t>(t), static_cast<int32_t>(t + step),
                             static_cast<int32_t>(t + 2 * step), static_cast<int32_t>(t + 3 * step));
        const __m128i four = _mm_set1_epi32(static_cast<int32_t>(4 * step));
        hi_ = _mm_add_epi32(lo_, four);
        eight_ = _mm_add_epi32(four, four);
#else
        t_ = t;
        step_ = step;
#endif
    }
#if defined(KEL_SIMD_X86)
    void next8(uint32_t *index) {
        _mm_store_si128(reinterpret_cast<__m128i *>(index), addresses(lo_));
        _mm_store_si128(reinterpret_cast<__m128i *>(index + 4), addresses(hi_));
        lo_ = _mm_add_epi32(lo_, eight_);
        hi_ = _mm_add_epi32(hi_, eight_);
    }
#else
    void next8(uint32_t *index) {
        for (int k = 0; k < 8; ++k) index[k] = texel_index(t_ + static_cast<uint32_t>(done_ + k) * step_);
        done_ += 8;
    }
#endif

private:
#if defined(KEL_SIMD_X86)
    static __m128i addresses(__m128i t) {
        const __m128i row = _mm_and_si128(_mm_srli_epi32(t, 16), _mm_set1_epi32(0xFF00));
        const __m128i column = _mm_and_si128(_mm_srli_epi32(t, 8), _mm_set1_epi32(0xFF));
        return _mm_or_si128(row, column);
    }
    __m128i lo_, hi_, eight_;
#else
    uint32_t t_, step_;
    int done_ = 0;
#endif
};

}  // namespace kel
