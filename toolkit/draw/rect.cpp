// Rectangles: outline, filled bar, raised button, inverting box.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/surface.h"
#include "draw/line.h"
#include "draw/rect.h"
#include "draw/span.h"
#include "kelos2.h"

namespace {

// The outline as four straight lines: top, bottom, left, right. Corners
// are taken at full width, so a button's outline one pixel beyond the
// 16-bit range stays where it is.
void outline(int x1, int y1, int x2, int y2) {
    kel::straight_line(x1, y1, x2, y1);
    kel::straight_line(x2, y2, x1, y2);
    kel::straight_line(x1, y1, x1, y2);
    kel::straight_line(x2, y1, x2, y2);
}

}  // namespace

namespace kel {

void fill_bar(int x1, int y1, int x2, int y2) {
    if (y2 < y1) std::swap(y1, y2);
    if (x2 < x1) std::swap(x1, x2);
    if (y1 > clip_bottom || y2 < clip_top || x1 > clip_right || x2 < clip_left) return;
    if (y2 > clip_bottom) y2 = clip_bottom;
    if (x2 > clip_right) x2 = clip_right;
    if (y1 < clip_top) y1 = clip_top;
    if (x1 < clip_left) x1 = clip_left;
    // An empty clip window (left past right, or top past bottom) can pass
    // the test above and still leave nothing to fill.
    if (x1 > x2 || y1 > y2) return;
    fill_rect(x1, y1, x2, y2);
}

}  // namespace kel

extern "C" {

KEL_API void krectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2) noexcept { outline(x1, y1, x2, y2); }

KEL_API void kbar(int16_t x1, int16_t y1, int16_t x2, int16_t y2) noexcept { kel::fill_bar(x1, y1, x2, y2); }

KEL_API void kbutt(int16_t x1, int16_t y1, int16_t x2, int16_t y2) noexcept {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    ksetcolor(0);
    outline(x1 - 1, y1 - 1, x2 + 1, y2 + 1);
    ksetcolor(254);
    kel::fill_bar(x1, y1, x2, y2);
    ksetcolor(255);
    kel::straight_line(x2, y1, x2, y2);
    kel::straight_line(x2, y2, x1, y2);
    ksetcolor(253);
    kel::straight_line(x1, y1, x2, y1);
    kel::straight_line(x1, y1, x1, y2);
}

KEL_API void kxorbox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t value) noexcept {
    int l = x1, t = y1, r = x2, b = y2;
    if (b < t) std::swap(t, b);
    if (r < l) std::swap(l, r);
    if (b > clip_bottom) b = clip_bottom;
    if (r > clip_right) r = clip_right;
    if (t < clip_top) t = clip_top;
    if (l < clip_left) l = clip_left;
    if (t > b || l > r) return;
    const uint8_t v = static_cast<uint8_t>(value);
    const size_t n = static_cast<size_t>(r - l + 1);
    uint8_t *row = kel::surface_at(l, t);
    for (int y = t; y <= b; ++y, row += surface_width) {
        for (size_t i = 0; i < n; ++i) row[i] ^= v;
    }
}

}  // extern "C"
