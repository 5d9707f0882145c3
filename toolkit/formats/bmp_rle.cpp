// Run-length coded BMP pixel data: BI_RLE8 and BI_RLE4.
#include "formats/bmp_rle.h"

#include <algorithm>
#include <cstring>

namespace kel {

namespace {

// The write position: row y counted in file order, column x. A column at
// or past width takes no pixels.
struct Cursor {
    size_t x = 0, y = 0;
};

}  // namespace

bool decode_bmp_rle(Reader &in, int bits, size_t width, size_t rows, bool top_down, uint8_t *px) {
    const bool four = bits == 4;
    Cursor at;
    // The pixels of row at.y from column at.x on that lie inside the
    // picture, at most n of them.
    auto row_start = [&] { return px + (top_down ? at.y : rows - 1 - at.y) * width; };
    auto room = [&](size_t n) { return at.x < width ? std::min(n, width - at.x) : size_t{0}; };

    uint8_t literal[256];
    while (at.y < rows) {
        int n = in.get(), v = in.get();
        if (v < 0) return false;
        if (n > 0) {
            // A run of n pixels.
            size_t k = room(static_cast<size_t>(n));
            uint8_t *dst = row_start() + at.x;
            if (!four) {
                std::memset(dst, v, k);
            } else {
                const uint8_t hi = static_cast<uint8_t>(v >> 4), lo = static_cast<uint8_t>(v & 15);
                for (size_t i = 0; i < k; ++i) dst[i] = (i & 1) ? lo : hi;
            }
            at.x += static_cast<size_t>(n);
            continue;
        }
        switch (v) {
            case 0:  // end of line
                at.x = 0;
                ++at.y;
                break;
            case 1:  // end of the picture
                return true;
            case 2: {  // delta
                int dx = in.get(), dy = in.get();
                if (dy < 0) return false;
                at.x += static_cast<size_t>(dx);
                at.y += static_cast<size_t>(dy);
                break;
            }
            default: {  // v literal pixels, padded to an even number of bytes
                const size_t count = static_cast<size_t>(v);
                const size_t bytes = four ? (count + 1) / 2 : count;
                if (!in.read_exact(literal, bytes + (bytes & 1))) return false;
                size_t k = room(count);
                uint8_t *dst = row_start() + at.x;
                if (!four) {
                    std::memcpy(dst, literal, k);
                } else {
                    for (size_t i = 0; i < k; ++i)
                        dst[i] = static_cast<uint8_t>((i & 1) ? literal[i / 2] & 15 : literal[i / 2] >> 4);
                }
                at.x += count;
            }
        }
    }
    return true;
}

}  // namespace kel
