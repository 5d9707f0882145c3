// The one span fill: every horizontal run that a drawing call writes in
// current_color (khline, the straight cases of kline, kbar rows, the spans of
// the filled circle, the region fill) goes through here as one byte-fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/simd.h"
#include "core/surface.h"
#include "kelos2.h"

#if defined(KEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace kel {

// Writes value into the n >= 1 bytes from p on. Runs of up to 320 bytes (a
// row of the screen) are written with 16-byte stores, the last ones
// overlapping those before, without the call and the size dispatch of
// memset, which most drawn rows are too short to repay; longer runs take
// memset.
inline void fill_bytes(uint8_t *p, int n, uint8_t value) {
    if (n > 320) {
        std::memset(p, value, static_cast<size_t>(n));
        return;
    }
#if defined(KEL_SIMD_X86)
    if (n >= 16) {
        const __m128i v = _mm_set1_epi8(static_cast<char>(value));
        auto at = [p](int i) { return reinterpret_cast<__m128i *>(p + i); };
        for (int i = 0; i + 32 < n; i += 32) {
            _mm_storeu_si128(at(i), v);
            _mm_storeu_si128(at(i + 16), v);
        }
        _mm_storeu_si128(at(n - 32 > 0 ? n - 32 : 0), v);
        _mm_storeu_si128(at(n - 16), v);
        return;
    }
#endif
    if (n >= 8) {
        // 8-byte stores from the start, the last one ending at the run's end
        // (overlapping the one before where n is not a multiple of 8).
        const uint64_t v = 0x0101010101010101ull * value;
        for (int i = 0; i + 8 < n; i += 8) std::memcpy(p + i, &v, 8);
        std::memcpy(p + n - 8, &v, 8);
    } else if (n >= 4) {
        const uint32_t v = 0x01010101u * value;
        std::memcpy(p, &v, 4);
        std::memcpy(p + n - 4, &v, 4);
    } else {
        p[0] = value;  // n is 1, 2 or 3: these three stores cover it
        p[n >> 1] = value;
        p[n - 1] = value;
    }
}

#if defined(KEL_SIMD_X86)
// fill_bytes on the avx512vbmi path, for callers that take the path once
// and then fill many runs: a run of up to 32 bytes is one masked store,
// whose length changes nothing but the mask; longer runs take 32-byte
// stores and end with a masked one. A masked store writes no byte outside
// the run.
__attribute__((target("avx512f,avx512bw,avx512vl"), noinline)) inline void fill_bytes_avx512(uint8_t *p, int n,
                                                                                                  uint8_t value) {
    if (n > 320) {
        std::memset(p, value, static_cast<size_t>(n));
        return;
    }
    const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
    int i = 0;
    for (; i + 32 < n; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + i), v);
    _mm256_mask_storeu_epi8(p + i, static_cast<__mmask32>(0xFFFFFFFFu >> (32 - (n - i))), v);
}
#endif

// Writes current_color into the n >= 1 bytes from p on.
inline void fill_run(uint8_t *p, int n) { fill_bytes(p, n, current_color); }

// Fills columns x1..x2 (x1 <= x2) of row y, cut to clip_left..clip_right.
// The row itself is not tested: the caller passes a row of the surface.
inline void fill_span(int x1, int x2, int y) {
    if (x1 < clip_left) x1 = clip_left;
    if (x2 > clip_right) x2 = clip_right;
    if (x2 >= x1) fill_run(surface_at(x1, y), x2 - x1 + 1);
}

// Fills the rectangle x1..x2, y1..y2, already cut to the clip window and not
// empty, row by row.
inline void fill_rect(int x1, int y1, int x2, int y2) {
    uint8_t *row = surface_at(x1, y1);
    const int n = x2 - x1 + 1;
    for (int y = y1; y <= y2; ++y, row += surface_width) fill_run(row, n);
}

}  // namespace kel
