// Loaded fonts: the font file's bytes, unchanged, and what the toolkit
// knows about them.
//
// kloadfont remembers the length of every font it returns, keyed by the
// returned pointer, so that the text calls never read outside a font whose
// glyph table or glyphs point past its end. A font the toolkit did not load
// (built by the program itself) is taken as it is, with no known end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

class Reader;

// A font of all the bytes of in; null with the failure recorded.
uint8_t *decode_font(Reader &in);

// Largest glyph width the font file may give; wider glyphs are not drawn.
constexpr int max_glyph_width = 72;

// Offset of the glyph table's offset in the font file.
constexpr size_t glyph_table_field = 15;

// Remembers that font holds length bytes; false when memory is short.
bool remember_font(const uint8_t *font, size_t length);
void forget_font(const uint8_t *font);

// How the font's fields are read: the drawing code takes the glyph table
// offset and the glyph offsets as signed 16-bit numbers, the measuring code
// as unsigned ones.
enum class FontReading { drawing, measuring };

struct Glyph {
    int width;           // W, 0-72
    int height;          // H; negative only in the drawing reading
    size_t row_bytes;    // bytes per bit row: W rounded up to whole bytes, at least 1
    const uint8_t *bits; // the first bit row
};

// The length that kloadfont remembered for font, or unknown_font_length
// for a font the toolkit did not load. It takes the lock of the list, which
// kloadfont_mem and kfreefont may change in other threads: a text call
// looks it up once, not once a glyph.
constexpr size_t unknown_font_length = SIZE_MAX;
size_t font_length(const uint8_t *font);

// The glyph of character code ch (0-127) of a loaded font of length bytes
// (font_length). False when the code has no glyph, or the glyph table
// entry, the glyph's header or its bit rows lie outside the font's known
// bytes, or the glyph is wider than 72.
bool find_glyph(const uint8_t *font, size_t length, int ch, FontReading reading, Glyph *out);

}  // namespace kel
