// Where the polygon and triangle calls take their work memory from: the
// polygon row table, the triangle edge tables and the lists of a scan
// polygon. The heap by default; tests replace it to make allocations fail.
#pragma once

#include <cstddef>

namespace kel {

struct PolyMemory {
    void *(*allocate)(size_t bytes);  // null when memory is short
    void (*release)(void *area);      // null area does nothing
};

// Replaces the work memory; null restores the heap. Whatever was taken from
// one memory must be given back while it is still in place.
void set_poly_memory(const PolyMemory *memory);

// An area from the work memory, or null with KEL_ERR_MEMORY recorded.
void *poly_allocate(size_t bytes);
void poly_release(void *area);

}  // namespace kel
