// Whole-row distortions: the vertical resize that repeats or drops rows,
// and the skew that shifts each row sideways. Both count in 1/2000 units.
#include <algorithm>
#include <cstring>

#include "core/arith.h"
#include "core/block_record.h"
#include "core/clip.h"
#include "core/surface.h"
#include "kelos2.h"

namespace {

// kvertres writes whole rows without looking at the clip window; rows and
// columns outside the surface itself are left out, so it cannot write
// outside the surface's memory.
struct RowWriter {
    const uint8_t *pixels;
    int bw, x, first, count;

    RowWriter(const uint8_t *b, int left) : pixels(kel::block_pixels(b)), bw(kel::block_width(b)), x(left) {
        const int from = std::max(0, x), to = std::min<int>(x + bw, surface_width);
        first = from - x;
        count = to - from;
    }
    void copy(int source_row, int y) const {
        if (count <= 0 || y < 0 || y >= surface_height) return;
        std::memcpy(kel::surface_at(x + first, y), pixels + static_cast<ptrdiff_t>(source_row) * bw + first,
                    static_cast<size_t>(count));
    }
};

}  // namespace

extern "C" {

KEL_API void kvertres(int16_t x, int16_t y1, int16_t y2, block b) noexcept {
    const int bh = kel::block_height(b);
    if (kel::block_width(b) <= 0 || bh <= 0) return;
    int top = y1, bottom = y2;
    if (top > bottom) std::swap(top, bottom);
    const int n = bottom - top + 1;
    const int32_t ratio = kel::trunc32d(static_cast<double>(n) / bh * 2000.0);
    const RowWriter rows(b, x);
    // Destination rows per source row in 1/2000: src counts what the source
    // rows used so far cover, dst what the rows written so far take. The
    // walk ends at a row that would need a source row past the block's last
    // (long blocks shrunk a lot, whose ratio lost too much to truncation).
    int64_t dst = 0, src = 0;
    int k = 0, y = top;
    while (y <= bottom) {
        if (ratio >= 2000) {
            while (src - dst > 999 && y < bottom) {
                rows.copy(k - 1, y);
                ++y;
                dst += 2000;
            }
        } else {
            while (src < dst) {
                src += ratio;
                if (++k >= bh) return;
            }
        }
        if (y < bottom) {
            if (k >= bh) return;
            rows.copy(k, y);
        }
        src += ratio;
        dst += 2000;
        ++k;
        ++y;
    }
}

KEL_API void kskew(int16_t x, int16_t y, block b, int32_t degrees) noexcept {
    const int bw = kel::block_width(b), bh = kel::block_height(b);
    if (bw <= 0 || bh <= 1) return;
    // Single precision throughout, each product and sum rounded to float.
    const float slope = static_cast<float>(degrees) * (1.0f / 45.0f);
    const float half = static_cast<float>(bh) * 0.5f * slope;
    const float start = static_cast<float>(x) + half;
    int32_t pos = kel::trunc32f(start * 2000.0f);
    const int32_t dec = kel::trunc32f(slope * 2000.0f);
    const uint8_t *src = kel::block_pixels(b);
    for (int r = 0; r + 1 < bh; ++r, src += bw, pos = kel::sub32(pos, dec)) {
        kel::ClippedRect c;
        if (!kel::clip_to_window(kel::div32(pos, 2000), y + r, bw, 1, &c)) continue;
        std::memcpy(kel::surface_at(c.x, c.y), src + c.skip_x, static_cast<size_t>(c.width));
    }
}

}  // extern "C"
