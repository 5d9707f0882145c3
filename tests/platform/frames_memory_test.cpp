// Frames never pile up: a program that presents frames as fast as it can,
// with SDL's offscreen driver (whose renderer queues frames without end
// unless the presenter waits for it), keeps its memory flat. Its own
// program, so that the resident size is this test's alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "display_env.h"
#include "kel_platform.h"

namespace {

// The resident set size now, in KiB (VmRSS), or -1.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// KELOS2_FRAMES overrides the count for a longer run by hand.
long frame_count() {
    const char *n = std::getenv("KELOS2_FRAMES");
    return n ? std::strtol(n, nullptr, 10) : 20000;
}

TEST(FramesMemory, TwentyThousandFramesOffscreenGrowTheResidentSizeByLessThan8MiB) {
    kel_test::use_offscreen_display();
    kelp_window_options o{"frames", 0, 0, 1};
    kelp_set_window_options(&o);
    kelp_mode saved{};
    kelp_get_mode(&saved);
    const kelp_mode g = kelp_graphics_mode();
    ASSERT_EQ(kelp_set_mode(&g), 0) << kelp_error();
    const long frames = frame_count();
    long settled = 0;
    // The same frame again and again: nothing to upload, so nothing but
    // the presenter makes the renderer catch up.
    kelp_lock();
    std::memset(kelp_screen(), 3, KELP_SCREEN_BYTES);
    kelp_unlock();
    for (long n = 1; n <= frames; ++n) {
        kelp_lock();
        kelp_unlock();
        if (n == 1000) settled = resident_kib();
    }
    const long end = resident_kib();
    ASSERT_GT(settled, 0);
    std::printf("resident size after 1000 frames %ld KiB, after %ld frames %ld KiB\n", settled, frames, end);
    EXPECT_LT(end - settled, 8 * 1024);
    EXPECT_EQ(kelp_set_mode(&saved), 0);
}

}  // namespace
