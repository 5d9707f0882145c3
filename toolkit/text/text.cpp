// The text state, text output and measuring, with the built-in font or a
// loaded one.
#include <cstdarg>
#include <cstdio>

#include "core/arith.h"
#include "core/clip.h"
#include "kelos2.h"
#include "text/builtin_font.h"
#include "text/font_store.h"
#include "text/glyph_draw.h"

extern "C" {

// Draws characters and strings onto the current surface and measures them. A drawing call reads
// the colours, clip window and surface once, picks the loop for the transparency mode, then sends
// each character down the built-in or the loaded path; both cut the glyph to the window before its
// rows are drawn. The path returns the advance in pixels, which the string loop adds to text_x.
// The setters only change shared globals, so they act on later calls.
uint8_t text_color = 0;
uint8_t text_background = 0;
uint8_t text_grid = 0;
int16_t text_transparent = 0;
int16_t text_x = 0;
int16_t text_y = 0;

}  // extern "C"

namespace {

constexpr int16_t builtin_size = 8;
constexpr size_t printf_buffer_bytes = 256;

// What a text call draws with, read from the toolkit state once per call.
struct TextTarget {
    int left, top, right, bottom;  // the clip window
    uint8_t *surface;
    ptrdiff_t stride;
    kel::GlyphColors colors{text_color, text_background};

    TextTarget()
        : left(clip_left), top(clip_top), right(clip_right), bottom(clip_bottom), surface(current_surface),
          stride(surface_width) {}
};

// Draws the glyph of width x height pixels whose bit rows start at bits
// with its top left at (x, y), cut to the clip window.
template <kel::GlyphMode M>
void draw_clipped(const TextTarget &t, const uint8_t *bits, size_t row_bytes, int width, int height, int x, int y) {
    // With x = 312 and width 8 the last column is 319, so a window ending at 319 still takes the
    // short way.
    if (x >= t.left && x + width - 1 <= t.right && y >= t.top && y + height - 1 <= t.bottom) {
        // Wholly inside: nothing to cut.
        kel::draw_piece<M>(kel::GlyphPiece{bits, row_bytes, 0, width, height},
                           t.surface + static_cast<ptrdiff_t>(y) * t.stride + x, t.stride, t.colors);
        return;
    }
    kel::ClippedRect r;
    if (!kel::clip_to_window(x, y, width, height, &r)) return;
    // Skipped rows move the pointer by whole rows; skipped columns go in as first_column, since a
    // cut may fall inside a byte.
    kel::GlyphPiece piece{bits + static_cast<size_t>(r.skip_y) * row_bytes, row_bytes, r.skip_x, r.width, r.height};
    kel::draw_piece<M>(piece, t.surface + static_cast<ptrdiff_t>(r.y) * t.stride + r.x, t.stride, t.colors);
}

template <kel::GlyphMode M>
int16_t out_builtin(const TextTarget &t, int ch, int16_t x, int16_t y) {
    if (ch < 0 || ch > 255) return 0;
    // Grid positions are cells: x = 5 becomes pixel 40. The advance stays 8 pixels, even for a
    // glyph clipped away entirely.
    if (text_grid != 0) {
        x = kel::mul16(x, 8);
        y = kel::mul16(y, 8);
    }
    draw_clipped<M>(t, kel::builtin_font + 8 * ch, 1, builtin_size, builtin_size, x, y);
    return builtin_size;
}

// A glyph of the loaded font of length bytes (kel::font_length).
template <kel::GlyphMode M>
int16_t out_loaded(const TextTarget &t, int ch, int16_t x, int16_t y, kfont font, size_t length) {
    kel::Glyph g;
    if (!kel::find_glyph(font, length, ch, kel::FontReading::drawing, &g)) return 0;
    if (g.height > 0) draw_clipped<M>(t, g.bits, g.row_bytes, g.width, g.height, x, y);
    return static_cast<int16_t>(g.width);
}

template <kel::GlyphMode M>
int16_t out_char(const TextTarget &t, int ch, int16_t x, int16_t y, kfont f, size_t length) {
    return f == nullptr ? out_builtin<M>(t, ch, x, y) : out_loaded<M>(t, ch, x, y, f, length);
}

// The length of f for out_char, looked up once for a whole text.
size_t length_of(kfont f) { return f != nullptr ? kel::font_length(f) : 0; }

template <kel::GlyphMode M>
void out_text(int16_t x, int16_t y, kfont f, const unsigned char *p) {
    const TextTarget t;
    if (text_grid == 0 || f != nullptr) {
        const size_t length = length_of(f);
        for (; *p != 0; ++p) text_x = kel::add16(text_x, out_char<M>(t, *p, text_x, y, f, length));
        return;
    }
    // Cell mode: character i goes to cell column x + i - 1, one cell left
    // of x; the pen stays at x.
    for (int32_t i = 0; *p != 0; ++p, ++i) out_char<M>(t, *p, kel::wrap16(static_cast<int64_t>(x) + i - 1), y, nullptr, 0);
}

}  // namespace

