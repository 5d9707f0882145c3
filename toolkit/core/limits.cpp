// The pixel limit of the loaders.
#include "core/limits.h"

#include "kelos2.h"

namespace kel {

namespace {
uint32_t pixel_limit = default_pixel_limit;
}  // namespace

bool pixels_allowed(uint64_t pixels) { return pixels <= pixel_limit; }

bool bytes_allowed(uint64_t bytes) { return pixel_limit >= default_pixel_limit || bytes <= pixel_limit; }

}  // namespace kel

extern "C" {

KEL_API void kel_set_pixel_limit(uint32_t pixels) { kel::pixel_limit = pixels; }

KEL_API uint32_t kel_pixel_limit(void) { return kel::pixel_limit; }

}  // extern "C"
