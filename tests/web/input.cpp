// A game's input loop, run in the browser by the browser test: each frame it
// shows the screen, waits for the next frame time and reads the event queue,
// printing key-downs and key-ups (scan code and symbol), the text typed and
// the mouse's presses in picture coordinates, and, from the held-key state,
// when Z starts and stops being held. Escape prints the mouse's position and
// ends it.
#include <cstdio>

#include "kel_platform.h"

int main() {
    kelp_mode saved{};
    kelp_get_mode(&saved);
    const kelp_mode g = kelp_graphics_mode();
    if (kelp_set_mode(&g) != 0) return 1;
    kelp_set_frame_rate(60);
    std::printf("ready\n");
    bool holding_z = false;
    for (;;) {
        kelp_lock();
        kelp_unlock();
        kelp_wait_frame();
        kelp_event e;
        while (kelp_poll_event(&e)) {
            switch (e.type) {
            case KELP_EVENT_KEY_DOWN:
                std::printf("down %d %d mods %d\n", e.scan, e.key, e.mods);
                break;
            case KELP_EVENT_KEY_UP:
                std::printf("up %d %d\n", e.scan, e.key);
                break;
            case KELP_EVENT_TEXT:
                std::printf("text %s\n", e.text);
                break;
            case KELP_EVENT_MOUSE_DOWN:
                std::printf("press %d at %d %d\n", e.button, e.x, e.y);
                break;
            case KELP_EVENT_MOUSE_UP:
                std::printf("release %d at %d %d, buttons %d\n", e.button, e.x, e.y, e.buttons);
                break;
            default:
                break;
            }
            if (e.type == KELP_EVENT_KEY_DOWN && e.key == KELP_KEY_ESCAPE) {
                kelp_mouse m;
                kelp_get_mouse(&m);
                std::printf("mouse at %d %d\n", m.x, m.y);
                kelp_set_mode(&saved);
                return 0;
            }
        }
        if (kelp_scan_held(KELP_SCAN_Z) != holding_z) {
            holding_z = !holding_z;
            std::printf(holding_z ? "holding Z\n" : "let go of Z\n");
        }
    }
}
