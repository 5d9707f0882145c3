// The frame of the parallax scroller: a still sky, a middle band that
// scrolls as a whole, 80 ground rows that each scroll at their own speed,
// and the running figure on top. Composed off screen in a 320 x 200 block
// with toolkit calls only, so that it runs (and is measured) without a
// display.
#pragma once

#include <cstdint>

#include "kelos2.h"

namespace scrolldemo {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kBandTop = 52;       // rows 0-51: sky
constexpr int kBandBottom = 119;   // rows 52-119: middle band
constexpr int kGroundTop = 120;    // rows 120-199: ground
constexpr int kGroundRows = 80;
constexpr int kSprites = 200;      // sprite numbers 0-199
constexpr int kFigureFrames = 30;  // sprites 0-29 are shown
constexpr int32_t kWrap = 81920;   // 320 pixels in 1/256 units
constexpr int32_t kBandSpeed = 128;
constexpr int32_t kFigureX = 120;
constexpr int32_t kFigureY = 50;

// Speed of ground row r in 1/256 pixel per frame.
constexpr int32_t ground_speed(int r) { return 128 + 32 * r; }

struct Parallax {
    block frame = nullptr;    // 320 x 200, composed into
    block scene = nullptr;    // 320 x 200 background
    block *sprites = nullptr; // kSprites entries
    int32_t band_offset = 0;
    int32_t band_speed = 0;
    int32_t ground_offset[kGroundRows] = {};
    int32_t ground_speed[kGroundRows] = {};
    int32_t figure_x = 0;
    int32_t figure_y = 0;
    int32_t figure_frame = 0;
};

// Sets the offsets, speeds and figure to their starting values.
void start(Parallax &p, block frame, block scene, block *sprites);

// Composes the next frame into p.frame and leaves the screen the current
// surface again.
void compose(Parallax &p);

}  // namespace scrolldemo
