// A program that waits in the ways old programs do, run in the browser by
// the browser test: a timed fade (the toolkit's sleep), a prompt written
// without a line's end, and a key loop of its own that shows no frames and
// flashes the text cursor (the toolkit's key test) until a key is waiting;
// then it takes keys and prints their codes until Escape.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "kel_platform.h"
#include "kelos2.h"

namespace {

uint8_t screen[KELP_SCREEN_BYTES];
palette_entry palette[256];

}  // namespace

int main() {
    kelos2init(KELP_SCREEN_WIDTH, KELP_SCREEN_HEIGHT, screen);
    std::printf("fading\n");
    const auto start = std::chrono::steady_clock::now();
    kfade_out(0, 255, 10, palette);  // 64 steps of 10 ms
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("faded out in %s 640 ms\n", took >= std::chrono::milliseconds(640) ? "at least" : "less than");

    std::printf("Type keys; Escape ends: ");
    std::fflush(stdout);
    long polls = 0;
    while (!kelp_key_waiting()) {
        kflashcursor();
        ++polls;
    }
    std::printf("\na key is waiting after %s\n", polls > 0 ? "polling" : "no polls");
    for (;;) {
        const int key = kelp_wait_key();
        std::printf("key %d\n", key);
        if (key == 27) return 0;
    }
}
