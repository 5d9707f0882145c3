// Pictures stored one bit per pixel and plane: the 1-bit BMP rows and the
// plane rows of ILBM pictures. The leftmost pixel of a byte is its top bit.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace kel {

// bit_spread()[v] holds, in its eight bytes in memory order, the eight bits
// of v from the top bit down, each as 0 or 1: the pixels of one byte.
inline const std::array<uint64_t, 256> &bit_spread() {
    static const std::array<uint64_t, 256> table = [] {
        std::array<uint64_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            uint8_t px[8];
            for (int j = 0; j < 8; ++j) px[j] = static_cast<uint8_t>((v >> (7 - j)) & 1);
            std::memcpy(&t[static_cast<size_t>(v)], px, 8);
        }
        return t;
    }();
    return table;
}

namespace planar_detail {

// The loop for a fixed number of planes, unrolled by the compiler.
template <int planes>
void convert(const uint8_t *rows, int plane_bytes, int width, uint8_t *out) {
    const auto &spread = bit_spread();
    int whole = width / 8;
    for (int k = 0; k < whole; ++k) {
        uint64_t v = 0;
        for (int p = 0; p < planes; ++p) v |= spread[rows[p * plane_bytes + k]] << p;
        std::memcpy(out + 8 * k, &v, 8);
    }
    if (int rest = width - 8 * whole; rest != 0) {
        uint64_t v = 0;
        for (int p = 0; p < planes; ++p) v |= spread[rows[p * plane_bytes + whole]] << p;
        std::memcpy(out + 8 * whole, &v, static_cast<size_t>(rest));
    }
}

}  // namespace planar_detail

// Builds width colour indices at out from planes plane rows, plane p
// starting at rows + p x plane_bytes; plane 0 gives the index's lowest bit.
// plane_bytes must be at least (width + 7) / 8 and planes 1 to 8.
inline void planes_to_indices(const uint8_t *rows, int plane_bytes, int planes, int width, uint8_t *out) {
    using planar_detail::convert;
    switch (planes) {
        case 1: return convert<1>(rows, plane_bytes, width, out);
        case 2: return convert<2>(rows, plane_bytes, width, out);
        case 3: return convert<3>(rows, plane_bytes, width, out);
        case 4: return convert<4>(rows, plane_bytes, width, out);
        case 5: return convert<5>(rows, plane_bytes, width, out);
        case 6: return convert<6>(rows, plane_bytes, width, out);
        case 7: return convert<7>(rows, plane_bytes, width, out);
        default: return convert<8>(rows, plane_bytes, width, out);
    }
}

}  // namespace kel
