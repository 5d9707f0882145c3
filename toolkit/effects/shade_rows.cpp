// Shade table loops. The 256-byte tables are looked up 64 pixels at a time
// with two-register byte permutes where the processor has AVX-512 VBMI (see
// Lut64 below), 32 at a time with byte shuffles of 16-entry groups where it
// has AVX2 (see Lut). The 64 KiB translucency table is gathered 16 pixels
// at a time on the avx512vbmi path and looked up pixel by pixel elsewhere.
#include "effects/shade_rows.h"

#include <cstdlib>

#include "core/simd.h"

#if defined(KEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace kel {

namespace {

void plain_rows(ShadeMode mode, uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride,
                size_t width, size_t rows, const uint8_t *t) {
    switch (mode) {
    case ShadeMode::all:
        for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
            for (size_t i = 0; i < width; ++i) dst[i] = t[src[i]];
        break;
    case ShadeMode::source:
        for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
            for (size_t i = 0; i < width; ++i) dst[i] = keep_or(src[i] == 0, dst[i], t[src[i]]);
        break;
    case ShadeMode::under:
        for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
            for (size_t i = 0; i < width; ++i) dst[i] = keep_or(src[i] == 0, dst[i], t[dst[i]]);
        break;
    case ShadeMode::blend:
        for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
            for (size_t i = 0; i < width; ++i) dst[i] = keep_or(src[i] == 0, dst[i], t[dst[i] * 256u + src[i]]);
        break;
    case ShadeMode::shape: {
        const uint8_t c = t[0];
        for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
            for (size_t i = 0; i < width; ++i) dst[i] = keep_or(src[i] == 0, dst[i], c);
        break;
    }
    }
}

#if defined(KEL_SIMD_X86)

bool have_avx2() { return simd_level() >= Simd::avx2; }

// A 256-byte table as two halves of eight 16-entry groups, each group
// XORed with the next one of its half. For a value v of the lower half,
// shuffle index v + 0x70 - 16g (saturating) keeps bit 7 clear exactly for
// the groups g from v's own group up to 7, and those groups' entries XOR
// together to v's own entry; values of the upper half go the same way
// through v ^ 0x80. Three operations per group, none waiting on another.
struct Lut {
    __m256i group[16];
};

__attribute__((target("avx2"))) inline void load_lut(Lut *lut, const uint8_t *t) {
    __m256i g[16];
    for (int i = 0; i < 16; ++i)
        g[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + 16 * i)));
    for (int i = 0; i < 16; ++i) lut->group[i] = (i % 8 == 7) ? g[i] : _mm256_xor_si256(g[i], g[i + 1]);
}

__attribute__((target("avx2"))) inline __m256i look_up(const Lut &lut, __m256i v) {
    const __m256i upper = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int g = 0; g < 8; ++g) {
        const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x70 - 16 * g));
        lo = _mm256_xor_si256(lo, _mm256_shuffle_epi8(lut.group[g], _mm256_adds_epu8(v, bias)));
        hi = _mm256_xor_si256(hi, _mm256_shuffle_epi8(lut.group[8 + g], _mm256_adds_epu8(upper, bias)));
    }
    return _mm256_or_si256(lo, hi);
}

__attribute__((target("avx2"))) inline __m256i load32(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
__attribute__((target("avx2"))) inline void store32(uint8_t *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// Rows of at least 32 pixels in 32-pixel steps. Modes whose result depends
// only on the source (and on the destination where the source is 0) may
// redo the last step overlapping the one before; the others finish the row
// pixel by pixel.
__attribute__((target("avx2"))) void avx2_rows(ShadeMode mode, uint8_t *dst, ptrdiff_t dst_stride,
                                               const uint8_t *src, ptrdiff_t src_stride, size_t width, size_t rows,
                                               const uint8_t *t) {
    const __m256i zero = _mm256_setzero_si256();
    const size_t last = width - 32;
    if (mode == ShadeMode::shape) {
        const __m256i c = _mm256_set1_epi8(static_cast<char>(t[0]));
        for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
            for (size_t i = 0;; i = i + 32 > last ? last : i + 32) {
                const __m256i hole = _mm256_cmpeq_epi8(load32(src + i), zero);
                store32(dst + i, _mm256_blendv_epi8(c, load32(dst + i), hole));
                if (i == last) break;
            }
        return;
    }
    Lut lut;
    load_lut(&lut, t);
    switch (mode) {
    case ShadeMode::all:
        for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
            for (size_t i = 0;; i = i + 32 > last ? last : i + 32) {
                store32(dst + i, look_up(lut, load32(src + i)));
                if (i == last) break;
            }
        break;
    case ShadeMode::source:
        for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
            for (size_t i = 0;; i = i + 32 > last ? last : i + 32) {
                const __m256i s = load32(src + i);
                const __m256i hole = _mm256_cmpeq_epi8(s, zero);
                store32(dst + i, _mm256_blendv_epi8(look_up(lut, s), load32(dst + i), hole));
                if (i == last) break;
            }
        break;
    case ShadeMode::under:
        for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride) {
            size_t i = 0;
            for (; i + 32 <= width; i += 32) {
                const __m256i d = load32(dst + i);
                const __m256i hole = _mm256_cmpeq_epi8(load32(src + i), zero);
                store32(dst + i, _mm256_blendv_epi8(look_up(lut, d), d, hole));
            }
            for (; i < width; ++i) dst[i] = keep_or(src[i] == 0, dst[i], t[dst[i]]);
        }
        break;
    default:
        break;
    }
}

__attribute__((target("avx2"))) size_t avx2_map(uint8_t *p, size_t count, const uint8_t *map) {
    Lut lut;
    load_lut(&lut, map);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) store32(p + i, look_up(lut, load32(p + i)));
    return i;
}

