// The pixel limit of the loaders.
#include "core/limits.h"

#include <atomic>
#include <cinttypes>

#include "core/error.h"
#include "kelos2.h"

namespace kel {

namespace {
// Read by loads that may run in several threads while another sets it.
std::atomic<uint32_t> pixel_limit{default_pixel_limit};
}  // namespace

bool picture_allowed(int64_t width, int64_t height) {
    const uint32_t limit = pixel_limit.load(std::memory_order_relaxed);
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) <= limit) return true;
    set_error(KEL_ERR_TOO_LARGE, nullptr, "a picture of %" PRId64 " x %" PRId64 " pixels is more than the limit of %" PRIu32 " pixels",
              width, height, limit);
    return false;
}

bool bytes_allowed(uint64_t bytes) {
    const uint32_t limit = pixel_limit.load(std::memory_order_relaxed);
    return limit >= default_pixel_limit || bytes <= limit;
}

}  // namespace kel

extern "C" {

KEL_API void kel_set_pixel_limit(uint32_t pixels) noexcept { kel::pixel_limit.store(pixels, std::memory_order_relaxed); }

KEL_API uint32_t kel_pixel_limit(void) noexcept { return kel::pixel_limit.load(std::memory_order_relaxed); }

}  // extern "C"
