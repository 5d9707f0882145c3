// The bound on what a load may allocate, set by kel_set_pixel_limit.
#pragma once

#include <cstdint>

namespace kel {

// The largest block a file can describe: 32767 x 32767 pixels.
constexpr uint32_t default_pixel_limit = 32767u * 32767u;

// True when a loader may allocate a picture of width x height pixels (sides
// of 0 or less have none); otherwise false with KEL_ERR_TOO_LARGE recorded.
bool picture_allowed(int64_t width, int64_t height);
// True when lib2buf or kloadfont may allocate a buffer of this many bytes.
bool bytes_allowed(uint64_t bytes);

}  // namespace kel
