// Row kernels. The transparent copy keeps the destination byte wherever the
// source byte is 0: dst = src | (src == 0 ? dst : 0), sixteen bytes a step.
#include "core/rows.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel {

void copy_row_transparent(uint8_t *dst, const uint8_t *src, size_t n) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (n >= 16) {
        size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + i));
            __m128i keep = _mm_and_si128(_mm_cmpeq_epi8(s, zero), d);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_or_si128(s, keep));
        }
        if (i < n) {
            // The blend is idempotent, so the last step may overlap the one before.
            size_t j = n - 16;
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + j));
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + j));
            __m128i keep = _mm_and_si128(_mm_cmpeq_epi8(s, zero), d);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + j), _mm_or_si128(s, keep));
        }
        return;
    }
    if (n >= 8) {
        __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src));
        __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dst));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_or_si128(s, _mm_and_si128(_mm_cmpeq_epi8(s, zero), d)));
        size_t j = n - 8;
        s = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + j));
        d = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dst + j));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + j),
                         _mm_or_si128(s, _mm_and_si128(_mm_cmpeq_epi8(s, zero), d)));
        return;
    }
#endif
    for (size_t i = 0; i < n; ++i)
        if (src[i] != 0) dst[i] = src[i];
}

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
    for (size_t r = 0; r < rows; ++r, dst += dst_stride, src += src_stride) copy_row_transparent(dst, src, width);
}

}  // namespace kel
