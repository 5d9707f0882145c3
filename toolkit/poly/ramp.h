// The colour ramp of the Gouraud spans: pixel k of a run gets bits 8 to 15
// of c + k x step. Only the low 16 bits of the running value reach a pixel,
// so the vector path steps eight 16-bit lanes at once and packs their high
// bytes; its result is the plain pixel-by-pixel loop's.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel {

// Writes the n >= 0 pixels of the ramp from c by step (8.8, wrapping) at d.
inline void ramp_fill(uint8_t *d, int n, uint32_t c, uint32_t step) {
#if defined(__SSE2__)
    if (n >= 16) {
        const uint16_t c16 = static_cast<uint16_t>(c), s16 = static_cast<uint16_t>(step);
        alignas(16) uint16_t lanes[8];
        for (int k = 0; k < 8; ++k) lanes[k] = static_cast<uint16_t>(c16 + k * s16);
        __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i *>(lanes));
        __m128i hi = _mm_add_epi16(lo, _mm_set1_epi16(static_cast<int16_t>(s16 << 3)));
        const __m128i by16 = _mm_set1_epi16(static_cast<int16_t>(s16 << 4));
        const int blocks = n >> 4;
        for (int b = 0; b < blocks; ++b) {
            const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), bytes);
            lo = _mm_add_epi16(lo, by16);
            hi = _mm_add_epi16(hi, by16);
            d += 16;
        }
        c += static_cast<uint32_t>(blocks) * 16u * step;
        n &= 15;
    }
#endif
    for (int k = 0; k < n; ++k) {
        d[k] = static_cast<uint8_t>(c >> 8);
        c += step;
    }
}

}  // namespace kel
