// The colour ramp of the Gouraud spans: pixel k of a run gets bits 8 to 15
// of c + k x step. Only the low 16 bits of the running value reach a pixel,
// so the vector path steps 16-bit lanes and packs their high bytes, writing
// a run with whole vector stores whose last one ends at the run's end
// (overlapping its predecessor with the same values); the result is the
// plain pixel-by-pixel loop's.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/simd.h"

#if defined(KEL_SIMD_X86)
#include <emmintrin.h>
#endif

namespace kel {

#if defined(KEL_SIMD_X86)
// The running values of pixels k = 0 to 7 (lo) and 8 to 15 (hi), and 16
// steps in every lane (by16).
struct RampLanes {
    __m128i lo, hi, by16;
    RampLanes(uint32_t c, uint32_t step) {
        const __m128i s = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(step)));
        lo = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(c))),
                           _mm_mullo_epi16(s, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
        hi = _mm_add_epi16(lo, _mm_slli_epi16(s, 3));
        by16 = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(step << 4)));
    }
    __m128i bytes() const { return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)); }
    // On to the next 16 pixels.
    void next16() {
        lo = _mm_add_epi16(lo, by16);
        hi = _mm_add_epi16(hi, by16);
    }
};

// Pixels k = 0 to 15 of the ramp from c by step.
inline __m128i ramp_bytes(uint32_t c, uint32_t step) { return RampLanes(c, step).bytes(); }
#endif

// Writes the n >= 0 pixels of the ramp from c by step (8.8, wrapping) at d.
inline void ramp_fill(uint8_t *d, int n, uint32_t c, uint32_t step) {
#if defined(KEL_SIMD_X86)
    if (n >= 16) {
        const uint32_t last = c + static_cast<uint32_t>(n - 16) * step;
        RampLanes run(c, step);
        for (; n > 16; n -= 16, d += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), run.bytes());
            run.next16();
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + n - 16), ramp_bytes(last, step));
        return;
    }
    if (n >= 4) {
        const __m128i first = ramp_bytes(c, step);
        if (n >= 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d), first);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d + n - 8),
                             ramp_bytes(c + static_cast<uint32_t>(n - 8) * step, step));
        } else {
            const uint32_t a = static_cast<uint32_t>(_mm_cvtsi128_si32(first));
            const uint32_t b = static_cast<uint32_t>(
                _mm_cvtsi128_si32(ramp_bytes(c + static_cast<uint32_t>(n - 4) * step, step)));
            std::memcpy(d, &a, 4);
            std::memcpy(d + n - 4, &b, 4);
        }
        return;
    }
#endif
    for (int k = 0; k < n; ++k) {
        d[k] = static_cast<uint8_t>(c >> 8);
        c += step;
    }
}

}  // namespace kel
