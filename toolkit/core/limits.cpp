// The pixel limit of the loaders.
#include "core/limits.h"

#include <cinttypes>

#include "core/error.h"
#include "kelos2.h"

namespace kel {

namespace {
uint32_t pixel_limit = default_pixel_limit;
}  // namespace

bool picture_allowed(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) <= pixel_limit) return true;
    set_error(KEL_ERR_TOO_LARGE, nullptr, "a picture of %" PRId64 " x %" PRId64 " pixels is more than the limit of %" PRIu32 " pixels",
              width, height, pixel_limit);
    return false;
}

bool bytes_allowed(uint64_t bytes) { return pixel_limit >= default_pixel_limit || bytes <= pixel_limit; }

}  // namespace kel

extern "C" {

KEL_API void kel_set_pixel_limit(uint32_t pixels) noexcept { kel::pixel_limit = pixels; }

KEL_API uint32_t kel_pixel_limit(void) noexcept { return kel::pixel_limit; }

}  // extern "C"
