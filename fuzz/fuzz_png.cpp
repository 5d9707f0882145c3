// kloadpng's decoder on arbitrary bytes: a block of sane sizes whose every
// pixel is defined, or null; the palette is never written past its end.
// The true-colour form too: 4 defined bytes a pixel for the sizes it
// gives, or null.
#include "formats/png.h"
#include "fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_image_loader(data, size, [](kel::Reader &in, palette_entry *palette) { return kel::decode_png(in, palette); });
    int32_t w = -1, h = -1, paletted = -1;
    uint8_t *rgba = kloadpng_rgba_mem(data, size, &w, &h, &paletted);
    if (rgba != nullptr) {
        if (!kel::loadable_size(w, h) || (paletted != 0 && paletted != 1)) std::abort();
        volatile unsigned sum = 0;
        for (size_t i = 0; i < size_t{4} * static_cast<size_t>(w) * static_cast<size_t>(h); ++i) sum = sum + rgba[i];
        std::free(rgba);
    } else if (w != -1 || h != -1 || paletted != -1) {
        std::abort();
    }
    return 0;
}
