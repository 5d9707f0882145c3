// IFF pictures.
//
// A group ("FORM", "LIST" or "CAT ") holds chunks: a 4-character identifier,
// a big-endian 32-bit length and the data, padded to an even length. The
// loader reads BMHD (the bitmap header), CMAP (the colour map) and BODY
// (the rows) and skips every other chunk whole, nested groups included.
//
// An ILBM row is one plane row per plane, plane 0 first, each a whole
// number of 16-bit words, followed by a mask plane row when the masking
// field is 1 (skipped). A PBM row is width bytes, one colour index each.
#include "formats/iff.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/block_record.h"
#include "core/buffer.h"
#include "core/endian.h"
#include "formats/planar.h"
#include "kelos2.h"
#include "formats/entry_points.h"

namespace kel {

namespace {

constexpr size_t bmhd_bytes = 20;
constexpr size_t palette_bytes = 256 * sizeof(palette_entry);
constexpr uint8_t has_mask_plane = 1;

bool is_id(const uint8_t *p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

struct BitmapHeader {
    int width = 0, height = 0, planes = 0, masking = 0, compression = 0;
};

// Bytes a row buffer holds beyond the row, for the decoder's whole 16-byte
// stores.
constexpr size_t row_slack = 16;

// Fills row (len + row_slack bytes) with len bytes of ByteRun1 data,
// straight from the reader's buffer; false when the input ends first or a packet would run past the
// row's end.
bool unpack_byterun1(Reader &in, uint8_t *row, size_t len) {
    size_t i = 0;
    while (i < len) {
        const uint8_t *p = in.window_begin(), *e = in.window_end();
        // Whole packets well inside the buffer, as 16-byte copies and
        // stores that may pass a packet's end by up to 15 bytes: into the
        // row's slack, or over bytes the next packets write again.
        while (i < len && e - p >= 130) {
            unsigned n = *p;
            if (n < 128) {
                size_t k = n + 1;
                if (k > len - i) return false;
                for (size_t c = 0; c < k; c += 16) std::memcpy(row + i + c, p + 1 + c, 16);
                i += k;
                p += k + 1;
            } else if (n > 128) {
                size_t k = 257 - n;
                if (k > len - i) return false;
                for (size_t c = 0; c < k; c += 16) std::memset(row + i + c, p[1], 16);
                i += k;
                p += 2;
            } else {
                ++p;
            }
        }
        // Whole packets near the buffer's end.
        while (i < len && p < e) {
            unsigned n = *p;
            if (n < 128) {
                size_t k = n + 1;
                if (k > len - i) return false;
                if (static_cast<size_t>(e - p) <= k) break;
                std::memcpy(row + i, p + 1, k);
                i += k;
                p += k + 1;
            } else if (n > 128) {
                size_t k = 257 - n;
                if (k > len - i) return false;
                if (e - p < 2) break;
                std::memset(row + i, p[1], k);
                i += k;
                p += 2;
            } else {
                ++p;
            }
        }
        in.consume(static_cast<size_t>(p - in.window_begin()));
        if (i == len) return true;
        // A packet that crosses the end of the buffer, byte by byte.
        int n = in.get();
        if (n < 0) return false;
        if (n < 128) {
            size_t k = static_cast<size_t>(n) + 1;
            if (k > len - i || !in.read_exact(row + i, k)) return false;
            i += k;
        } else if (n > 128) {
            size_t k = static_cast<size_t>(257 - n);
            int v = in.get();
            if (k > len - i || v < 0) return false;
            std::memset(row + i, v, k);
            i += k;
        }
    }
    return true;
}

// Reads the rows of a BODY chunk of body_length bytes (padded) that starts
// at the reader's position.
uint8_t *read_body(Reader &in, uint64_t body_length, const BitmapHeader &h, bool ilbm, bool pbm) {
    if (h.planes > 8) {
        set_error(KEL_ERR_UNSUPPORTED, nullptr, "pictures of %d planes are not read (at most 8)", h.planes);
        return nullptr;
    }
    if (h.planes < 1 || !loadable_size(h.width, h.height)) return nullptr;
    const size_t width = static_cast<size_t>(h.width);
    size_t plane_bytes = 0, row_bytes = width;
    bool planar = ilbm || (pbm && h.planes < 8);
    if (ilbm) {
        plane_bytes = (width + 15) / 16 * 2;
        row_bytes = plane_bytes * static_cast<size_t>(h.planes + (h.masking == has_mask_plane ? 1 : 0));
    } else if (planar) {
        plane_bytes = (width + 7) / 8;
        if (plane_bytes * static_cast<size_t>(h.planes) > row_bytes) return nullptr;
    }
    // Refuse a body its chunk cannot hold (nor the input, when it ends
    // first): 128 bytes from two at best.
    uint64_t need = static_cast<uint64_t>(row_bytes) * static_cast<uint64_t>(h.height);
    uint64_t can = std::min(body_length, in.remaining());
    if (h.compression != 0 ? need > can * 64 : need > can) return nullptr;

    uint8_t *b = load_block_create(h.width, h.height);
    HeapBytes row = heap_bytes(row_bytes + row_slack);
    if (b == nullptr || !row) {
        if (b != nullptr) set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a row of %zu bytes", static_cast<size_t>(row_bytes));
        std::free(b);
        return nullptr;
    }
    uint8_t *dst = block_pixels(b);
    for (int y = 0; y < h.height; ++y, dst += width) {
        bool ok = h.compression != 0 ? unpack_byterun1(in, row.get(), row_bytes) : in.read_exact(row.get(), row_bytes);
        if (!ok) {
            std::free(b);
            return nullptr;
        }
        if (planar)
            planes_to_indices(row.get(), static_cast<int>(plane_bytes), h.planes, h.width, dst);
        else
            std::memcpy(dst, row.get(), width);
    }
    return b;
}

}  // namespace

uint8_t *decode_iff(Reader &in, palette_entry *palette) {
    uint8_t group[12] = {};
    if (!in.read_exact(group, 4) || !(is_id(group, "FORM") || is_id(group, "LIST") || is_id(group, "CAT ")))
        return nullptr;
    in.read(group + 4, 8);  // the group's length (not used) and the form type
    const bool ilbm = is_id(group + 8, "ILBM"), pbm = is_id(group + 8, "PBM ");

    BitmapHeader h;
    bool have_header = false;
    for (;;) {
        uint8_t chunk[8];
        if (!in.read_exact(chunk, sizeof chunk)) return nullptr;
        uint64_t length = get_be32(chunk + 4);
        length += length & 1;
        if (is_id(chunk, "BMHD")) {
            uint8_t f[bmhd_bytes];
            if (length < bmhd_bytes || !in.read_exact(f, sizeof f)) return nullptr;
            h.width = get_be16s(f);
            h.height = get_be16s(f + 2);
            h.planes = f[8];
            h.masking = f[9];
            h.compression = f[10];
            have_header = true;
            in.skip(length - bmhd_bytes);
        } else if (is_id(chunk, "CMAP")) {
            auto *bytes = reinterpret_cast<uint8_t *>(palette);
            size_t n = static_cast<size_t>(std::min<uint64_t>(length, palette_bytes));
            if (!in.read_exact(bytes, n)) return nullptr;
            in.skip(length - n);
            // Every palette byte is scaled, also those this map left alone.
            for (size_t i = 0; i < palette_bytes; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] >> 2);
        } else if (is_id(chunk, "BODY")) {
            if (!have_header) return nullptr;
            return read_body(in, length, h, ilbm, pbm);
        } else {
            in.skip(length);
        }
    }
}

}  // namespace kel

extern "C" {

KEL_API block kloadiff(const char *name, palette_entry *palette) noexcept {
    return kel::load_named(
        name, "IFF", [&](kel::Reader &in) { return kel::decode_iff(in, palette); }, kel::PasswordFailure::silent);
}

KEL_API block kloadiff_mem(const void *data, size_t size, palette_entry *palette) noexcept {
    return kel::load_memory(data, size, "IFF", [&](kel::Reader &in) { return kel::decode_iff(in, palette); });
}

}  // extern "C"
