// The body of the sound loaders' fuzz targets: a sound, when one loads, is
// well formed and every sample of it can be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kelos2.h"

inline int fuzz_sound_loader(kel_sound *s) {
    if (s == nullptr) return 0;
    if ((s->channels != 1 && s->channels != 2) || (s->bits != 8 && s->bits != 16) || s->rate <= 0) std::abort();
    if ((s->loop_start != 0 || s->loop_end != 0) && !(s->loop_start < s->loop_end && s->loop_end <= s->frames)) std::abort();
    const size_t bytes = static_cast<size_t>(s->frames) * s->channels * (s->bits / 8);
    volatile unsigned sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum = sum + static_cast<const uint8_t *>(s->samples)[i];
    kfreesound(s);
    return 0;
}
