// Text drawn and measured with arbitrary bytes as a loaded font: no text
// call may read outside the font's bytes, whatever its offsets say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kelos2.h"
#include "text/font_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The font in a heap area of exactly its size, as kloadfont keeps it.
    auto *font = static_cast<uint8_t *>(std::malloc(size != 0 ? size : 1));
    if (font == nullptr) return 0;
    if (size != 0) std::memcpy(font, data, size);
    if (!kel::remember_font(font, size)) {
        std::free(font);
        return 0;
    }
    static std::vector<uint8_t> screen(96 * 64);
    kelos2init(96, 64, screen.data());
    kclip(5, 4, 90, 60);
    char text[129];
    for (int c = 0; c < 128; ++c) text[c] = static_cast<char>(c + 1 == 128 ? 0x80 : c + 1);
    text[128] = 0;
    for (int16_t mode : {0, 1, 2}) {
        ktexttransparent(mode);
        for (int ch = 0; ch < 128; ++ch) {
            koutchar(static_cast<int16_t>(ch), 0, 0, font);
            koutchar(static_cast<int16_t>(ch), 80, 50, font);
        }
    }
    kouttextxy(-20, -3, font, text);
    volatile int sum = kgettextwidth(text, font) + kgettextheight(text, font);
    (void)sum;
    kfreefont(font);
    return 0;
}
