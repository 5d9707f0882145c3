// BMP images.
//
// The information-header size H decides the layout: 12 is the old core
// header (16-bit sizes, 3-byte palette entries from offset 26); 40 or more
// has 32-bit sizes and 4-byte palette entries from 14 + H. A negative
// height stores the rows top row first, otherwise the bottom row comes
// first. Every file row is padded to a multiple of 4 bytes. Compression 1
// and 2 code the pixels of 8-bit and 4-bit files in runs (formats/bmp_rle).
#include "formats/bmp.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/block_record.h"
#include "core/buffer.h"
#include "core/endian.h"
#include "formats/bmp_rle.h"
#include "formats/planar.h"
#include "kelos2.h"
#include "formats/entry_points.h"

namespace kel {

namespace {

constexpr uint32_t core_header = 12, info_header = 40;
constexpr uint32_t uncompressed = 0, rle8 = 1, rle4 = 2;
constexpr const char *rle_cut_short = "the run-length coded pixels end before the end of the picture";

// The three truncating products of the grey rule, one table per component.
struct GreyTables {
    std::array<uint8_t, 256> red, green, blue;
};
constexpr GreyTables grey_tables = [] {
    GreyTables t{};
    for (int i = 0; i < 256; ++i) {
        t.red[i] = static_cast<uint8_t>(i * 30 / 100);
        t.green[i] = static_cast<uint8_t>(i * 59 / 100);
        t.blue[i] = static_cast<uint8_t>(i * 11 / 100);
    }
    return t;
}();

void convert_row(int bits, const uint8_t *src, int width, uint8_t *out) {
    switch (bits) {
        case 1:
            planes_to_indices(src, 0, 1, width, out);
            break;
        case 4: {
            int x = 0;
            for (; x + 1 < width; x += 2) {
                out[x] = static_cast<uint8_t>(src[x / 2] >> 4);
                out[x + 1] = static_cast<uint8_t>(src[x / 2] & 15);
            }
            if (x < width) out[x] = static_cast<uint8_t>(src[x / 2] >> 4);
            break;
        }
        case 24:
            for (int x = 0; x < width; ++x, src += 3)
                out[x] = static_cast<uint8_t>(grey_tables.blue[src[0]] + grey_tables.green[src[1]] + grey_tables.red[src[2]]);
            break;
        default:
            std::memcpy(out, src, static_cast<size_t>(width));
    }
}

// Records that the loader does not read the compression of the file.
void refuse_compression(uint32_t compression) {
    static const char *const names[] = {"BI_RGB", "BI_RLE8", "BI_RLE4", "BI_BITFIELDS", "BI_JPEG", "BI_PNG", "BI_ALPHABITFIELDS"};
    if (compression < sizeof names / sizeof names[0])
        set_error(KEL_ERR_UNSUPPORTED, nullptr, "%s compression is not read", names[compression]);
    else
        set_error(KEL_ERR_UNSUPPORTED, nullptr, "compression %u is not read", static_cast<unsigned>(compression));
}

// Swaps row k with row rows - 1 - k, sixteen bytes at a time.
void flip_rows(uint8_t *px, size_t w, size_t rows) {
    for (size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        uint8_t *t = px + top * w, *u = px + bottom * w;
        size_t x = 0;
        for (; x + 16 <= w; x += 16) {
            uint8_t a[16], c[16];
            std::memcpy(a, t + x, 16);
            std::memcpy(c, u + x, 16);
            std::memcpy(t + x, c, 16);
            std::memcpy(u + x, a, 16);
        }
        for (; x < w; ++x) std::swap(t[x], u[x]);
    }
}

}  // namespace

void bmp_reset_palette(palette_entry *palette) {
    palette[0] = {0, 0, 0};
    palette[1] = {63, 63, 63};
}

void save_bmp(SaveFile &out, const uint8_t *b, const palette_entry *palette) {
    int w = block_width(b), h = block_height(b);
    size_t padded = (static_cast<size_t>(std::max(w, 0)) + 3) & ~size_t{3};
    size_t rows = static_cast<size_t>(std::max(h, 0));
    uint8_t head[bmp_saved_data_offset] = {'B', 'M'};
    put_le32(head + 2, static_cast<uint32_t>(bmp_saved_data_offset + padded * rows));
    put_le32(head + 10, bmp_saved_data_offset);
    put_le32(head + 14, info_header);
    put_le32(head + 18, static_cast<uint32_t>(w));
    put_le32(head + 22, static_cast<uint32_t>(h));
    put_le16(head + 26, 1);
    put_le16(head + 28, 8);
    put_le32(head + 34, static_cast<uint32_t>(int64_t{w} * h));
    for (int i = 0; i < 256; ++i) {
        uint8_t *e = head + 54 + 4 * i;
        e[0] = static_cast<uint8_t>(palette[i].blue << 2);
        e[1] = static_cast<uint8_t>(palette[i].green << 2);
        e[2] = static_cast<uint8_t>(palette[i].red << 2);
    }
    out.write(head, sizeof head);
    if (padded == 0 || rows == 0) return;

    // The rows, bottom row first, gathered into one buffer of whole rows.
    size_t batch = std::max<size_t>(1, 64 * 1024 / padded);
    Buffer<uint8_t> buffer;
    if (!buffer.resize(batch * padded, 0)) {
        set_error(KEL_ERR_MEMORY, nullptr, "out of memory for the %zu-byte write buffer", batch * padded);
        return;
    }
    const uint8_t *px = block_pixels(b);
    size_t in_buffer = 0;
    for (size_t r = rows; r-- > 0;) {
        std::memcpy(buffer.data() + in_buffer * padded, px + r * static_cast<size_t>(w), static_cast<size_t>(w));
        if (++in_buffer == batch || r == 0) {
            out.write(buffer.data(), in_buffer * padded);
            in_buffer = 0;
        }
    }
}

uint8_t *decode_bmp(Reader &in, palette_entry *palette) {
    const uint64_t total = in.position() + in.remaining();
    uint8_t head[54] = {};
    if (!in.read_exact(head, 26) || head[0] != 'B' || head[1] != 'M') return nullptr;
    uint32_t data_offset = get_le32(head + 10), header_size = get_le32(head + 14);
    int64_t width, height;
    int bits;
    uint32_t colours_used = 0, compression = uncompressed;
    size_t entry_bytes;
    if (header_size == core_header) {
        width = get_le16(head + 18);
        height = get_le16(head + 20);
        bits = get_le16(head + 24);
        entry_bytes = 3;
    } else if (header_size >= info_header) {
        if (!in.read_exact(head + 26, sizeof head - 26)) return nullptr;
        width = get_le32s(head + 18);
        height = get_le32s(head + 22);
        bits = get_le16(head + 28);
        compression = get_le32(head + 30);
        colours_used = get_le32(head + 46);
        entry_bytes = 4;
    } else {
        return nullptr;
    }
    if (compression != uncompressed && compression != rle8 && compression != rle4) {
        refuse_compression(compression);
        return nullptr;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        set_error(KEL_ERR_UNSUPPORTED, nullptr, "%d bits per pixel are not read", bits);
        return nullptr;
    }
    const bool runs = compression != uncompressed;
    if (runs && bits != (compression == rle8 ? 8 : 4)) {
        set_error(KEL_ERR_FORMAT, nullptr, "%s compression needs %d bits per pixel, not %d", compression == rle8 ? "BI_RLE8" : "BI_RLE4",
                  compression == rle8 ? 8 : 4, bits);
        return nullptr;
    }
    const bool top_down = height < 0;
    const int64_t rows = top_down ? -height : height;
    if (!loadable_size(width, rows)) return nullptr;
    int64_t row_bytes = bits == 1 ? (width + 7) / 8 : bits == 4 ? (width + 7) / 8 * 4 : width * (bits / 8);
    row_bytes = (row_bytes + 3) & ~int64_t{3};

    // Rows that the file cannot hold fail the load, after the palette. Run-
    // length data has no fixed size: its pixels start cleared, the decoder
    // fails when the data ends early, and a picture far larger than its
    // data could give is refused here, before its block is taken.
    const uint64_t data_bytes = data_offset < total ? total - data_offset : 0;
    const bool runs_bounded = bmp_rle_size_allowed(static_cast<uint64_t>(width), static_cast<uint64_t>(rows), data_bytes);
    const bool rows_present = runs ? data_bytes > 0 && runs_bounded
                                   : uint64_t{data_offset} + static_cast<uint64_t>(row_bytes * rows) <= total;
    uint8_t *b = nullptr;
    HeapBytes file_row;
    if (rows_present) {
        b = load_block_create(static_cast<int>(width), static_cast<int>(rows), runs);
        if (!runs) file_row = heap_bytes(static_cast<size_t>(row_bytes));
        if (b == nullptr || (!runs && !file_row)) {
            if (b != nullptr) set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a row of %lld bytes", static_cast<long long>(row_bytes));
            std::free(b);
            return nullptr;
        }
    }

    if (bits == 4 || bits == 8) {
        uint32_t count = 1u << bits;
        if (colours_used >= 1 && colours_used <= count) count = colours_used;
        uint8_t raw[256 * 4];
        size_t want = count * entry_bytes, got = 0;
        if (in.seek_to(14 + uint64_t{header_size})) got = in.read(raw, want);
        for (uint32_t i = 0; i < count; ++i) {
            // A component past the end of the input is 255.
            const uint8_t *e = raw + i * entry_bytes;
            size_t at = i * entry_bytes;
            palette[i].red = at + 2 < got ? static_cast<uint8_t>(e[2] >> 2) : 255;
            palette[i].green = at + 1 < got ? static_cast<uint8_t>(e[1] >> 2) : 255;
            palette[i].blue = at < got ? static_cast<uint8_t>(e[0] >> 2) : 255;
        }
    } else if (bits == 24) {
        for (int i = 0; i < 256; ++i) {
            uint8_t g = static_cast<uint8_t>(i >> 2);
            palette[i] = {g, g, g};
        }
    }
    if (!rows_present) {
        if (runs && data_bytes > 0)
            set_error(KEL_ERR_FORMAT, nullptr, "%lld x %lld pixels cannot come from %llu bytes of run-length data (at most %llu)",
                      static_cast<long long>(width), static_cast<long long>(rows), static_cast<unsigned long long>(data_bytes),
                      static_cast<unsigned long long>(bmp_rle_free_pixels + bmp_rle_pixels_per_byte * data_bytes));
        else if (runs)
            set_error(KEL_ERR_FORMAT, nullptr, "%s", rle_cut_short);
        return nullptr;
    }

    if (!in.seek_to(data_offset)) {
        std::free(b);
        return nullptr;
    }
    const size_t w = static_cast<size_t>(width);
    if (runs) {
        if (!decode_bmp_rle(in, bits, w, static_cast<size_t>(rows), top_down, block_pixels(b))) {
            set_error(KEL_ERR_FORMAT, nullptr, "%s", rle_cut_short);
            std::free(b);
            return nullptr;
        }
        return b;
    }
    if (bits == 8 && static_cast<size_t>(row_bytes) == w) {
        // Rows without padding: a top-down file with one read; a bottom-up
        // one in runs of rows of about 256 KiB, each read into the block
        // rows it ends in and turned upside down there while it is still in
        // the cache.
        uint8_t *px = block_pixels(b);
        const size_t all_rows = static_cast<size_t>(rows);
        const size_t run = top_down ? all_rows : std::max<size_t>(1, (256 * 1024) / w);
        for (size_t r = 0; r < all_rows; r += run) {
            const size_t k = std::min(run, all_rows - r);
            uint8_t *region = top_down ? px : px + (all_rows - r - k) * w;
            if (!in.read_exact(region, k * w)) {
                std::free(b);
                return nullptr;
            }
            if (!top_down) flip_rows(region, w, k);
        }
        return b;
    }
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t *dst = block_pixels(b) + static_cast<size_t>(top_down ? r : rows - 1 - r) * w;
        bool whole;
        if (bits == 8) {
            // Straight into the block's row, then past the padding.
            whole = in.read_exact(dst, w) && in.skip(static_cast<uint64_t>(row_bytes) - w);
        } else {
            whole = in.read_exact(file_row.get(), static_cast<size_t>(row_bytes));
            if (whole) convert_row(bits, file_row.get(), static_cast<int>(width), dst);
        }
        if (!whole) {
            std::free(b);
            return nullptr;
        }
    }
    return b;
}

}  // namespace kel

extern "C" {

KEL_API block kloadbmp(const char *name, palette_entry *palette) noexcept {
    kel::bmp_reset_palette(palette);
    return kel::load_named(name, "BMP", [&](kel::Reader &in) { return kel::decode_bmp(in, palette); });
}

KEL_API block kloadbmp_mem(const void *data, size_t size, palette_entry *palette) noexcept {
    kel::bmp_reset_palette(palette);
    return kel::load_memory(data, size, "BMP", [&](kel::Reader &in) { return kel::decode_bmp(in, palette); });
}

KEL_API int32_t ksavebmp(const char *name, block b, palette_entry *palette) noexcept {
    return kel::save_named(name, 1, [&](kel::SaveFile &out) { kel::save_bmp(out, b, palette); });
}

}  // extern "C"
