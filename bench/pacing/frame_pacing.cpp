// The platform layer's frame wait against the clock: a program that draws
// a little, shows a frame and waits for the next frame time, for a number
// of seconds at a rate; prints the mean and the spread (standard
// deviation) of the interval between the ends of two waits, its least and
// greatest, and the frames the waits reported missed.
//
//   kelp_frame_pacing [--hz N] [--seconds S] [--scale K]   (default: 70 Hz, 10 s, 4)
//
// Run it headless (SDL_VIDEODRIVER=offscreen) or on a display (xvfb-run).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kel_platform.h"
#include "kelos2.h"

int main(int argc, char **argv) {
    int hz = 70;
    double seconds = 10;
    int scale = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--hz") == 0) hz = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--scale") == 0) scale = std::atoi(argv[i + 1]);
    }
    kelp_window_options o{"frame pacing", 0, 0, scale};
    kelp_set_window_options(&o);
    kelp_mode saved{};
    kelp_get_mode(&saved);
    const kelp_mode g = kelp_graphics_mode();
    if (kelp_set_mode(&g) != 0 || kelp_set_frame_rate(hz) != 0) {
        std::fprintf(stderr, "kelp_frame_pacing: %s\n", kelp_error());
        return 1;
    }
    kelos2init(KELP_SCREEN_WIDTH, KELP_SCREEN_HEIGHT, kelp_screen());
    const long frames = std::lround(seconds * hz);
    std::vector<double> intervals;
    intervals.reserve(static_cast<size_t>(frames));
    long missed = 0;
    kelp_wait_frame();
    auto last = std::chrono::steady_clock::now();
    for (long n = 0; n < frames && !kelp_key_waiting(); ++n) {
        kelp_lock();
        kcls(static_cast<uint8_t>(n));
        ksetcolor(static_cast<uint8_t>(n + 1));
        kfill_circle(static_cast<int16_t>(n % 320), 100, 40);
        kelp_unlock();
        missed += kelp_wait_frame();
        const auto now = std::chrono::steady_clock::now();
        intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    kelp_set_mode(&saved);
    double sum = 0, lo = 1e9, hi = 0;
    for (double v : intervals) sum += v, lo = std::fmin(lo, v), hi = std::fmax(hi, v);
    const double mean = sum / static_cast<double>(intervals.size());
    double var = 0;
    for (double v : intervals) var += (v - mean) * (v - mean);
    const double spread = std::sqrt(var / static_cast<double>(intervals.size()));
    std::printf("%d Hz (%.3f ms), %zu frames: interval mean %.3f ms, spread %.3f ms, least %.3f ms, greatest %.3f ms; "
                "%ld frames reported missed\n",
                hz, 1000.0 / hz, intervals.size(), mean, spread, lo, hi, missed);
    return 0;
}
