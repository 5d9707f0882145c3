// kloadvoc_mem on arbitrary bytes (fuzz_sound.h).
#include "fuzz_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzz_sound_loader(kloadvoc_mem(data, size)); }
