// Game controllers in the browser, run by the browser test with a scripted
// navigator.getGamepads: each frame it reads the event queue and prints
// the controllers' events, then, from the state, space and the left mouse
// button when pressed since the last frame, what each connected
// controller's slot holds when it changed and the buttons pressed since the
// last frame (A, or the first button of one without a mapping). Escape
// ends it, after a rumble of slot 0.
#include <cstdio>
#include <cstring>

#include "kel_platform.h"

namespace {

// One line of what slot holds now; empty for an empty slot.
void describe(int slot, char *line, size_t size) {
    kelp_controller c;
    line[0] = '\0';
    if (kelp_get_controller(slot, &c) != 0 || !c.connected) return;
    int n = std::snprintf(line, size, "slot %d %s", slot, c.mapped ? "pad" : "joystick");
    if (c.mapped) {
        for (int b = 0; b < KELP_PAD_BUTTON_COUNT; ++b)
            if (kelp_pad_held(slot, b)) n += std::snprintf(line + n, size - n, " b%d", b);
        for (int a = 0; a < KELP_PAD_AXIS_COUNT; ++a)
            if (kelp_pad_axis(slot, a)) n += std::snprintf(line + n, size - n, " a%d=%d", a, kelp_pad_axis(slot, a));
    } else {
        for (int b = 0; b < c.buttons; ++b)
            if (kelp_joystick_held(slot, b)) n += std::snprintf(line + n, size - n, " b%d", b);
        for (int a = 0; a < c.axes; ++a)
            if (kelp_joystick_axis(slot, a)) n += std::snprintf(line + n, size - n, " a%d=%d", a, kelp_joystick_axis(slot, a));
    }
}

}  // namespace

int main() {
    kelp_mode saved{};
    kelp_get_mode(&saved);
    const kelp_mode g = kelp_graphics_mode();
    if (kelp_set_mode(&g) != 0) return 1;
    kelp_set_frame_rate(60);
    std::printf("ready\n");
    char shown[KELP_CONTROLLER_SLOTS][256] = {};
    for (;;) {
        kelp_lock();
        kelp_unlock();
        kelp_wait_frame();
        kelp_poll_input();
        kelp_event e;
        while (kelp_poll_event(&e)) {
            switch (e.type) {
            case KELP_EVENT_CONTROLLER_ADDED: {
                kelp_controller c;
                kelp_get_controller(e.controller, &c);
                std::printf("added %d %s: %s, %d axes, %d buttons, %d hats, rumble %d\n", e.controller,
                            c.mapped ? "mapped" : "raw", c.id, c.axes, c.buttons, c.hats, c.rumble);
                break;
            }
            case KELP_EVENT_CONTROLLER_REMOVED:
                std::printf("removed %d\n", e.controller);
                break;
            case KELP_EVENT_PAD_DOWN:
            case KELP_EVENT_PAD_UP:
                std::printf("pad %d %s %d\n", e.controller, e.type == KELP_EVENT_PAD_DOWN ? "down" : "up", e.control);
                break;
            case KELP_EVENT_PAD_AXIS:
                std::printf("pad %d axis %d %d\n", e.controller, e.control, e.value);
                break;
            case KELP_EVENT_JOY_DOWN:
            case KELP_EVENT_JOY_UP:
                std::printf("joy %d %s %d\n", e.controller, e.type == KELP_EVENT_JOY_DOWN ? "down" : "up", e.control);
                break;
            case KELP_EVENT_JOY_AXIS:
                std::printf("joy %d axis %d %d\n", e.controller, e.control, e.value);
                break;
            default:
                break;
            }
            if (e.type == KELP_EVENT_KEY_DOWN && e.key == KELP_KEY_ESCAPE) {
                std::printf("rumble %d\n", kelp_rumble(0, 65535, 0, 100));
                kelp_set_mode(&saved);
                return 0;
            }
        }
        if (kelp_scan_pressed(KELP_SCAN_SPACE)) std::printf("pressed space%s\n", kelp_scan_held(KELP_SCAN_SPACE) ? ", held" : "");
        if (kelp_mouse_pressed() & KELP_BUTTON_LEFT) std::printf("pressed the left button\n");
        for (int slot = 0; slot < KELP_CONTROLLER_SLOTS; ++slot) {
            if (kelp_pad_pressed(slot, KELP_PAD_A)) std::printf("slot %d pressed A\n", slot);
            kelp_controller c;
            if (kelp_get_controller(slot, &c) == 0 && !c.mapped && kelp_joystick_pressed(slot, 0))
                std::printf("slot %d pressed button 0\n", slot);
            char line[256];
            describe(slot, line, sizeof line);
            if (std::strcmp(line, shown[slot]) != 0) {
                std::strcpy(shown[slot], line);
                if (line[0]) std::printf("%s\n", line);
            }
        }
    }
}
