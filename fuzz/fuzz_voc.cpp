// kloadvoc_mem on arbitrary bytes: a sound, when one loads, is well formed
// and every sample of it can be read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kelos2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kel_sound *s = kloadvoc_mem(data, size);
    if (s != nullptr) {
        if ((s->channels != 1 && s->channels != 2) || (s->bits != 8 && s->bits != 16) || s->rate <= 0) std::abort();
        if ((s->loop_start != 0 || s->loop_end != 0) && !(s->loop_start < s->loop_end && s->loop_end <= s->frames)) std::abort();
        const size_t bytes = static_cast<size_t>(s->frames) * s->channels * (s->bits / 8);
        volatile unsigned sum = 0;
        for (size_t i = 0; i < bytes; ++i) sum = sum + static_cast<const uint8_t *>(s->samples)[i];
        kfreesound(s);
    }
    return 0;
}
