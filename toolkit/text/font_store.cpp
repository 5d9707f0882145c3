// The lengths of the loaded fonts and the checked glyph look-up.
#include "text/font_store.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "core/buffer.h"
#include "core/endian.h"

namespace kel {

namespace {

struct FontRecord {
    const uint8_t *font;
    size_t length;
};

// A program holds a few fonts at a time: a short list serves. kloadfont_mem
// and kfreefont may run in several threads at once: the list is kept under
// its lock.
struct FontLengths {
    std::mutex lock;
    Buffer<FontRecord> lengths;
    // The font looked up last: text is drawn with one font many times over.
    const uint8_t *last_font = nullptr;
    size_t last_length = unknown_font_length;
};

FontLengths &fonts() {
    // Made in place once and never destroyed, so that a font freed while
    // the process ends still finds the list.
    alignas(FontLengths) static unsigned char storage[sizeof(FontLengths)];
    static FontLengths *f = new (storage) FontLengths;
    return *f;
}

// The 16-bit field at offset, read as the reading takes it; false when it
// does not lie inside the length bytes.
bool field(const uint8_t *font, size_t length, size_t offset, bool is_signed, long *out) {
    if (offset > length || length - offset < 2) return false;
    *out = is_signed ? static_cast<long>(get_le16s(font + offset)) : static_cast<long>(get_le16(font + offset));
    return true;
}

// Takes font out of the list; f.lock is held.
void forget_held(FontLengths &f, const uint8_t *font) {
    const FontRecord *kept_end = std::remove_if(f.lengths.begin(), f.lengths.end(), [&](const FontRecord &r) { return r.font == font; });
    f.lengths.resize(static_cast<size_t>(kept_end - f.lengths.begin()));
    if (f.last_font == font) {
        f.last_font = nullptr;
        f.last_length = unknown_font_length;
    }
}

}  // namespace

size_t font_length(const uint8_t *font) {
    FontLengths &f = fonts();
    std::lock_guard<std::mutex> held(f.lock);
    if (font == f.last_font) return f.last_length;
    auto it = std::find_if(f.lengths.begin(), f.lengths.end(), [&](const FontRecord &r) { return r.font == font; });
    f.last_font = font;
    f.last_length = it == f.lengths.end() ? unknown_font_length : it->length;
    return f.last_length;
}

bool remember_font(const uint8_t *font, size_t length) {
    FontLengths &f = fonts();
    std::lock_guard<std::mutex> held(f.lock);
    forget_held(f, font);
    if (!f.lengths.push_back(FontRecord{font, length})) return false;
    if (f.last_font == font) f.last_length = length;
    return true;
}

void forget_font(const uint8_t *font) {
    FontLengths &f = fonts();
    std::lock_guard<std::mutex> held(f.lock);
    forget_held(f, font);
}

bool find_glyph(const uint8_t *font, size_t length, int ch, FontReading reading, Glyph *out) {
    if (ch < 0 || ch > 127) return false;
    const bool is_signed = reading == FontReading::drawing;
    long table, glyph, width, height;
    if (!field(font, length, glyph_table_field, is_signed, &table) || table < 0) return false;
    if (!field(font, length, static_cast<size_t>(table) + 2 * static_cast<size_t>(ch), is_signed, &glyph) ||
        glyph < 0)
        return false;
    const auto g = static_cast<size_t>(glyph);
    if (!field(font, length, g, false, &width) || width > max_glyph_width) return false;
    if (!field(font, length, g + 2, is_signed, &height)) return false;
    const size_t row_bytes = width <= 8 ? 1 : static_cast<size_t>(width + 7) / 8;
    // The header is there; so must be every bit row (none for a glyph of
    // negative height, which draws nothing).
    const size_t rows_start = g + 4;
    if (height > 0 && (length - rows_start) / row_bytes < static_cast<size_t>(height)) return false;
    *out = Glyph{static_cast<int>(width), static_cast<int>(height), row_bytes, font + rows_start};
    return true;
}

}  // namespace kel
