// kloadpng's decoder on arbitrary bytes: a block of sane sizes whose every
// pixel is defined, or null; the palette is never written past its end.
#include "formats/png.h"
#include "fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz_image_loader(data, size, kel::decode_png);
}
