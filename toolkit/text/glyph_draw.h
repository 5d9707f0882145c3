// Drawing glyph bit rows onto the current surface: the inner loops of the
// text calls. Clipping happens before; these never test bounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// Which pixels of a glyph cell are written, from text_transparent.
enum class GlyphMode {
    glyph_only,       // 0: set bits in text_color
    background_only,  // 1: clear bits in text_background
    both,             // any other value: the whole cell
};

GlyphMode glyph_mode();

// A visible piece of a glyph: rows of row_bytes bytes each (bit 7 of the
// first byte is glyph column 0), from glyph column first_column on,
// columns x rows pixels, drawn with its top left at dst.
struct GlyphPiece {
    const uint8_t *bits;  // the first visible row
    size_t row_bytes;
    int first_column;
    int columns;
    int rows;
};

void draw_glyph(const GlyphPiece &piece, uint8_t *dst, ptrdiff_t stride, GlyphMode mode, uint8_t color,
                uint8_t background);

}  // namespace kel
