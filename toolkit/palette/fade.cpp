// Fades: one step moves each red, green and blue intensity of a range of
// palette entries by at most 1 towards its goal. The timed fades repeat the
// step, copy the range into palette_table and wait through the sleep hook.
//
// A range of entries is a run of 3 x n bytes, and every byte takes the same
// rule, so each step is one pass over the bytes of the range: sixteen at a
// time with SSE2 saturating arithmetic, the tail one at a time by the same
// formulas.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/platform.h"
#include "core/simd.h"
#include "kelos2.h"

#if defined(KEL_SIMD_X86)
#include <emmintrin.h>
#endif

namespace {

constexpr int fade_steps = 64;          // any 0-63 intensity to any other
constexpr int fade_between_steps = 255; // any byte difference closes

struct Range {
    size_t offset = 0;  // first byte of entry first
    size_t bytes = 0;   // 0 when first > last
};

Range byte_range(uint8_t first, uint8_t last) {
    if (first > last) return {};
    return {static_cast<size_t>(first) * sizeof(palette_entry),
            static_cast<size_t>(last - first + 1) * sizeof(palette_entry)};
}

uint8_t *bytes_of(palette_entry *p) { return reinterpret_cast<uint8_t *>(p); }

// c = c - 1 where c > 0.
void step_down(uint8_t *c, size_t n) {
    size_t i = 0;
#if defined(KEL_SIMD_X86)
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c + i), _mm_subs_epu8(v, one));
    }
#endif
    for (; i < n; ++i) c[i] = static_cast<uint8_t>(c[i] - (c[i] > 0));
}

// c = c + 1 where c < t.
void step_up_to(uint8_t *c, const uint8_t *t, size_t n) {
    size_t i = 0;
#if defined(KEL_SIMD_X86)
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i));
        __m128i goal = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i));
        __m128i up = _mm_min_epu8(_mm_subs_epu8(goal, v), one);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c + i), _mm_add_epi8(v, up));
    }
#endif
    for (; i < n; ++i) c[i] = static_cast<uint8_t>(c[i] + (c[i] < t[i]));
}

// c = c + 1 where c < t, c = c - 1 where c > t.
void step_towards(uint8_t *c, const uint8_t *t, size_t n) {
    size_t i = 0;
#if defined(KEL_SIMD_X86)
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i));
        __m128i goal = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i));
        __m128i up = _mm_min_epu8(_mm_subs_epu8(goal, v), one);
        __m128i down = _mm_min_epu8(_mm_subs_epu8(v, goal), one);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c + i), _mm_sub_epi8(_mm_add_epi8(v, up), down));
    }
#endif
    for (; i < n; ++i) c[i] = static_cast<uint8_t>(c[i] + (c[i] < t[i]) - (c[i] > t[i]));
}

// Moves 1 from what is still to be added (left) into the working colour
// (w) where left > 0: the step of kfade_in.
void step_in(uint8_t *w, uint8_t *left, size_t n) {
    size_t i = 0;
#if defined(KEL_SIMD_X86)
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i));
        __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(left + i));
        __m128i d = _mm_min_epu8(l, one);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w + i), _mm_add_epi8(v, d));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(left + i), _mm_sub_epi8(l, d));
    }
#endif
    for (; i < n; ++i) {
        uint8_t d = left[i] > 0;
        w[i] = static_cast<uint8_t>(w[i] + d);
        left[i] = static_cast<uint8_t>(left[i] - d);
    }
}

// The delay goes to the sleep as the same 32 bits.
void wait(int32_t delay) { kel::sleep_ms(static_cast<uint32_t>(delay)); }

}  // namespace

extern "C" {

KEL_API void kfade_out(uint8_t first, uint8_t last, int32_t delay, palette_entry *palette) noexcept {
    palette_entry working[256];
    std::memcpy(working, palette, sizeof working);
    Range r = byte_range(first, last);
    for (int step = 0; step < fade_steps; ++step) {
        step_down(bytes_of(working) + r.offset, r.bytes);
        ksetpalette(first, last, working);
        wait(delay);
    }
}

KEL_API void kfade_in(uint8_t first, uint8_t last, int32_t delay, palette_entry *palette) noexcept {
    palette_entry working[256];
    std::memcpy(working, palette, sizeof working);
    Range r = byte_range(first, last);
    std::memset(bytes_of(working) + r.offset, 0, r.bytes);
    ksetpalette(first, last, working);
    for (int step = 0; step < fade_steps; ++step) {
        step_in(bytes_of(working) + r.offset, bytes_of(palette) + r.offset, r.bytes);
        ksetpalette(first, last, working);
        wait(delay);
    }
    std::memcpy(bytes_of(palette) + r.offset, bytes_of(working) + r.offset, r.bytes);
}

KEL_API void kfade_between(uint8_t first, uint8_t last, int32_t delay, palette_entry *current, palette_entry *target) noexcept {
    for (int step = 0; step < fade_between_steps; ++step) {
        kfade_between_once(first, last, current, target);
        wait(delay);
        ksetpalette(first, last, current);
    }
}

KEL_API void kfade_out_once(uint8_t first, uint8_t last, palette_entry *palette) noexcept {
    Range r = byte_range(first, last);
    step_down(bytes_of(palette) + r.offset, r.bytes);
}

KEL_API void kfade_in_once(uint8_t first, uint8_t last, palette_entry *target, palette_entry *current) noexcept {
    Range r = byte_range(first, last);
    step_up_to(bytes_of(current) + r.offset, bytes_of(target) + r.offset, r.bytes);
}

KEL_API void kfade_between_once(uint8_t first, uint8_t last, palette_entry *current, palette_entry *target) noexcept {
    Range r = byte_range(first, last);
    step_towards(bytes_of(current) + r.offset, bytes_of(target) + r.offset, r.bytes);
}

}  // extern "C"
