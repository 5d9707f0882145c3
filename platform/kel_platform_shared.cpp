// The parts of the display layer that every backend shares: the graphics
// mode's description and the picture's place in a drawable area.
#include "kel_platform.h"

#include <cstdint>

extern "C" {

kelp_mode kelp_graphics_mode(void) {
    kelp_mode m{};
    m.type = KELP_MODE_COLOR | KELP_MODE_GRAPHICS;
    m.color_bits = 8;
    m.columns = 40;
    m.rows = 25;
    m.width = KELP_SCREEN_WIDTH;
    m.height = KELP_SCREEN_HEIGHT;
    return m;
}

kelp_rect kelp_picture_rect(int w, int h, int square_pixels) {
    const int num = square_pixels ? 16 : 4, den = square_pixels ? 10 : 3;
    kelp_rect r{0, 0, 0, 0};
    if (w <= 0 || h <= 0) return r;
    if (static_cast<int64_t>(w) * den >= static_cast<int64_t>(h) * num) {
        r.h = h;
        r.w = static_cast<int>((static_cast<int64_t>(h) * num + den / 2) / den);
    } else {
        r.w = w;
        r.h = static_cast<int>((static_cast<int64_t>(w) * den + num / 2) / num);
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

}  // extern "C"
