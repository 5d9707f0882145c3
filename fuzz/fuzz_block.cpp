// kloadblock's reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/block_record.h"
#include "formats/block_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kel::Reader in(data, size);
    uint8_t *b = kel::decode_block_file(in);
    if (b != nullptr) {
        if (kel::block_width(b) < 0 || kel::block_height(b) < 0) std::abort();
        volatile unsigned sum = 0;
        // The bound is <= because one byte follows the pixels and must be defined too; the
        // volatile sum keeps the compiler from dropping reads whose result nobody uses.
        for (size_t i = 0; i <= kel::block_pixel_count(b); ++i) sum = sum + kel::block_pixels(b)[i];
        std::free(b);
    }
    return 0;
}
