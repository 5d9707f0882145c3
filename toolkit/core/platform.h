// The toolkit's two platform needs, replaceable through kel_set_keyhit and
// kel_set_sleep: a non-blocking "is a key waiting?" test and a sleep.
#pragma once

#include <cstdint>

namespace kel {

bool key_waiting();
void sleep_ms(uint32_t milliseconds);

}  // namespace kel
