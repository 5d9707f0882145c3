// kloadpak's decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/block_record.h"
#include "core/endian.h"
#include "formats/pak.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kel::Reader in(data, size);
    uint8_t *b = kel::decode_pak(in);
    if (b != nullptr) {
        if (size < 4 || kel::block_width(b) != kel::get_le16s(data) || kel::block_height(b) != kel::get_le16s(data + 2))
            std::abort();
        // Every pixel and the image byte are defined: sum them all.
        volatile unsigned sum = 0;
        for (size_t i = 0; i <= kel::block_pixel_count(b); ++i) sum = sum + kel::block_pixels(b)[i];
        std::free(b);
    }
    return 0;
}