// The avx512vbmi path: a 256-byte table in four registers, looked up 64
// pixels at a time by two two-register byte permutes (the low seven bits of
// each pixel pick among 128 entries) and a blend on the pixel's top bit.
// Masked loads and stores end each row exactly at its last pixel: no step
// overlaps another and no row is too short.
struct Lut64 {
    __m512i t0, t1, t2, t3;
};

KEL_TARGET_AVX512VBMI inline Lut64 load_lut64(const uint8_t *t) {
    return {_mm512_loadu_si512(t), _mm512_loadu_si512(t + 64), _mm512_loadu_si512(t + 128),
            _mm512_loadu_si512(t + 192)};
}

KEL_TARGET_AVX512VBMI inline __m512i look_up64(const Lut64 &lut, __m512i v) {
    const __m512i low = _mm512_permutex2var_epi8(lut.t0, v, lut.t1);
    const __m512i high = _mm512_permutex2var_epi8(lut.t2, v, lut.t3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

// The pixels i to i + 63 of a row of width pixels that exist.
KEL_TARGET_AVX512VBMI inline __mmask64 row_mask(size_t i, size_t width) {
    const size_t n = width - i;
    return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

KEL_TARGET_AVX512VBMI void vbmi_rows(ShadeMode mode, uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src,
                                     ptrdiff_t src_stride, size_t width, size_t rows, const uint8_t *t) {
    const __m512i zero = _mm512_setzero_si512();
    const Lut64 lut = load_lut64(t);
    const __m512i shape = _mm512_set1_epi8(static_cast<char>(t[0]));
    for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
        for (size_t i = 0; i < width; i += 64) {
            const __mmask64 in_row = row_mask(i, width);
            const __m512i s = _mm512_maskz_loadu_epi8(in_row, src + i);
            if (mode == ShadeMode::all) {
                _mm512_mask_storeu_epi8(dst + i, in_row, look_up64(lut, s));
                continue;
            }
            const __mmask64 drawn = _mm512_mask_cmpneq_epi8_mask(in_row, s, zero);
            if (mode == ShadeMode::source)
                _mm512_mask_storeu_epi8(dst + i, drawn, look_up64(lut, s));
            else if (mode == ShadeMode::under)
                _mm512_mask_storeu_epi8(dst + i, drawn, look_up64(lut, _mm512_maskz_loadu_epi8(in_row, dst + i)));
            else
                _mm512_mask_storeu_epi8(dst + i, drawn, shape);
        }
}

// Mode 3 (the 64 KiB table) on the same path: 16 pixels a step, the table
// entries of the drawn ones gathered as 32-bit words. An entry is read from
// up to three bytes before it, never before the table's start, and shifted
// down, so that no read leaves the table.
KEL_TARGET_AVX512VBMI void vbmi_blend_rows(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src,
                                           ptrdiff_t src_stride, size_t width, size_t rows, const uint8_t *t) {
    const __m512i three = _mm512_set1_epi32(3);
    for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
        for (size_t i = 0; i < width; i += 16) {
            const size_t n = width - i;
            const __mmask16 in_row = n >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1);
            const __m128i s = _mm_maskz_loadu_epi8(in_row, src + i);
            const __mmask16 drawn = _mm_mask_test_epi8_mask(in_row, s, s);
            if (drawn == 0) continue;
            const __m128i d = _mm_maskz_loadu_epi8(in_row, dst + i);
            // (The zero-masked forms, every lane kept, stand for the plain
            // ones, whose undefined inner vector GCC 12 warns of.)
            const __mmask16 all = 0xFFFF;
            const __m512i at = _mm512_maskz_or_epi32(all, _mm512_maskz_slli_epi32(all, _mm512_maskz_cvtepu8_epi32(all, d), 8),
                                                     _mm512_maskz_cvtepu8_epi32(all, s));
            const __m512i from = _mm512_maskz_sub_epi32(all, _mm512_maskz_max_epu32(all, at, three), three);
            const __m512i words = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), drawn, from, t, 1);
            const __m512i shift = _mm512_maskz_slli_epi32(all, _mm512_maskz_sub_epi32(all, at, from), 3);
            const __m512i entries = _mm512_maskz_srlv_epi32(all, words, shift);
            _mm_mask_storeu_epi8(dst + i, drawn, _mm512_maskz_cvtepi32_epi8(all, entries));
        }
}

