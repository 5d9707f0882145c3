// Sounds: the record the loaders make, its checks, and the sound limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kelos2.h"

namespace kel {

// Bytes of one frame of a sound of that many channels and bits.
inline uint32_t sound_frame_bytes(int channels, int bits) { return static_cast<uint32_t>(channels) * (static_cast<uint32_t>(bits) / 8); }

// True when s describes samples the mixer and the saver can read: a rate
// above 0, 1 or 2 channels, 8 or 16 bits, samples for its frames and a loop
// of both 0 or loop_start < loop_end <= frames.
bool sound_well_formed(const kel_sound *s);

// A new sound of that many frames, its samples uninitialised, in one heap
// area with its record; null with the failure recorded (the sound limit:
// KEL_ERR_TOO_LARGE; KEL_ERR_MEMORY).
kel_sound *sound_create(int32_t rate, int channels, int bits, uint64_t frames);

// True when a loader may allocate a sound of this many frames; otherwise
// false with KEL_ERR_TOO_LARGE recorded.
bool sound_allowed(uint64_t frames);

// Turns count 16-bit samples of little-endian bytes (read into dst's own
// bytes, or at src) into the machine's order at dst.
void le16_samples(int16_t *dst, const uint8_t *src, size_t count);

}  // namespace kel
