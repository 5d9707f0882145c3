#include "parallax.h"

#include <cstddef>
#include <cstring>

namespace scrolldemo {

namespace {

// Adds a speed to an offset, wrapping at one full width.
void advance(int32_t &offset, int32_t speed) {
    offset += speed;
    if (offset >= kWrap) offset -= kWrap;
}

uint8_t *row_of(block b, int y) { return b + 4 + static_cast<ptrdiff_t>(y) * kWidth; }

}  // namespace

void start(Parallax &p, block frame, block scene, block *sprites) {
    p.frame = frame;
    p.scene = scene;
    p.sprites = sprites;
    p.band_offset = 0;
    p.band_speed = kBandSpeed;
    for (int r = 0; r < kGroundRows; ++r) {
        p.ground_offset[r] = 0;
        p.ground_speed[r] = ground_speed(r);
    }
    p.figure_x = kFigureX;
    p.figure_y = kFigureY;
    p.figure_frame = 0;
}

void compose(Parallax &p) {
    ksetscreen(p.frame);

    // The sky stays where it is.
    kcopyscreen(0, 0, kWidth - 1, kBandTop - 1, p.scene, 0, 0, p.frame);

    // The band, rotated left by its whole-pixel offset before the advance.
    const int16_t m = static_cast<int16_t>(p.band_offset >> 8);
    kcopyscreen(m, kBandTop, kWidth - 1, kBandBottom, p.scene, 0, kBandTop, p.frame);
    if (m > 0) kcopyscreen(0, kBandTop, static_cast<int16_t>(m - 1), kBandBottom, p.scene,
                           static_cast<int16_t>(kWidth - m), kBandTop, p.frame);
    advance(p.band_offset, p.band_speed);

    // Each ground row, rotated left by its offset after the advance.
    for (int r = 0; r < kGroundRows; ++r) {
        advance(p.ground_offset[r], p.ground_speed[r]);
        const int b = p.ground_offset[r] >> 8;
        uint8_t *dst = row_of(p.frame, kGroundTop + r);
        const uint8_t *src = row_of(p.scene, kGroundTop + r);
        std::memcpy(dst, src + b, static_cast<size_t>(kWidth - b));
        if (b > 0) std::memcpy(dst + (kWidth - b), src, static_cast<size_t>(b));
    }

    // The figure: sprites 1, 2, ..., 29, 0, 1, ...
    if (++p.figure_frame > kFigureFrames - 1) p.figure_frame = 0;
    kputblock(static_cast<int16_t>(p.figure_x), static_cast<int16_t>(p.figure_y), p.sprites[p.figure_frame], 1);

    knormscreen();
}

}  // namespace scrolldemo