extern "C" {

KEL_API int16_t koutchar(int16_t ch, int16_t x, int16_t y, kfont f) noexcept {
    const TextTarget t;
    const size_t length = length_of(f);
    switch (kel::glyph_mode()) {
    case kel::GlyphMode::glyph_only: return out_char<kel::GlyphMode::glyph_only>(t, ch, x, y, f, length);
    case kel::GlyphMode::background_only: return out_char<kel::GlyphMode::background_only>(t, ch, x, y, f, length);
    case kel::GlyphMode::both: break;
    }
    return out_char<kel::GlyphMode::both>(t, ch, x, y, f, length);
}

KEL_API void kouttextxy(int16_t x, int16_t y, kfont f, const char *text) noexcept {
    text_x = x;
    text_y = y;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    switch (kel::glyph_mode()) {
    case kel::GlyphMode::glyph_only: out_text<kel::GlyphMode::glyph_only>(x, y, f, p); break;
    case kel::GlyphMode::background_only: out_text<kel::GlyphMode::background_only>(x, y, f, p); break;
    case kel::GlyphMode::both: out_text<kel::GlyphMode::both>(x, y, f, p); break;
    }
}

KEL_API void kelprintf(int16_t x, int16_t y, kfont f, const char *format, ...) noexcept {
    // Bounded: longer text is cut at 255 characters.
    char buffer[printf_buffer_bytes];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) buffer[0] = '\0';
    kouttextxy(x, y, f, buffer);
}

KEL_API void ktextcolor(int16_t color) noexcept { text_color = static_cast<uint8_t>(color); }

KEL_API void ktextbackground(int16_t color) noexcept { text_background = static_cast<uint8_t>(color); }

KEL_API void ktexttransparent(int16_t mode) noexcept { text_transparent = mode; }

KEL_API void ktextgrid(int16_t mode) noexcept { text_grid = mode != 0 ? 1 : 0; }

KEL_API int16_t kgettextwidth(const char *text, kfont f) noexcept {
    int16_t width = 0;
    const size_t length = length_of(f);
    for (const auto *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        kel::Glyph g;
        if (f == nullptr)
            width = kel::add16(width, builtin_size);
        else if (kel::find_glyph(f, length, *p, kel::FontReading::measuring, &g))
            width = kel::add16(width, g.width);
    }
    return width;
}

KEL_API int16_t kgettextheight(const char *text, kfont f) noexcept {
    if (f == nullptr) return builtin_size;
    int height = 0;
    const size_t length = kel::font_length(f);
    for (const auto *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        kel::Glyph g;
        if (kel::find_glyph(f, length, *p, kel::FontReading::measuring, &g) && g.height > height) height = g.height;
    }
    return kel::wrap16(height);
}

}  // extern "C"
