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

// Declared ahead of their implementation: inert until the front end lands.
extern "C" {
kelp_mode kelp_graphics_mode_of(int width, int height) {
    kelp_mode m = kelp_graphics_mode();
    m.width = static_cast<uint16_t>(width);
    m.height = static_cast<uint16_t>(height);
    return m;
}
void kelp_set_integer_scaling(int) {}
int kelp_screen_width(void) { return kelp_screen() ? KELP_SCREEN_WIDTH : 0; }
int kelp_screen_height(void) { return kelp_screen() ? KELP_SCREEN_HEIGHT : 0; }
void kelp_get_colors(int, int, uint8_t *) {}
kelp_rect kelp_picture_place(int w, int h, int, int, int square_pixels, int) { return kelp_picture_rect(w, h, square_pixels); }
kelp_rect kelp_shown_rect(void) { return kelp_rect{0, 0, 0, 0}; }
int kelp_poll_event(kelp_event *event) {
    if (event) *event = kelp_event{};
    return 0;
}
void kelp_clear_input(void) {}
int kelp_scan_held(int) { return 0; }
int kelp_key_held(int) { return 0; }
const uint8_t *kelp_keyboard_state(void) {
    static const uint8_t none[KELP_SCAN_COUNT] = {};
    return none;
}
int kelp_modifiers(void) { return 0; }
void kelp_text_input(int) {}
int kelp_get_mouse(kelp_mouse *mouse) {
    if (!mouse) return -1;
    *mouse = kelp_mouse{};
    return 0;
}
void kelp_show_cursor(int) {}
int kelp_set_relative_mouse(int) { return -1; }
uint64_t kelp_ticks(void) { return 0; }
int kelp_set_frame_rate(int) { return 0; }
int kelp_wait_frame(void) { return 0; }
void kelp_sleep(uint32_t) {}
void kelp_show_palette_table(int) {}
}
