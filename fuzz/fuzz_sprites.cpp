// kloadsprites' reader on arbitrary bytes. The first input byte chooses the
// range of sprite numbers to load; the rest is the sprite file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/sprite_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    int16_t first = static_cast<int16_t>(data[0] & 0x0F) - 2;  // -2 to 13
    int16_t last = static_cast<int16_t>(first + (data[0] >> 4) * 3);
    std::array<block, 64> table{};
    std::array<palette_entry, 256> palette{};
    kel::Reader in(data + 1, size - 1);
    kel::decode_sprites(in, palette.data(), table.data(), first, last);
    for (size_t n = 0; n < table.size(); ++n) {
        if (table[n] != nullptr && (static_cast<int>(n) < first || static_cast<int>(n) > last)) std::abort();
        std::free(table[n]);
    }
    return 0;
}
