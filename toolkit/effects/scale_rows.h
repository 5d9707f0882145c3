// Row kernels of the scaling calls. The plain kernels step a source offset
// by whole steps and a 16-bit fraction; the shuffle kernels apply a column
// plan made once per call to every row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/scale.h"

namespace kel {

// Writes count pixels: pixel i takes source pixel src[whole_i], where
// whole_i starts at start and moves on by step; two pixels per 16-bit store.
void scale_row_opaque(uint8_t *dst, const uint8_t *src, int count, Step16 start, Step16 step);

// The same, leaving the destination where the source pixel is 0.
void scale_row_transparent(uint8_t *dst, const uint8_t *src, int count, Step16 start, Step16 step);

// Source columns of up to max_columns destination pixels, planned as
// 16-pixel chunks: chunk k loads loads x 16 source bytes from load[k] on
// (one to max_loads loads, the same number for every chunk, as many as the
// widest chunk's source columns need) and shuffles them to the destination
// pixels at dst[k]. The last chunk may overlap the one before it. Every
// load lies inside the source row, so the plan is used only for rows of at
// least loads x 16 pixels and at least 16 destination pixels.
struct ColumnPlan {
    static constexpr int max_columns = 2048;
    static constexpr int max_chunks = max_columns / 16;
    static constexpr int max_loads = 8;  // source columns 1/8 as dense as the destination's
    int chunks = 0;
    int loads = 1;
    int32_t load[max_chunks];
    int32_t dst[max_chunks];
    // Byte i of load j of chunk k: the index in that load of destination
    // pixel i's source column, or 80h where the column lies in another load.
    alignas(16) uint8_t pick[max_chunks][max_loads][16];
    // On the avx512vbmi path, where every 64 destination pixels take their
    // source columns from 128 bytes (steps of up to two pixels) or, wide,
    // from 256 (up to four): chunk k of 64 pixels at dst64[k] permutes the
    // 128 or 256 bytes from load64[k] on, byte i being pixel i's column less
    // load64[k]. The last chunk may overlap the one before it. None
    // (chunks64 = 0) elsewhere.
    int chunks64 = 0;
    bool wide64 = false;
    int32_t load64[max_columns / 64];
    int32_t dst64[max_columns / 64];
    alignas(64) uint8_t pick64[max_columns / 64][64];
};

// True when the shuffle kernels may run on this processor.
bool have_shuffle_kernels();

// Plans count (16 <= count <= max_columns) destination pixels whose first
// source column position is start; false when the steps are too long for a
// plan or the row too short.
bool plan_columns(ColumnPlan *plan, int count, Step16 start, Step16 step, int source_width);

// Applies a plan to one source row (src: its first pixel), writing the
// result to copies destination rows, stride apart.
void shuffle_row_opaque(const ColumnPlan &plan, uint8_t *dst, ptrdiff_t stride, int copies, const uint8_t *src);
void shuffle_row_transparent(const ColumnPlan &plan, uint8_t *dst, ptrdiff_t stride, int copies, const uint8_t *src);

}  // namespace kel
