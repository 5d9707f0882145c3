// Glyph rows drawn eight pixels at a time: a byte of glyph bits picks an
// eight-byte mask from a table (0xFF for a set bit, 0 for a clear one), and
// the mask merges text_color, text_background and the surface in one
// 64-bit operation. Each transparency mode has its own loop.
#include "text/glyph_draw.h"

#include <array>
#include <cstring>

#include "kelos2.h"

namespace kel {

namespace {

// masks[b][k] = 0xFF when glyph column k (bit 7 - k) of b is set. Kept in
// memory order, so that loading eight of them as one 64-bit word lines
// lane k up with surface byte k on any byte order.
constexpr std::array<std::array<uint8_t, 8>, 256> make_masks() {
    std::array<std::array<uint8_t, 8>, 256> m{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k) m[b][k] = (b & (0x80 >> k)) ? 0xFF : 0x00;
    return m;
}
constexpr auto masks = make_masks();

inline uint64_t load8(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store8(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }
inline uint64_t spread(uint8_t c) { return 0x0101010101010101ull * c; }

// Eight glyph bits starting at bit position p of a row (bit 0 = bit 7 of
// the first byte); bits past the row's last byte read as clear.
inline uint8_t bits_at(const uint8_t *row, size_t row_bytes, size_t p) {
    size_t i = p >> 3;
    unsigned shift = p & 7;
    unsigned v = static_cast<unsigned>(row[i]) << shift;
    if (shift != 0 && i + 1 < row_bytes) v |= static_cast<unsigned>(row[i + 1]) >> (8 - shift);
    return static_cast<uint8_t>(v);
}

template <GlyphMode M>
inline uint64_t merge8(uint64_t surface, uint64_t mask, uint64_t fg, uint64_t bg) {
    if constexpr (M == GlyphMode::glyph_only) return (surface & ~mask) | (fg & mask);
    if constexpr (M == GlyphMode::background_only) return (surface & mask) | (bg & ~mask);
    return (fg & mask) | (bg & ~mask);
}

template <GlyphMode M>
inline uint8_t merge1(uint8_t surface, uint8_t mask, uint8_t fg, uint8_t bg) {
    if constexpr (M == GlyphMode::glyph_only) return static_cast<uint8_t>((surface & ~mask) | (fg & mask));
    if constexpr (M == GlyphMode::background_only) return static_cast<uint8_t>((surface & mask) | (bg & ~mask));
    return static_cast<uint8_t>((fg & mask) | (bg & ~mask));
}

// The common case: whole rows of an 8-pixel glyph, one byte per row.
template <GlyphMode M>
void draw_byte_rows(const uint8_t *row, int rows, uint8_t *dst, ptrdiff_t stride, uint64_t fg, uint64_t bg) {
    for (int r = 0; r < rows; ++r, dst += stride)
        store8(dst, merge8<M>(load8(dst), load8(masks[row[r]].data()), fg, bg));
}

template <GlyphMode M>
void draw_rows(const GlyphPiece &g, uint8_t *dst, ptrdiff_t stride, uint8_t color, uint8_t background) {
    const uint64_t fg = spread(color), bg = spread(background);
    if (g.row_bytes == 1 && g.first_column == 0 && g.columns == 8) {
        draw_byte_rows<M>(g.bits, g.rows, dst, stride, fg, bg);
        return;
    }
    const size_t columns = static_cast<size_t>(g.columns);
    const size_t full = columns & ~size_t{7};
    const size_t tail = columns - full;
    const uint8_t *row = g.bits;
    const auto first = static_cast<size_t>(g.first_column);
    for (int r = 0; r < g.rows; ++r, row += g.row_bytes, dst += stride) {
        size_t j = 0;
        for (; j < full; j += 8) {
            uint64_t mask = load8(masks[bits_at(row, g.row_bytes, first + j)].data());
            store8(dst + j, merge8<M>(load8(dst + j), mask, fg, bg));
        }
        if (tail != 0) {
            const uint8_t *lanes = masks[bits_at(row, g.row_bytes, first + j)].data();
            for (size_t k = 0; k < tail; ++k) dst[j + k] = merge1<M>(dst[j + k], lanes[k], color, background);
        }
    }
}

}  // namespace

GlyphMode glyph_mode() {
    if (text_transparent == 0) return GlyphMode::glyph_only;
    if (text_transparent == 1) return GlyphMode::background_only;
    return GlyphMode::both;
}

void draw_glyph(const GlyphPiece &piece, uint8_t *dst, ptrdiff_t stride, GlyphMode mode, uint8_t color,
                uint8_t background) {
    switch (mode) {
    case GlyphMode::glyph_only: draw_rows<GlyphMode::glyph_only>(piece, dst, stride, color, background); break;
    case GlyphMode::background_only:
        draw_rows<GlyphMode::background_only>(piece, dst, stride, color, background);
        break;
    case GlyphMode::both: draw_rows<GlyphMode::both>(piece, dst, stride, color, background); break;
    }
}

}  // namespace kel
