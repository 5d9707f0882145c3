// The body of the fuzz targets of the loaders that fill a palette: decode
// arbitrary bytes and check that the result is a block of sane sizes whose
// every pixel is defined, or null, and that the palette is never written
// past either end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/block_record.h"
#include "io/reader.h"
#include "kelos2.h"

template <class Decode>
int fuzz_image_loader(const uint8_t *data, size_t size, Decode decode) {
    kel::Reader in(data, size);
    // The palette sits between two guards that must stay untouched.
    struct {
        std::array<uint8_t, 16> before;
        std::array<palette_entry, 256> palette;
        std::array<uint8_t, 16> after;
    } p{};
    p.before.fill(0x5A);
    p.after.fill(0xA5);
    uint8_t *b = decode(in, p.palette.data());
    for (size_t i = 0; i < 16; ++i)
        if (p.before[i] != 0x5A || p.after[i] != 0xA5) std::abort();
    if (b != nullptr) {
        if (!kel::loadable_size(kel::block_width(b), kel::block_height(b))) std::abort();
        volatile unsigned sum = 0;
        for (size_t i = 0; i < kel::block_pixel_count(b); ++i) sum = sum + kel::block_pixels(b)[i];
        std::free(b);
    }
    volatile unsigned colours = 0;
    for (const palette_entry &e : p.palette) colours = colours + e.red + e.green + e.blue;
    return 0;
}
