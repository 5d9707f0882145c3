// Platform hooks: the key test and the millisecond sleep, replaceable by
// the program. The defaults look at the controlling terminal and sleep.
#include "core/platform.h"

#if defined(_WIN32)
#include <conio.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <ctime>

#include "kelos2.h"

namespace {

kel_keyhit_function keyhit_hook = nullptr;
kel_sleep_function sleep_hook = nullptr;

#if defined(_WIN32)

// A key waiting in the console's input (none where there is no console).
int terminal_keyhit() { return _kbhit() != 0; }

void real_sleep(uint32_t milliseconds) { Sleep(milliseconds); }

#else

// Bytes waiting on the controlling terminal, looked at without taking them.
// In line mode the terminal holds typed keys back until Enter, so line mode
// is switched off for the moment of the look and restored right after.
int terminal_keyhit() {
    static int tty = -2;
    if (tty == -2) tty = ::open("/dev/tty", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return 0;
    termios saved{};
    bool restore = false;
    if (::tcgetattr(tty, &saved) == 0 && (saved.c_lflag & ICANON)) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        restore = ::tcsetattr(tty, TCSANOW, &raw) == 0;
    }
    int waiting = 0;
    if (::ioctl(tty, FIONREAD, &waiting) != 0) waiting = 0;
    if (restore) ::tcsetattr(tty, TCSANOW, &saved);
    return waiting > 0;
}

void real_sleep(uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

#endif

}  // namespace

namespace kel {

bool key_waiting() { return (keyhit_hook ? keyhit_hook() : terminal_keyhit()) != 0; }

void sleep_ms(uint32_t milliseconds) {
    if (sleep_hook)
        sleep_hook(milliseconds);
    else
        real_sleep(milliseconds);
}

}  // namespace kel

extern "C" {

KEL_API void kel_set_keyhit(kel_keyhit_function f) noexcept { keyhit_hook = f; }

KEL_API void kel_set_sleep(kel_sleep_function f) noexcept { sleep_hook = f; }

}  // extern "C"
