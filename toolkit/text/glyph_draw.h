// Drawing glyph bit rows onto a surface: the inner loops of the text
// calls. Clipping happens before; these never test bounds.
//
// Rows are drawn eight pixels at a time: a byte of glyph bits picks an
// eight-byte mask from a table (0xFF for a set bit, 0 for a clear one), and
// the mask merges text_color, text_background and the surface in one
// 64-bit operation. Each transparency mode has its own loop, chosen once
// per call through the mode template parameter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
// columns x rows pixels.
struct GlyphPiece {
    const uint8_t *bits;  // the first visible row
    size_t row_bytes;
    int first_column;
    int columns;
    int rows;
};

// The two colours of a glyph cell, as bytes and spread over eight lanes.
struct GlyphColors {
    uint8_t color, background;
    uint64_t color8, background8;
    GlyphColors(uint8_t c, uint8_t b)
        : color(c), background(b), color8(0x0101010101010101ull * c), background8(0x0101010101010101ull * b) {}
};

namespace glyph_detail {

// masks[b][k] = 0xFF when glyph column k (bit 7 - k) of b is set. Kept in
// memory order, so that loading eight of them as one 64-bit word lines
// lane k up with surface byte k on any byte order.
constexpr std::array<std::array<uint8_t, 8>, 256> make_masks() {
    std::array<std::array<uint8_t, 8>, 256> m{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k) m[b][k] = (b & (0x80 >> k)) ? 0xFF : 0x00;
    return m;
}
inline constexpr auto masks = make_masks();

inline uint64_t load8(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store8(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }

// Eight glyph bits starting at bit position p of a row (bit 0 = bit 7 of
// the first byte); bits past the row's last byte read as clear.
inline uint8_t bits_at(const uint8_t *row, size_t row_bytes, size_t p) {
    size_t i = p >> 3;
    unsigned shift = p & 7;
    unsigned v = static_cast<unsigned>(row[i]) << shift;
    if (shift != 0 && i + 1 < row_bytes) v |= static_cast<unsigned>(row[i + 1]) >> (8 - shift);
    return static_cast<uint8_t>(v);
}

template <GlyphMode M, class T>
inline T merge(T surface, T mask, T fg, T bg) {
    if constexpr (M == GlyphMode::glyph_only) return static_cast<T>((surface & ~mask) | (fg & mask));
    if constexpr (M == GlyphMode::background_only) return static_cast<T>((surface & mask) | (bg & ~mask));
    return static_cast<T>((fg & mask) | (bg & ~mask));
}

}  // namespace glyph_detail

// Whole rows of an 8-pixel glyph, one byte per row: the common case.
template <GlyphMode M>
inline void draw_byte_rows(const uint8_t *row, int rows, uint8_t *dst, ptrdiff_t stride, const GlyphColors &c) {
    using namespace glyph_detail;
    for (int r = 0; r < rows; ++r, dst += stride)
        store8(dst, merge<M>(load8(dst), load8(masks[row[r]].data()), c.color8, c.background8));
}

// Any piece of any glyph.
template <GlyphMode M>
inline void draw_piece(const GlyphPiece &g, uint8_t *dst, ptrdiff_t stride, const GlyphColors &c) {
    using namespace glyph_detail;
    if (g.row_bytes == 1 && g.first_column == 0 && g.columns == 8) {
        draw_byte_rows<M>(g.bits, g.rows, dst, stride, c);
        return;
    }
    const size_t columns = static_cast<size_t>(g.columns);
    const size_t full = columns & ~size_t{7};
    const size_t tail = columns - full;
    const auto first = static_cast<size_t>(g.first_column);
    const uint8_t *row = g.bits;
    for (int r = 0; r < g.rows; ++r, row += g.row_bytes, dst += stride) {
        size_t j = 0;
        for (; j < full; j += 8) {
            uint64_t mask = load8(masks[bits_at(row, g.row_bytes, first + j)].data());
            store8(dst + j, merge<M>(load8(dst + j), mask, c.color8, c.background8));
        }
        if (tail != 0) {
            const uint8_t *lanes = masks[bits_at(row, g.row_bytes, first + j)].data();
            for (size_t k = 0; k < tail; ++k) dst[j + k] = merge<M>(dst[j + k], lanes[k], c.color, c.background);
        }
    }
}

}  // namespace kel
