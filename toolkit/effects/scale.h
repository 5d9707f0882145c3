// 16.16 fixed-point stepping through a block, shared by the scaling calls.
//
// A step is source pixels per destination pixel times 65536, held in a
// signed 32-bit value; destination pixel k takes source pixel
// floor(k * step / 65536). The loops never multiply: they add the step's
// whole part to the source position and its low 16 bits to a separate
// fraction, whose carry moves the source one pixel (or row) further. With
// step = whole * 65536 + frac (whole = floor(step / 65536), 0 <= frac <
// 65536) this gives exactly the floor above, for negative steps too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/arith.h"

namespace kel {

struct Step16 {
    int32_t whole;  // floor(step / 65536)
    uint32_t frac;  // step mod 65536
};

inline Step16 split_step(int32_t step) {
    return {step >> 16, static_cast<uint32_t>(step) & 0xFFFFu};
}

// Position k * step, split the same way.
inline Step16 step_position(int64_t k, int32_t step) {
    const int64_t p = k * step;
    return {static_cast<int32_t>(p >> 16), static_cast<uint32_t>(p & 0xFFFF)};
}

// Moves a whole/fraction pair one step on.
inline void advance(int32_t &whole, uint32_t &frac, Step16 s) {
    frac += s.frac;
    whole += s.whole + static_cast<int32_t>(frac >> 16);
    frac &= 0xFFFFu;
}

// The part of a scaled picture that lies inside the clip window.
struct ScaledPicture {
    int x, y;              // first drawn destination pixel
    int cols, rows;        // drawn size, both > 0
    int skip_x, skip_y;    // picture columns and rows skipped on the left and top
    int32_t xstep, ystep;  // 16.16 source pixels per destination pixel
};

// Places the picture of a bw x bh block scaled to the rectangle given by two
// corners: it covers x1 .. x1 + |x2 - x1| and y1 .. y1 + |y2 - y1| whatever
// the corners' order. False when nothing of it is drawn: an empty block, no
// column or row inside the clip window, or a last column (row) at or left
// of (above) clip_left (clip_top).
bool place_scaled(int x1, int y1, int x2, int y2, int bw, int bh, ScaledPicture *out);

}  // namespace kel
