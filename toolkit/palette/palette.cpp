// Palette operations: the user palette and the toolkit palette table.
#include "kelos2.h"

extern "C" {
uint8_t palette_table[256][4] = {};
}

namespace {

// Table layout: blue, green, red, zero.
constexpr int table_blue = 0, table_green = 1, table_red = 2;

// An intensity computed in floating point (double, as wide as the old
// machines' floating-point unit evaluated it), truncated toward zero and
// capped at 255. Results below 0 (factors under -1) and non-numbers become 0.
uint8_t truncate_intensity(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v);
}

}  // namespace

extern "C" {

KEL_API void ksetrgb(uint8_t index, uint8_t red, uint8_t green, uint8_t blue, palette_entry *palette) noexcept {
    palette[index] = palette_entry{red, green, blue};
}

KEL_API void ksetpalette(uint8_t first, uint8_t last, palette_entry *palette) noexcept {
    for (int i = first; i <= last; ++i) {
        palette_table[i][table_blue] = palette[i].blue;
        palette_table[i][table_green] = palette[i].green;
        palette_table[i][table_red] = palette[i].red;
        palette_table[i][3] = 0;
    }
}

KEL_API void kreadpalette(void) noexcept {}

KEL_API uint8_t *kelpaletteinit(void) noexcept { return &palette_table[0][0]; }

KEL_API void kcolrotate(uint8_t first, uint8_t last, int16_t direction, palette_entry *palette) noexcept {
    int lo = first < last ? first : last;
    int hi = first < last ? last : first;
    if (lo == hi) return;
    if (direction != 0) {
        palette_entry top = palette[hi];
        for (int k = hi; k > lo; --k) palette[k] = palette[k - 1];
        palette[lo] = top;
    } else {
        palette_entry bottom = palette[lo];
        for (int k = lo; k < hi; ++k) palette[k] = palette[k + 1];
        palette[hi] = bottom;
    }
}

KEL_API void kgammacorrect(float factor) noexcept {
    for (auto &entry : palette_table)
        for (int c = 0; c < 3; ++c) {
            double v = entry[c];
            entry[c] = truncate_intensity(v * static_cast<double>(factor) + v);
        }
}

KEL_API void kgammacorrectpalette(float factor, palette_entry *palette) noexcept {
    for (int i = 0; i < 256; ++i) {
        palette_entry &p = palette[i];
        p.red = truncate_intensity(static_cast<double>(palette_table[i][table_red]) * factor + p.red);
        p.green = truncate_intensity(static_cast<double>(palette_table[i][table_green]) * factor + p.green);
        p.blue = truncate_intensity(static_cast<double>(palette_table[i][table_blue]) * factor + p.blue);
    }
}

}  // extern "C"
