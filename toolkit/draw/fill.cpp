// Region fill: floods the seed pixel's 4-connected colour region inside the
// clip window, span by span, depth first.
//
// One record per span on the current path from the seed's span holds the
// span's seed column, row and ends; descending takes a record from the heap,
// returning releases it, so memory follows the depth of the walk and never
// the size of the surface. A span's row below is worked through before its
// row above, and within a row the leftmost reachable pixel comes first.
#include "draw/fill.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/surface.h"
#include "draw/span.h"
#include "kelos2.h"

namespace {

struct fill_span {
    int16_t column;  // seed column of the span
    int16_t row;
    int16_t left;    // span ends, stored when the walk descends from it
    int16_t right;
    fill_span *parent;
};

const kel::FillSpanMemory heap_memory = {std::malloc, std::free};
const kel::FillSpanMemory *span_memory = &heap_memory;

fill_span *new_record(int column, int row, fill_span *parent) {
    auto *r = static_cast<fill_span *>(span_memory->allocate(sizeof(fill_span)));
    if (r == nullptr) return nullptr;
    r->column = static_cast<int16_t>(column);
    r->row = static_cast<int16_t>(row);
    r->left = r->right = 0;
    r->parent = parent;
    return r;
}

void release_path(fill_span *r) {
    while (r != nullptr) {
        fill_span *parent = r->parent;
        span_memory->release(r);
        r = parent;
    }
}

// First column in left..right of the row whose pixel has the target colour,
// or -1.
inline int find_target(const uint8_t *row, int left, int right, uint8_t target) {
    const void *hit = std::memchr(row + left, target, static_cast<size_t>(right - left + 1));
    return hit == nullptr ? -1 : static_cast<int>(static_cast<const uint8_t *>(hit) - row);
}

}  // namespace

namespace kel {

void set_fill_span_memory(const FillSpanMemory *memory) { span_memory = memory != nullptr ? memory : &heap_memory; }

}  // namespace kel

extern "C" {

KEL_API void kregionfill(int16_t seed_x, int16_t seed_y) {
    if (!kel::in_clip(seed_x, seed_y)) return;
    uint8_t *const base = current_surface;
    const ptrdiff_t stride = surface_width;
    const uint8_t target = base[seed_y * stride + seed_x];
    if (target == current_color) return;
    const int clip_l = clip_left, clip_t = clip_top, clip_r = clip_right, clip_b = clip_bottom;

    fill_span *current = new_record(seed_x, seed_y, nullptr);
    if (current == nullptr) return;
    int x = seed_x, y = seed_y;
    int left = 0, right = 0;
    for (;;) {
        // Grow the span through (x, y) and fill it.
        uint8_t *row = base + y * stride;
        left = x;
        while (left > clip_l && row[left - 1] == target) --left;
        right = x;
        while (right < clip_r && row[right + 1] == target) ++right;
        kel::fill_run(row + left, right - left + 1);

        // Descend into the first target pixel below, else above; when
        // neither row has one, return to the parent and look again there.
        for (;;) {
            int next_row = y + 1;
            int k = y < clip_b ? find_target(base + next_row * stride, left, right, target) : -1;
            if (k < 0) {
                next_row = y - 1;
                k = y > clip_t ? find_target(base + next_row * stride, left, right, target) : -1;
            }
            if (k >= 0) {
                current->left = static_cast<int16_t>(left);
                current->right = static_cast<int16_t>(right);
                fill_span *child = new_record(k, next_row, current);
                if (child == nullptr) {
                    release_path(current);
                    return;
                }
                current = child;
                x = k;
                y = next_row;
                break;
            }
            fill_span *parent = current->parent;
            span_memory->release(current);
            if (parent == nullptr) return;
            current = parent;
            x = current->column;
            y = current->row;
            left = current->left;
            right = current->right;
        }
    }
}

}  // extern "C"
