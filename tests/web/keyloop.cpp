// A program with a key loop of its own, run in the browser by the browser
// test: it writes a prompt without a line's end, polls the key test in a
// loop that shows no frames until a key is waiting, then takes keys and
// prints their codes until Escape.
#include <cstdio>

#include "kel_platform.h"

int main() {
    std::printf("Type keys; Escape ends: ");
    std::fflush(stdout);
    long polls = 0;
    while (!kelp_key_waiting()) ++polls;
    std::printf("\na key is waiting after %s\n", polls > 0 ? "polling" : "no polls");
    for (;;) {
        const int key = kelp_wait_key();
        std::printf("key %d\n", key);
        if (key == 27) return 0;
    }
}
