// PAK images: the toolkit's run-length coded block format.
#include "formats/pak.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/block_record.h"
#include "core/buffer.h"
#include "core/endian.h"
#include "core/simd.h"
#include "io/save_file.h"
#include "kelos2.h"
#include "formats/entry_points.h"

#if defined(KEL_SIMD_X86)
#include <emmintrin.h>
#endif

namespace kel {

namespace {

constexpr int max_run = 255;

// Writes the codes of one row of width pixels at out; returns the end.
uint8_t *encode_row(const uint8_t *row, int width, uint8_t *out) {
    int i = 0;
    while (i < width) {
        uint8_t v = row[i];
        if (i + 1 < width && row[i + 1] == v) {
            int n = 2;
            while (n < max_run && i + n < width && row[i + n] == v) ++n;
            *out++ = static_cast<uint8_t>(n);
            *out++ = v;
            i += n;
            continue;
        }
        // A literal takes the next pixel as long as it does not start a pair
        // of equal pixels (the row's last pixel never does).
        int n = 1;
        while (n < max_run && i + n < width && (i + n == width - 1 || row[i + n] != row[i + n + 1])) ++n;
        if (n == 1) {
            *out++ = 1;
            *out++ = v;
        } else {
            *out++ = 0;
            *out++ = static_cast<uint8_t>(n);
            std::memcpy(out, row + i, static_cast<size_t>(n));
            out += n;
        }
        i += n;
    }
    return out;
}

// n <= 255 bytes of value at out, and n bytes from src: the first 64 with
// four 16-byte steps whatever n is (no branch for the common short runs),
// the rest 32 bytes a step. Both may write up to 255 bytes past the n,
// never more than 256 in all, and the copy reads as far past src + n.
inline void fill32(uint8_t *out, unsigned n, uint8_t value) {
#if defined(KEL_SIMD_X86)
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    for (unsigned i = 0; i < 64; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    for (unsigned i = 64; i < n; i += 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 16), v);
    }
#else
    std::memset(out, value, n);
#endif
}

inline void copy32(uint8_t *out, const uint8_t *src, unsigned n) {
#if defined(KEL_SIMD_X86)
    for (unsigned i = 0; i < n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 16), c);
    }
#else
    std::memcpy(out, src, n);
#endif
}

}  // namespace

void save_pak(SaveFile &out, const uint8_t *b) {
    int width = block_width(b), height = block_height(b);
    uint8_t head[4];
    put_le16(head, static_cast<uint16_t>(width));
    put_le16(head + 2, static_cast<uint16_t>(height));
    out.write(head, sizeof head);
    if (block_pixel_count(b) != 0) {
        // Every code gives at least one pixel for at most two bytes a pixel
        // (a single pixel is 01 v), so a row never takes more than twice its
        // width.
        Buffer<uint8_t> codes;
        if (!codes.resize(2 * static_cast<size_t>(width))) {
            set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a row of %d pixels", width);
            return;
        }
        const uint8_t *row = block_pixels(b);
        for (int y = 0; y < height; ++y, row += width) {
            uint8_t *end = encode_row(row, width, codes.data());
            out.write(codes.data(), static_cast<size_t>(end - codes.data()));
        }
    }
    static const uint8_t end_marker[2] = {0, 1};
    out.write(end_marker, sizeof end_marker);
}

uint8_t *decode_pak(Reader &in) {
    int16_t width, height;
    if (!in.get_le16s(&width) || !in.get_le16s(&height) || width < 0 || height < 0) return nullptr;
    size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Every two code bytes give at most 255 pixels, and the end marker must
    // still follow: a larger image cannot be in what is left of the input.
    uint64_t left_bytes = in.remaining();
    if (left_bytes < 2 || (left_bytes - 2) / 2 < (pixels + max_run - 1) / max_run) return nullptr;
    uint8_t *b = load_block_create(width, height);
    if (b == nullptr) return nullptr;
    uint8_t *out = block_pixels(b);
    size_t left = pixels;
    for (;;) {
        // Codes that lie wholly in the reader's window with room to spare
        // are decoded in place; a run or a literal with at least 256 pixels
        // still to come in the block is written with whole 32-byte steps,
        // the bytes past its end overwritten by the codes after it (or by
        // the end marker's zeros).
        const uint8_t *p = in.window_begin();
        const uint8_t *const end = in.window_end();
        while (end - p >= 2 + 256 + 32) {
            const unsigned first = p[0], second = p[1];
            if (first != 0) {
                if (first > left) goto damaged;
                if (left >= 256)
                    fill32(out, first, static_cast<uint8_t>(second));
                else
                    std::memset(out, static_cast<int>(second), first);
                out += first;
                left -= first;
                p += 2;
            } else if (second >= 2) {
                if (second > left) goto damaged;
                if (left >= 256)
                    copy32(out, p + 2, second);
                else
                    std::memcpy(out, p + 2, second);
                out += second;
                left -= second;
                p += 2 + second;
            } else if (second == 1) {
                std::memset(out, 0, left + 1);  // pixels left out, and the image byte
                return b;
            } else {
                p += 2;  // 00 00 does nothing
            }
        }
        in.consume(static_cast<size_t>(p - in.window_begin()));
        // Near the window's end: one code through the reader.
        int first = in.get();
        int second = in.get();
        if (second < 0) break;  // the input ended before the end marker
        if (first != 0) {
            if (static_cast<size_t>(first) > left) break;
            std::memset(out, second, static_cast<size_t>(first));
            out += first;
            left -= static_cast<size_t>(first);
        } else if (second >= 2) {
            if (static_cast<size_t>(second) > left || !in.read_exact(out, static_cast<size_t>(second))) break;
            out += second;
            left -= static_cast<size_t>(second);
        } else if (second == 1) {
            std::memset(out, 0, left + 1);  // pixels left out, and the image byte
            return b;
        }
    }
damaged:
    std::free(b);
    return nullptr;
}

}  // namespace kel

extern "C" {

KEL_API block kloadpak(const char *name) noexcept { return kel::load_named(name, "PAK", kel::decode_pak); }

KEL_API block kloadpak_mem(const void *data, size_t size) noexcept { return kel::load_memory(data, size, "PAK", kel::decode_pak); }

KEL_API int32_t ksavepak(const char *name, block b) noexcept {
    return kel::save_named(name, 1, [&](kel::SaveFile &out) { kel::save_pak(out, b); });
}

}  // extern "C"
