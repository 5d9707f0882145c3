// What the sound files beside the mixer need of it.
#pragma once

#include <cstdint>

#include "kelos2.h"

namespace kel {

// The output rate a mixer was made with.
int32_t mixer_rate(const kel_mixer *m);

// kplaystream, and ended(user) once the voice has ended, was stopped or
// taken, never got a voice, or its mixer was freed (on the thread that
// mixes, or the one that frees the mixer).
int32_t play_stream(kel_mixer *m, kel_stream_function f, void *user, int32_t rate, const kel_voice_params *p, void (*ended)(void *user));

}  // namespace kel
