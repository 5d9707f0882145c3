// Where the region fill takes its span records from. The heap by default;
// tests replace it to run the fill out of memory part-way.
#pragma once

#include <cstddef>

namespace kel {

struct FillSpanMemory {
    void *(*allocate)(size_t bytes);  // null when memory is short
    void (*release)(void *record);
};

// Replaces the record memory of kregionfill; null restores the heap.
void set_fill_span_memory(const FillSpanMemory *memory);

}  // namespace kel
