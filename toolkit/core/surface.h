// Addressing the current surface of the toolkit state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kelos2.h"

namespace kel {

// Address of pixel (x, y) of the current surface; no clipping.
inline uint8_t *surface_at(int x, int y) {
    return current_surface + static_cast<ptrdiff_t>(y) * surface_width + x;
}

// True when (x, y) lies inside the clip window.
inline bool in_clip(int x, int y) {
    return x >= clip_left && x <= clip_right && y >= clip_top && y <= clip_bottom;
}

}  // namespace kel
