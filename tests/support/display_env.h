// The display that the tests open windows on.
#pragma once

#include <cstdlib>

namespace kel_test {

// Settings for every program that opens a window in a test. Under the
// sanitizers the software renderer presents straight to the window, so
// that the GL drivers are not even loaded. What the display libraries keep
// until the end of the process is left out of the leak check by the
// platform layer itself (by library, system libraries only).
inline void display_settings() {
#ifdef KELOS2_SANITIZED
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
#endif
}

// SDL's offscreen video driver: windows without a display.
inline void use_offscreen_display() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    display_settings();
}

}  // namespace kel_test
