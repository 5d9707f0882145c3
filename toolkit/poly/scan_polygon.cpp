// Scan-converted polygons: every crossing of every row kept, sorted, and
// filled between alternate pairs (the even-odd rule), so that concave
// shapes come out right. Converted once, drawn at any offset, freed once.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/arith.h"
#include "kelos2.h"
#include "poly/work_memory.h"

namespace {

// Rows that hold crossings: those of the surface that the row arrays have.
int crossing_rows() { return std::min<int>(surface_height, poly_rows); }

// Calls crossing(y, column) for every crossing of every edge, in edge order
// and down each edge, for the rows 0 to rows - 1.
template <typename Crossing>
void each_crossing(const poly_point *points, int count, int rows, Crossing crossing) {
    for (int i = 0; i < count; ++i) {
        const poly_point *a = &points[i], *b = &points[i + 1 < count ? i + 1 : 0];
        if (a->y == b->y) continue;
        if (a->y > b->y) std::swap(a, b);
        const int32_t step = kel::div32(kel::mul32(b->x - a->x, 256), b->y - a->y);
        int32_t x = kel::add32(kel::mul32(a->x, 256), step);  // already one row down
        const int from = std::max(a->y + 1, 0), to = std::min<int>(b->y, rows - 1);
        if (from > to) continue;
        x = kel::add32(x, kel::mul32(from - (a->y + 1), step));
        for (int y = from; y <= to; ++y) {
            crossing(y, kel::wrap16(x >> 8));
            x = kel::add32(x, step);
        }
    }
}

void release_lists(scan_polygon *polygon, int rows) {
    if (polygon->row_x != nullptr && polygon->row_bytes != nullptr)
        for (int r = 0; r < rows; ++r)
            if (polygon->row_bytes[r] != 0) kel::poly_release(polygon->row_x[r]);
    kel::poly_release(polygon->row_x);
    kel::poly_release(polygon->row_bytes);
    polygon->row_x = nullptr;
    polygon->row_bytes = nullptr;
}

}  // namespace

extern "C" {

KEL_API void kscan_convertpoly(poly_point *points, int16_t count, scan_polygon *polygon) noexcept {
    if (polygon == nullptr) return;
    polygon->row_x = nullptr;
    polygon->row_bytes = nullptr;
    if (poly_rows <= 0) return;
    const size_t n = static_cast<size_t>(poly_rows);
    polygon->row_x = static_cast<int16_t **>(kel::poly_allocate(n * sizeof(int16_t *)));
    polygon->row_bytes = static_cast<uint16_t *>(kel::poly_allocate(n * sizeof(uint16_t)));
    if (polygon->row_x == nullptr || polygon->row_bytes == nullptr) {
        release_lists(polygon, 0);
        return;
    }
    std::fill_n(polygon->row_x, n, nullptr);
    std::fill_n(polygon->row_bytes, n, uint16_t{0});
    if (points == nullptr || count < 1) return;

    // Count the crossings of each row, give each row its list in one piece,
    // then fill the lists in edge order: the same lists as growing them one
    // crossing at a time.
    const int rows = crossing_rows();
    uint16_t *bytes = polygon->row_bytes;
    each_crossing(points, count, rows, [bytes](int y, int16_t) { bytes[y] = static_cast<uint16_t>(bytes[y] + 2); });
    for (int r = 0; r < rows; ++r) {
        if (bytes[r] == 0) continue;
        polygon->row_x[r] = static_cast<int16_t *>(kel::poly_allocate(bytes[r]));
        if (polygon->row_x[r] == nullptr) {
            // Lists already made are released; the record is left empty.
            for (int q = 0; q < r; ++q) kel::poly_release(polygon->row_x[q]);
            release_lists(polygon, 0);
            return;
        }
        bytes[r] = 0;
    }
    int16_t **lists = polygon->row_x;
    each_crossing(points, count, rows, [bytes, lists](int y, int16_t column) {
        lists[y][bytes[y] / 2] = column;
        bytes[y] = static_cast<uint16_t>(bytes[y] + 2);
    });
    for (int r = 0; r < rows; ++r)
        if (bytes[r] > 2) std::sort(lists[r], lists[r] + bytes[r] / 2);
}

KEL_API void kdraw_scanpoly(int16_t dx, int16_t dy, scan_polygon *polygon, span_function span) noexcept {
    if (polygon == nullptr || polygon->row_x == nullptr || polygon->row_bytes == nullptr || span == nullptr) return;
    const int rows = crossing_rows();
    for (int r = 0; r < rows; ++r) {
        const int bytes = polygon->row_bytes[r];
        if (bytes == 0) continue;
        const int y = r + dy;
        if (y < 0 || y >= surface_height) continue;
        const int16_t *list = polygon->row_x[r];
        for (int k = 0, pairs = bytes / 4; k < pairs; ++k)
            span(kel::add16(list[2 * k + 1], dx), kel::add16(list[2 * k], dx), static_cast<int16_t>(y));
    }
}

KEL_API void kfree_scanpoly(scan_polygon *polygon) noexcept {
    if (polygon == nullptr) return;
    release_lists(polygon, poly_rows);
}

}  // extern "C"
