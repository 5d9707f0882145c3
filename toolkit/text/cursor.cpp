// The text cursor: a bar at the pen position, shown once and taken away.
#include <algorithm>

#include "core/platform.h"
#include "draw/rect.h"
#include "kelos2.h"

extern "C" {

int16_t cursor_top = 0;
int16_t cursor_bottom = 0;
int16_t cursor_flash_polls = 0;

}  // extern "C"

namespace {

// Polls the keyboard until a key is waiting or cursor_flash_polls polls
// are done; always at least one. The key stays waiting.
void poll_phase() {
    int count = 0;
    do {
        ++count;
        if (kel::key_waiting()) return;
    } while (count < cursor_flash_polls);
}

}  // namespace

extern "C" {

KEL_API void ksetcursor(int16_t top, int16_t bottom) noexcept {
    cursor_top = top;
    cursor_bottom = bottom;
}

KEL_API void kflashcursor(void) noexcept {
    const int x = text_x, y = text_y;
    // The saved area: columns x to x + 8, rows y to y + cursor_bottom (in
    // either order). Only its part on the surface is grabbed, and put back
    // where it came from.
    const int top = std::min(y, y + cursor_bottom), bottom = std::max(y, y + cursor_bottom);
    const int gx1 = std::max(x, 0), gx2 = std::min(x + 8, surface_width - 1);
    const int gy1 = std::max(top, 0), gy2 = std::min(bottom, surface_height - 1);
    block saved = nullptr;
    if (gx1 <= gx2 && gy1 <= gy2)
        saved = knewblock(static_cast<int16_t>(gx1), static_cast<int16_t>(gy1), static_cast<int16_t>(gx2),
                          static_cast<int16_t>(gy2));
    kel::fill_bar(x, y + cursor_top, x + 7, y + cursor_bottom);
    poll_phase();
    // The grab's row 0 goes back to row y, as a block grabbed from row top.
    const int put_y = y + (gy1 - top);
    if (saved != nullptr && put_y <= INT16_MAX) kputblock(static_cast<int16_t>(gx1), static_cast<int16_t>(put_y), saved, 0);
    poll_phase();
    kfreeblock(saved);
}

}  // extern "C"
