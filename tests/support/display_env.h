// The display that the tests open windows on.
#pragma once

#include <cstdlib>
#include <string>

namespace kel_test {

// Settings for every program that opens a window in a test. Under the
// sanitizers the software renderer presents straight to the window: the
// GL drivers that SDL would otherwise load are unloaded again before the
// leak check runs, so their allocations could not be told apart from the
// project's own.
// The display libraries' own allocations that live until the end of the
// process are left out of the leak check by the suppression file beside
// this header (system libraries only).
inline void display_settings() {
#ifdef KELOS2_SANITIZED
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
#ifdef KELOS2_LSAN_SUPPRESSIONS
    std::string lsan = std::string("print_suppressions=0:suppressions=") + KELOS2_LSAN_SUPPRESSIONS;
    if (const char *old = std::getenv("LSAN_OPTIONS"); old && *old) lsan = std::string(old) + ":" + lsan;
    setenv("LSAN_OPTIONS", lsan.c_str(), 1);
#endif
#endif
}

// SDL's offscreen video driver: windows without a display.
inline void use_offscreen_display() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    display_settings();
}

}  // namespace kel_test
