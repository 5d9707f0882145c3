// kloadpng's decoder on arbitrary bytes: a block of sane sizes whose every
// pixel is defined, or null; the palette is never written past its end.
// The true-colour form too: 4 defined bytes a pixel for the sizes it
// gives, or null.
// libspng is built with the fuzzer's instrumentation (scripts/fuzz.sh). An
// input that begins with the signature is decoded a second time with every
// whole chunk's checksum made right, so that changes inside chunks reach
// the inflater, the row filters and the chunk parsers instead of stopping
// at the checksum.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/png.h"
#include "fuzz_image.h"

#if KELOS2_FUZZ_PNG_CRC
#include <zlib.h>
#endif

namespace {

constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t be32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Both forms of the loader on one input.
void load_both_ways(const uint8_t *data, size_t size) {
    fuzz_image_loader(data, size, [](kel::Reader &in, palette_entry *palette) { return kel::decode_png(in, palette); });
    int32_t w = -1, h = -1, paletted = -1;
    uint8_t *rgba = kloadpng_rgba_mem(data, size, &w, &h, &paletted);
    if (rgba != nullptr) {
        if (!kel::loadable_size(w, h) || (paletted != 0 && paletted != 1)) std::abort();
        volatile unsigned sum = 0;
        for (size_t i = 0; i < size_t{4} * static_cast<size_t>(w) * static_cast<size_t>(h); ++i) sum = sum + rgba[i];
        std::free(rgba);
    } else if (w != -1 || h != -1 || paletted != -1) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    load_both_ways(data, size);
#if KELOS2_FUZZ_PNG_CRC
    if (size < 8 || std::memcmp(data, signature, 8) != 0) return 0;
    std::vector<uint8_t> fixed(data, data + size);
    for (size_t at = 8; at + 12 <= size;) {
        const uint64_t length = be32(&fixed[at]);
        if (length > size - at - 12) break;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &fixed[at + 4], static_cast<uInt>(length + 4)));
        uint8_t *stored = &fixed[at + 8 + length];
        stored[0] = static_cast<uint8_t>(crc >> 24), stored[1] = static_cast<uint8_t>(crc >> 16);
        stored[2] = static_cast<uint8_t>(crc >> 8), stored[3] = static_cast<uint8_t>(crc);
        at += 12 + length;
    }
    load_both_ways(fixed.data(), fixed.size());
#else
    (void)signature;
    (void)be32;
#endif
    return 0;
}
