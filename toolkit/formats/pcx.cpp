// PCX images.
//
// Each row holds bytes-per-line pixels' worth of data, of which the first
// width are the picture (writers pad rows to an even count). A byte of 192
// or more is a count (its low six bits) for the value byte after it; any
// other byte stands for itself. A run never continues into the next row.
// Bytes past the end of the input read as 255.
#include "formats/pcx.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/block_record.h"
#include "core/buffer.h"
#include "core/endian.h"
#include "core/simd.h"
#include "kelos2.h"
#include "formats/entry_points.h"

#if defined(KEL_SIMD_X86)
#include <emmintrin.h>
#endif

namespace kel {

namespace {

// The fixed fields of the header the saver writes.
constexpr uint8_t header_template[pcx_header_bytes] = {
    10, 5, 1, 8,                     // manufacturer, version, run-length, 8 bits
    0, 0, 0, 0, 0, 0, 0, 0,          // Xmin, Ymin, Xmax, Ymax: filled in
    75, 0, 75, 0,                    // resolutions
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 16-colour palette
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    19,                              // reserved
    1,                               // one plane
    0, 0,                            // bytes per line: filled in
    0, 0,                            // palette information
};

constexpr int end_of_input = 255;  // the value of every byte past the end
constexpr uint8_t palette_marker = 12;

// Encodes one row of w pixels. p[w] is the byte after the row in the block
// (the next row's first pixel, or the image byte): a run that reaches the
// row's end is written whole when that byte continues it.
uint8_t *encode_row(const uint8_t *p, int w, uint8_t *out) {
    int pos = 0;
    while (pos < w) {
        // n: how many of the pairs (pos + n, pos + n + 1) from pos on are
        // equal, at most 63 and never from p(w) on. Sixteen pairs at a time
        // while the bytes compared lie no further than p(w).
        int limit = std::min(63, w - pos);
        int n = 0;
#if defined(KEL_SIMD_X86)
        while (n < limit && pos + n + 16 <= w) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + pos + n));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + pos + n + 1));
            unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFF;
            if (differ != 0) {
                n += __builtin_ctz(differ);
                break;
            }
            n += 16;
        }
#endif
        while (n < limit && p[pos + n] == p[pos + n + 1]) ++n;
        n = std::min(n, limit);
        if (n > 0) {
            *out++ = static_cast<uint8_t>(192 + n);
            *out++ = p[pos];
            pos += n;
        } else {
            if (p[pos] >= 192) *out++ = 193;
            *out++ = p[pos];
            ++pos;
        }
    }
    return out;
}

// Bytes a row buffer holds beyond the row: the decoder stores whole 64-byte
// runs and lets them pass the row's end into this slack.
constexpr int row_slack = 64;

// Stores a run of up to 63 bytes v at out as 32 or 64 bytes (fixed-size
// fills, which compile to whole vector stores); n of 32 or less, a literal
// included, takes 32.
inline void store_run(uint8_t *out, uint8_t v, int n) {
    std::memset(out, v, 32);
    if (n > 32) std::memset(out + 32, v, 32);
}

// Decodes one row of len pixels into dst (len + row_slack bytes) straight
// from the reader's buffer.
void decode_row(Reader &in, uint8_t *dst, int len) {
    static_assert(std::endian::native == std::endian::little);
    int i = 0;
    while (i < len) {
        if (in.window_begin() == in.window_end() && !in.refill()) {
            std::memset(dst + i, end_of_input, static_cast<size_t>(len - i));
            return;
        }
        const uint8_t *p = in.window_begin(), *e = in.window_end();
        // Every packet alike, without a branch: a byte below 192 is a run of
        // one of itself. Each run is stored as 32 or 64 bytes; what lies past its
        // pixels is written again by the packets that follow, or falls into
        // the slack. Four packets come from one 8-byte load while three
        // runs of 63 cannot reach the row's end; a run past the end is cut
        // there.
        while (len - i > 3 * 63 && e - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            int used = 0;
            for (int t = 0; t < 4; ++t) {
                int b = static_cast<int>(w & 255);
                int count = b >= 192;
                store_run(dst + i, static_cast<uint8_t>(w >> (8 * count)), b - 192);
                i += 1 + count * (b - 193);
                w >>= 8 + 8 * count;
                used += 1 + count;
            }
            p += used;
        }
        i = std::min(i, len);
        while (i < len && e - p >= 2) {
            int b = p[0];
            int count = b >= 192;
            store_run(dst + i, p[count], b - 192);
            i = std::min(i + 1 + count * (b - 193), len);
            p += 1 + count;
        }
        in.consume(static_cast<size_t>(p - in.window_begin()));
        if (i < len && p < e) {
            // The buffer's last byte: a pixel, or a count whose value byte
            // comes with the next buffer (or is past the end).
            int b = in.get();
            if (b < 192) {
                dst[i++] = static_cast<uint8_t>(b);
            } else {
                int n = std::min(b - 192, len - i);
                int v = in.get();
                std::memset(dst + i, v < 0 ? end_of_input : v, static_cast<size_t>(n));
                i += n;
            }
        }
    }
}

}  // namespace

