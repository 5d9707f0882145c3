// Region fill: floods the seed pixel's 4-connected colour region inside the
// clip window, span by span, depth first.
//
// One record per span on the current path from the seed's span holds the
// span's seed column, row and ends; descending takes a record, returning
// gives it back, so memory follows the depth of the walk and never the size
// of the surface. A span's row below is worked through before its
// row above, and within a row the leftmost reachable pixel comes first.
#include "draw/fill.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/simd.h"
#include "core/surface.h"
#include "draw/span.h"
#include "kelos2.h"

#if defined(KEL_SIMD_X86)
#include <emmintrin.h>
#endif

namespace {

struct fill_span {
    int16_t column;  // seed column of the span
    int16_t row;
    int16_t left;    // span ends, stored when the walk descends from it
    int16_t right;
    int16_t below_from;  // where the next scans of the rows below and above
    int16_t above_from;  // start, stored with the ends
    fill_span *parent;
};

const kel::FillSpanMemory heap_memory = {std::malloc, std::free};
const kel::FillSpanMemory *span_memory = &heap_memory;

// The records of one fill. A record is taken from the heap when the path
// grows deeper than it has been; one the walk has returned from is kept for
// the next descent, and all of them go back to the heap when the fill ends.
// So the fill never holds more records than the deepest path has levels.
class Records {
public:
    ~Records() {
        release_chain(path_);
        release_chain(spare_);
    }
    fill_span *current() const { return path_; }

    // Descends: a record for the span seeded at (column, row) whose parent
    // is the current one. False when memory is short.
    bool push(int column, int row) {
        fill_span *r = spare_;
        if (r != nullptr) {
            spare_ = r->parent;
        } else {
            r = static_cast<fill_span *>(span_memory->allocate(sizeof(fill_span)));
            if (r == nullptr) {
                kel::set_error(KEL_ERR_MEMORY, nullptr, "kregionfill: out of memory for its path");
                return false;
            }
        }
        r->column = static_cast<int16_t>(column);
        r->row = static_cast<int16_t>(row);
        r->left = r->right = r->below_from = r->above_from = 0;
        r->parent = path_;
        path_ = r;
        return true;
    }

    // Returns to the parent; false when the current record was the first.
    bool pop() {
        fill_span *r = path_;
        path_ = r->parent;
        r->parent = spare_;
        spare_ = r;
        return path_ != nullptr;
    }

private:
    static void release_chain(fill_span *r) {
        while (r != nullptr) {
            fill_span *next = r->parent;
            span_memory->release(r);
            r = next;
        }
    }
    fill_span *path_ = nullptr;
    fill_span *spare_ = nullptr;
};

#if defined(KEL_SIMD_X86)
// Bit i set where byte i of the 16 from p on equals the byte of every lane
// of t.
inline unsigned equal16(const uint8_t *p, __m128i t) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, t)));
}
#endif

// First column in left..right of the row whose pixel has the target colour,
// or -1. The first 64 pixels are compared in line (16 a step on the vector
// path, the last step of a shorter stretch ending at right and overlapping
// the one before); the rest of a long stretch goes to memchr.
inline int find_target(const uint8_t *row, int left, int right, uint8_t target) {
    constexpr int inline_bytes = 64;
    const int inline_end = right - left < inline_bytes ? right : left + inline_bytes - 1;
    int k = left;
#if defined(KEL_SIMD_X86)
    if (inline_end - left + 1 >= 16) {
        const __m128i t = _mm_set1_epi8(static_cast<char>(target));
        for (; k + 15 <= inline_end; k += 16)
            if (const unsigned m = equal16(row + k, t)) return k + __builtin_ctz(m);
        if (k <= inline_end) {
            const int at = inline_end - 15;
            // Only the columns from k on are new.
            if (const unsigned m = equal16(row + at, t) & (0xFFFFu << (k - at))) return at + __builtin_ctz(m);
        }
        k = inline_end + 1;
    }
#endif
    for (; k <= inline_end; ++k)
        if (row[k] == target) return k;
    if (inline_end == right) return -1;
    const int from = inline_end + 1;
    const void *hit = std::memchr(row + from, target, static_cast<size_t>(right - from + 1));
    return hit == nullptr ? -1 : static_cast<int>(static_cast<const uint8_t *>(hit) - row);
}

