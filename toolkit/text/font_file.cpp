// kloadfont and kfreefont: a font file read whole into one heap area.
#include <cinttypes>
#include <cstdlib>

#include "core/error.h"
#include "core/limits.h"
#include "formats/entry_points.h"
#include "kelos2.h"
#include "library/library_state.h"
#include "text/font_store.h"

namespace kel {

namespace {

// Reads length bytes of in into a new font; null with the failure
// recorded when they are more than the limit (kel_set_pixel_limit), memory
// is short or the bytes cannot be read (then *read_failed is set).
uint8_t *read_font(Reader &in, uint64_t length, bool *read_failed) {
    if (!bytes_allowed(length)) {
        set_error(KEL_ERR_TOO_LARGE, nullptr, "a font of %" PRIu64 " bytes is more than the limit of %" PRIu32, length,
                  kel_pixel_limit());
        return nullptr;
    }
    auto size = static_cast<size_t>(length);
    auto *font = static_cast<uint8_t *>(std::malloc(size != 0 ? size : 1));
    if (font == nullptr) {
        set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a font of %" PRIu64 " bytes", length);
        return nullptr;
    }
    if (!in.read_exact(font, size)) {
        std::free(font);
        set_error(KEL_ERR_IO, nullptr, "the font cannot be read");
        *read_failed = true;
        return nullptr;
    }
    if (!remember_font(font, size)) {
        std::free(font);
        set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a font of %" PRIu64 " bytes", length);
        return nullptr;
    }
    return font;
}

}  // namespace

// The font of the whole of in (from memory).
uint8_t *decode_font(Reader &in) {
    bool read_failed = false;
    return read_font(in, in.remaining(), &read_failed);
}

// kloadfont's load: the font of the file name, or null with the failure
// recorded and *read_failed set where the failure is fatal.
uint8_t *load_font(const char *name, bool *read_failed) {
    LoadInput input(name);
    if (!input) return nullptr;
    Reader &in = input.reader();
    // Inside a library file the data is the entry's; else the whole file.
    uint64_t length = input.from_library() ? input.entry_size() : in.remaining();
    // Data that is not all there ends the load before memory is taken.
    if (in.remaining() < length) {
        set_error(KEL_ERR_FORMAT, nullptr, "the font's data is cut short: %" PRIu64 " of %" PRIu64 " bytes are there",
                  in.remaining(), length);
        *read_failed = true;
        return nullptr;
    }
    return read_font(in, length, read_failed);
}

}  // namespace kel

extern "C" {

KEL_API kfont kloadfont(const char *name) noexcept {
    kel::ErrorSubject subject(name);
    bool read_failed = false;
    uint8_t *font = kel::load_font(name, &read_failed);
    // Called once the load has closed its input: a hook may jump away.
    if (read_failed) kel::fatal("Read Failed.\n");
    return font;
}

KEL_API kfont kloadfont_mem(const void *data, size_t size) noexcept {
    return kel::load_memory(data, size, "font", kel::decode_font);
}

KEL_API void kfreefont(kfont f) noexcept {
    if (f == nullptr) return;
    kel::forget_font(f);
    std::free(f);
}

}  // extern "C"