void save_pcx(SaveFile &out, const uint8_t *b, const palette_entry *palette) {
    int w = block_width(b), h = block_height(b);
    uint8_t head[pcx_header_bytes];
    std::memcpy(head, header_template, sizeof head);
    put_le16(head + 8, static_cast<uint16_t>(w - 1));
    put_le16(head + 10, static_cast<uint16_t>(h - 1));
    put_le16(head + 66, static_cast<uint16_t>(w));
    out.write(head, sizeof head);

    // A row takes at most two bytes a pixel; rows gather in one buffer and
    // go out together.
    size_t row_max = 2 * static_cast<size_t>(std::max(w, 0));
    const size_t capacity = std::max<size_t>(row_max, 64 * 1024) + row_max;
    HeapBytes codes = heap_bytes(capacity);
    if (!codes) {
        set_error(KEL_ERR_MEMORY, nullptr, "out of memory for the %zu-byte write buffer", capacity);
        return;
    }
    uint8_t *end = codes.get();
    const uint8_t *row = block_pixels(b);
    for (int y = 0; y < h && w > 0; ++y, row += w) {
        end = encode_row(row, w, end);
        if (static_cast<size_t>(codes.get() + capacity - end) < row_max) {
            out.write(codes.get(), static_cast<size_t>(end - codes.get()));
            end = codes.get();
        }
    }
    out.write(codes.get(), static_cast<size_t>(end - codes.get()));

    uint8_t tail[1 + 768];
    tail[0] = palette_marker;
    const auto *src = reinterpret_cast<const uint8_t *>(palette);
    for (int i = 0; i < 768; ++i) tail[1 + i] = static_cast<uint8_t>(src[i] << 2);
    out.write(tail, sizeof tail);
}

uint8_t *decode_pcx(Reader &in, palette_entry *palette) {
    uint8_t head[pcx_header_bytes];
    if (!in.read_exact(head, sizeof head)) return nullptr;
    if (head[0] != 10) return nullptr;
    if (head[3] != 8 || head[65] != 1) {
        set_error(KEL_ERR_UNSUPPORTED, nullptr, "%d bits per pixel in %d planes are not read (only 8 bits in 1 plane)",
                  head[3], head[65]);
        return nullptr;
    }
    int64_t width = int64_t{get_le16(head + 8)} - get_le16(head + 4) + 1;
    int64_t height = int64_t{get_le16(head + 10)} - get_le16(head + 6) + 1;
    int64_t line = get_le16(head + 66);
    if (!loadable_size(width, height) || line < width) return nullptr;
    // Two bytes give at most 63 pixels: refuse a picture the input could
    // not come near.
    if (static_cast<uint64_t>(line * height) > in.remaining() * 32 + tolerated_shortfall_bytes) return nullptr;

    uint8_t *b = load_block_create(static_cast<int>(width), static_cast<int>(height));
    if (b == nullptr) return nullptr;
    HeapBytes scratch = heap_bytes(static_cast<size_t>(line) + row_slack);
    if (!scratch) {
        std::free(b);
        set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a row of %lld bytes", static_cast<long long>(line));
        return nullptr;
    }
    uint8_t *row = block_pixels(b);
    for (int64_t y = 0; y < height; ++y, row += width) {
        decode_row(in, scratch.get(), static_cast<int>(line));
        std::memcpy(row, scratch.get(), static_cast<size_t>(width));
    }

    in.get();  // the palette marker, whatever its value
    uint8_t raw[768];
    size_t got = in.read(raw, sizeof raw);
    auto *dst = reinterpret_cast<uint8_t *>(palette);
    for (size_t i = 0; i < got; ++i) dst[i] = static_cast<uint8_t>(raw[i] >> 2);
    // A component past the end is the end-of-input value shifted as a
    // signed byte: 255.
    std::memset(dst + got, 255, sizeof raw - got);
    return b;
}

}  // namespace kel

extern "C" {

KEL_API block kloadpcx(const char *name, palette_entry *palette) noexcept {
    return kel::load_named(name, "PCX", [&](kel::Reader &in) { return kel::decode_pcx(in, palette); });
}

KEL_API int32_t ksavepcx(const char *name, block b, palette_entry *palette) noexcept {
    return kel::save_named(name, 1, [&](kel::SaveFile &out) { kel::save_pcx(out, b, palette); });
}

KEL_API block kloadpcx_mem(const void *data, size_t size, palette_entry *palette) noexcept {
    return kel::load_memory(data, size, "PCX", [&](kel::Reader &in) { return kel::decode_pcx(in, palette); });
}

}  // extern "C"
