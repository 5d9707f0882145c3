// The pictures kelconv moves between files: colour indices with the
// toolkit's 0-63 palette, and true-colour pictures on their way to one.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelos2.h"

namespace kelconv {

// Every failure of a conversion: one line for standard error.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A command line that asks for something that does not apply (exit 2).
struct UsageError : Error {
    using Error::Error;
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

// Colour indices row by row and, when the file had one, a palette of
// 0-63 registers as the toolkit holds them.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::array<palette_entry, 256> palette{};
    bool has_palette = false;
};

// Four bytes a pixel: red, green, blue, alpha (0 fully transparent).
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// The largest picture the toolkit's blocks can hold in either direction.
constexpr int max_side = 32767;
// The largest picture kelconv loads, in pixels (kel_set_pixel_limit).
constexpr uint32_t max_pixels = uint32_t{1} << 26;

// 8-bit colour component to a 0-63 register: the top six bits.
constexpr uint8_t to_register(uint8_t c) { return static_cast<uint8_t>(c >> 2); }
// A 0-63 register to 8 bits: v x 255 / 63, rounded (values above 63 count as 63).
constexpr uint8_t from_register(uint8_t v) {
    unsigned x = v > 63 ? 63u : v;
    return static_cast<uint8_t>((x * 255u + 31u) / 63u);
}
inline Rgb expand(const palette_entry &e) { return {from_register(e.red), from_register(e.green), from_register(e.blue)}; }
// The register whose colour (from_register) lies nearest to c.
constexpr uint8_t nearest_register(uint8_t c) { return static_cast<uint8_t>((c * 63u + 127u) / 255u); }
// The registers whose colour lies nearest to c, each component on its own.
inline palette_entry nearest_registers(const Rgb &c) {
    return {nearest_register(c.r), nearest_register(c.g), nearest_register(c.b)};
}

}  // namespace kelconv
