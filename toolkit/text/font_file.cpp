// kloadfont and kfreefont: a font file read whole into one heap area.
#include <cstdlib>

#include "core/limits.h"
#include "kelos2.h"
#include "library/library_state.h"
#include "text/font_store.h"

extern "C" {

KEL_API kfont kloadfont(const char *name) {
    kel::LoadInput input(name);
    if (!input) return nullptr;
    kel::Reader &in = input.reader();
    // Inside a library file the data is the entry's; else the whole file.
    uint64_t length = kel::library_name() != nullptr ? kel::entry_size() : in.remaining();
    // Data that is not all there ends the load before memory is taken.
    if (in.remaining() < length) kel::library_fatal("Read Failed.\n");
    if (!kel::bytes_allowed(length)) return nullptr;
    auto size = static_cast<size_t>(length);
    auto *font = static_cast<uint8_t *>(std::malloc(size != 0 ? size : 1));
    if (font == nullptr) return nullptr;
    if (!in.read_exact(font, size)) {
        std::free(font);
        kel::library_fatal("Read Failed.\n");
    }
    if (!kel::remember_font(font, size)) {
        std::free(font);
        return nullptr;
    }
    return font;
}

KEL_API void kfreefont(kfont f) {
    if (f == nullptr) return;
    kel::forget_font(f);
    std::free(f);
}

}  // extern "C"
