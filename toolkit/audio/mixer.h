// What the sound files beside the mixer need of it.
#pragma once

#include <cstdint>

#include "kelos2.h"

namespace kel {

// The output rate a mixer was made with.
int32_t mixer_rate(const kel_mixer *m);

}  // namespace kel
