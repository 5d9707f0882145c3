// CEL images: the palette passes through unchanged in both directions.
#include "formats/cel.h"

#include <cstdlib>
#include <cstring>

#include "core/block_record.h"
#include "core/endian.h"
#include "kelos2.h"
#include "formats/entry_points.h"

namespace kel {

namespace {

// decode_cel tests this before it reads anything else, so input without it leaves the caller's
// palette untouched.
constexpr uint16_t signature = 0x9119;
constexpr size_t palette_bytes = 256 * sizeof(palette_entry);

}  // namespace

// Header, palette and pixels go out in the order decode_cel reads them back; header bytes not set
// here stay 0 from the initialiser.
void save_cel(SaveFile &out, const uint8_t *b, const palette_entry *palette) {
    uint16_t w = static_cast<uint16_t>(block_width(b)), h = static_cast<uint16_t>(block_height(b));
    uint8_t head[cel_header_bytes] = {};
    put_le16(head, signature);
    put_le16(head + 2, w);
    put_le16(head + 4, h);
    head[10] = 8;
    // Widened before multiplying: two uint16_t factors would promote to int, which 65535 * 65535
    // overflows, while the product still fits in 32 bits.
    put_le32(head + 12, static_cast<uint32_t>(w) * h);
    out.write(head, sizeof head);
    out.write(palette, palette_bytes);
    out.write(block_pixels(b), block_pixel_count(b));
}

uint8_t *decode_cel(Reader &in, palette_entry *palette) {
    uint8_t head[cel_header_bytes];
    uint16_t sig;
    if (!in.get_le16(&sig) || sig != signature) return nullptr;
    size_t got_head = in.read(head + 2, sizeof head - 2);
    // A header cut short reads as zeros past its end: a size of 0.
    std::memset(head + 2 + got_head, 0, sizeof head - 2 - got_head);
    int64_t width = get_le16(head + 2), height = get_le16(head + 4);
    // Read ahead of the size checks, so a load that fails on its size or for lack of memory has
    // already replaced the palette.
    in.read(palette, palette_bytes);  // a short palette keeps the rest
    if (!loadable_size(width, height)) return nullptr;
    uint64_t pixels = static_cast<uint64_t>(width * height);
    // Tested before the block is taken, so a short input cannot claim a large allocation through
    // its header alone.
    if (pixels > in.remaining() + tolerated_shortfall_bytes) return nullptr;

    uint8_t *b = load_block_create(static_cast<int>(width), static_cast<int>(height));
    if (b == nullptr) return nullptr;
    size_t got = in.read(block_pixels(b), static_cast<size_t>(pixels));
    // Pixels the input lacks become 0: with 1000 announced and 990 read, the last 10 are cleared.
    std::memset(block_pixels(b) + got, 0, static_cast<size_t>(pixels) - got);
    return b;
}

}  // namespace kel

extern "C" {

// Unlike kloadbmp, this sets no palette entries before decoding.
KEL_API block kloadcel(const char *name, palette_entry *palette) noexcept {
    return kel::load_named(name, "CEL", [&](kel::Reader &in) { return kel::decode_cel(in, palette); });
}

KEL_API int32_t ksavecel(const char *name, block b, palette_entry *palette) noexcept {
    return kel::save_named(name, 1, [&](kel::SaveFile &out) { kel::save_cel(out, b, palette); });
}

KEL_API block kloadcel_mem(const void *data, size_t size, palette_entry *palette) noexcept {
    return kel::load_memory(data, size, "CEL", [&](kel::Reader &in) { return kel::decode_cel(in, palette); });
}

}  // extern "C"