// The ends of the run of target pixels through column x (which has the
// target colour) of a row, grown no further than limit: the last column of
// the run from x rightward, and the first from x leftward. The vector path
// compares 16 pixels a step.
inline int run_right(const uint8_t *row, int x, int limit, uint8_t target) {
#if defined(KEL_SIMD_X86)
    const __m128i t = _mm_set1_epi8(static_cast<char>(target));
    for (; x + 16 <= limit; x += 16) {
        const unsigned other = ~equal16(row + x + 1, t) & 0xFFFFu;
        if (other != 0) return x + __builtin_ctz(other);
    }
#endif
    while (x < limit && row[x + 1] == target) ++x;
    return x;
}

inline int run_left(const uint8_t *row, int x, int limit, uint8_t target) {
#if defined(KEL_SIMD_X86)
    const __m128i t = _mm_set1_epi8(static_cast<char>(target));
    for (; x - 16 >= limit; x -= 16) {
        const unsigned other = ~equal16(row + x - 16, t) & 0xFFFFu;
        if (other != 0) return x - 16 + (31 - __builtin_clz(other)) + 1;
    }
#endif
    while (x > limit && row[x - 1] == target) --x;
    return x;
}

}  // namespace

namespace kel {

void set_fill_span_memory(const FillSpanMemory *memory) { span_memory = memory != nullptr ? memory : &heap_memory; }

}  // namespace kel

extern "C" {

KEL_API void kregionfill(int16_t seed_x, int16_t seed_y) noexcept {
    if (!kel::in_clip(seed_x, seed_y)) return;
    uint8_t *const base = current_surface;
    const ptrdiff_t stride = surface_width;
    const uint8_t target = base[seed_y * stride + seed_x];
    if (target == current_color) return;
    const int clip_l = clip_left, clip_t = clip_top, clip_r = clip_right, clip_b = clip_bottom;

    Records records;
    if (!records.push(seed_x, seed_y)) return;
    int x = seed_x, y = seed_y;
    int left = 0, right = 0, below_from = 0, above_from = 0;
    for (;;) {
        // Grow the span through (x, y) and fill it.
        uint8_t *row = base + y * stride;
        left = run_left(row, x, clip_l, target);
        right = run_right(row, x, clip_r, target);
        kel::fill_run(row + left, right - left + 1);
        below_from = y < clip_b ? left : right + 1;
        above_from = y > clip_t ? left : right + 1;
        // The parent's span, on the row this span was entered from, is
        // filled: a scan of that row that would start inside it starts after it.
        if (const fill_span *parent = records.current()->parent) {
            int &from = parent->row == y + 1 ? below_from : above_from;
            if (from >= parent->left && from <= parent->right) from = parent->right + 1;
        }

        // Descend into the first target pixel below, else above; when
        // neither row has one, return to the parent and look again there.
        // A scan that comes back to a row starts where it last found a
        // pixel, or after the span of the child it descended into there:
        // the fill only ever removes the target colour, so the columns
        // before it still have none.
        for (;;) {
            int next_row = y + 1;
            int k = below_from <= right ? find_target(base + next_row * stride, below_from, right, target) : -1;
            if (k < 0) {
                below_from = right + 1;
                next_row = y - 1;
                k = above_from <= right ? find_target(base + next_row * stride, above_from, right, target) : -1;
                if (k < 0) above_from = right + 1;
                else above_from = k + 1;
            } else {
                below_from = k + 1;
            }
            if (k >= 0) {
                fill_span *parent = records.current();
                parent->left = static_cast<int16_t>(left);
                parent->right = static_cast<int16_t>(right);
                parent->below_from = static_cast<int16_t>(below_from);
                parent->above_from = static_cast<int16_t>(above_from);
                // Out of memory: the records go back to the heap and the
                // area stays filled as far as the fill got.
                if (!records.push(k, next_row)) return;
                x = k;
                y = next_row;
                break;
            }
            const int child_row = y, child_right = right;
            if (!records.pop()) return;
            const fill_span *current = records.current();
            x = current->column;
            y = current->row;
            left = current->left;
            right = current->right;
            below_from = current->below_from;
            above_from = current->above_from;
            int &from = child_row == y + 1 ? below_from : above_from;
            from = std::max(from, child_right + 1);
        }
    }
}

}  // extern "C"
