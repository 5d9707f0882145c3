// Clipping a destination rectangle to the clip window of the toolkit state.
// Every block put and rectangle copy clips through this one function.
#pragma once

#include <cstdint>

namespace kel {

struct ClippedRect {
    int x, y;          // top left destination pixel after clipping
    int width, height; // visible size, both > 0 when visible
    int skip_x, skip_y;// source columns and rows skipped on the left and top
};

// Clips the rectangle with top left (x, y) and the given size to the clip
// window. Returns false when nothing of it is visible. Arithmetic is done
// in 32 bits on the signed 16-bit inputs, so it never wraps.
bool clip_to_window(int x, int y, int width, int height, ClippedRect *out);

}  // namespace kel