KEL_TARGET_AVX512VBMI void vbmi_map(uint8_t *p, size_t count, const uint8_t *map) {
    const Lut64 lut = load_lut64(map);
    for (size_t i = 0; i < count; i += 64) {
        const __mmask64 in_row = row_mask(i, count);
        _mm512_mask_storeu_epi8(p + i, in_row, look_up64(lut, _mm512_maskz_loadu_epi8(in_row, p + i)));
    }
}

#endif

}  // namespace

void shade_rect(ShadeMode mode, uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride,
                size_t width, size_t rows, const uint8_t *table) {
#if defined(KEL_SIMD_X86)
    if (width > 0 && simd_level() >= Simd::avx512vbmi) {
        if (mode == ShadeMode::blend)
            vbmi_blend_rows(dst, dst_stride, src, src_stride, width, rows, table);
        else
            vbmi_rows(mode, dst, dst_stride, src, src_stride, width, rows, table);
        return;
    }
    if (width >= 32 && mode != ShadeMode::blend && have_avx2()) {
        avx2_rows(mode, dst, dst_stride, src, src_stride, width, rows, table);
        return;
    }
#endif
    plain_rows(mode, dst, dst_stride, src, src_stride, width, rows, table);
}

void build_colour_map(const palette_entry *from, const palette_entry *to, uint8_t *map) {
#if defined(KEL_SIMD_X86)
    // Eight new colours a step in 16-bit lanes: all 256 distances, their
    // minimum, then the first colour at that distance.
    __m128i red[32], green[32], blue[32];
    for (int v = 0; v < 32; ++v) {
        alignas(16) int16_t r[8], g[8], b[8];
        for (int k = 0; k < 8; ++k) {
            r[k] = to[8 * v + k].red;
            g[k] = to[8 * v + k].green;
            b[k] = to[8 * v + k].blue;
        }
        red[v] = _mm_load_si128(reinterpret_cast<const __m128i *>(r));
        green[v] = _mm_load_si128(reinterpret_cast<const __m128i *>(g));
        blue[v] = _mm_load_si128(reinterpret_cast<const __m128i *>(b));
    }
    const auto distance = [](__m128i a, __m128i b) {
        const __m128i d = _mm_sub_epi16(a, b);
        return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
    };
    for (int i = 0; i < 256; ++i) {
        const __m128i r = _mm_set1_epi16(from[i].red), g = _mm_set1_epi16(from[i].green),
                      b = _mm_set1_epi16(from[i].blue);
        __m128i d[32];
        __m128i best = _mm_set1_epi16(0x7FFF);
        for (int v = 0; v < 32; ++v) {
            d[v] = _mm_add_epi16(_mm_add_epi16(distance(r, red[v]), distance(g, green[v])), distance(b, blue[v]));
            best = _mm_min_epi16(best, d[v]);
        }
        best = _mm_min_epi16(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
        best = _mm_min_epi16(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
        best = _mm_min_epi16(best, _mm_shufflelo_epi16(_mm_shufflehi_epi16(best, _MM_SHUFFLE(2, 3, 0, 1)),
                                                       _MM_SHUFFLE(2, 3, 0, 1)));
        for (int v = 0; v < 32; ++v) {
            const int hit = _mm_movemask_epi8(_mm_cmpeq_epi16(d[v], best));
            if (hit != 0) {
                map[i] = static_cast<uint8_t>(8 * v + __builtin_ctz(static_cast<unsigned>(hit)) / 2);
                break;
            }
        }
    }
#else
    for (int i = 0; i < 256; ++i) {
        int best = 1 << 30, taken = 0;
        for (int j = 0; j < 256; ++j) {
            const int d = std::abs(from[i].red - to[j].red) + std::abs(from[i].green - to[j].green) +
                          std::abs(from[i].blue - to[j].blue);
            if (d < best) {
                best = d;
                taken = j;
            }
        }
        map[i] = static_cast<uint8_t>(taken);
    }
#endif
}

void map_bytes(uint8_t *p, size_t count, const uint8_t *map) {
    size_t i = 0;
#if defined(KEL_SIMD_X86)
    if (simd_level() >= Simd::avx512vbmi) {
        vbmi_map(p, count, map);
        return;
    }
    if (have_avx2()) i = avx2_map(p, count, map);
#endif
    for (; i < count; ++i) p[i] = map[p[i]];
}

}  // namespace kel
