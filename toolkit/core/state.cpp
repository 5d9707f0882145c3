// Toolkit state, initialisation, surface switching, clip window, clear.
#include <cstring>

#include "core/block_record.h"
#include "core/error.h"
#include "kelos2.h"

extern "C" {

// Holds the drawing state that the toolkit's calls share: the current surface, its size, the clip
// window and the colour. kelos2init records the caller's screen, and ksetscreen points the current
// surface at a block or back at that screen. Both reset the clip window, so kclip has to come
// after them.
uint8_t *current_surface = nullptr;
uint8_t *screen_base = nullptr;
int16_t surface_width = 0;
int16_t surface_height = 0;
int16_t screen_width = 0;
int16_t screen_height = 0;
int16_t clip_left = 0;
int16_t clip_top = 0;
int16_t clip_right = 319;
int16_t clip_bottom = 199;
uint8_t current_color = 0;

}  // extern "C"

namespace {

void reset_clip_window() {
    clip_left = 0;
    clip_top = 0;
    clip_right = static_cast<int16_t>(surface_width - 1);
    clip_bottom = static_cast<int16_t>(surface_height - 1);
}

}  // namespace

extern "C" {

KEL_API int32_t kelos2init(int16_t width, int16_t height, uint8_t *screen) noexcept {
    if (screen == nullptr) {
        // Refused before any store, so an earlier screen stays in force.
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "kelos2init: the screen is null");
        return 0;
    }
    screen_base = screen;
    current_surface = screen;
    surface_width = screen_width = width;
    surface_height = screen_height = height;
    reset_clip_window();
    return 1;
}

KEL_API void ksetscreen(block b) noexcept {
    if (b == nullptr) {
        current_surface = screen_base;
        surface_width = screen_width;
        surface_height = screen_height;
    } else {
        // The screen_ values stay untouched here; a later null block restores the surface from
        // them.
        surface_width = kel::block_width(b);
        surface_height = kel::block_height(b);
        current_surface = kel::block_pixels(b);
    }
    reset_clip_window();
}

KEL_API void knormscreen(void) noexcept { ksetscreen(nullptr); }

KEL_API void kclip(int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept {
    // Only the outer sides are cut: on a 320 x 200 surface, (-5, 10, 400, 50) becomes 0, 10, 319,
    // 50. A left beyond right is kept, and in_clip then accepts no pixel.
    clip_left = left < 0 ? int16_t{0} : left;
    clip_top = top < 0 ? int16_t{0} : top;
    clip_right = right >= surface_width ? static_cast<int16_t>(surface_width - 1) : right;
    clip_bottom = bottom >= surface_height ? static_cast<int16_t>(surface_height - 1) : bottom;
}

KEL_API void ksetcolor(uint8_t color) noexcept { current_color = color; }

KEL_API void kcls(uint8_t color) noexcept {
    if (surface_width <= 0 || surface_height <= 0) return;
    // Fills the whole surface, ignoring the clip window; rows lie back to back, so one run covers
    // them.
    std::memset(current_surface, color, static_cast<size_t>(surface_width) * static_cast<size_t>(surface_height));
}

}  // extern "C"
