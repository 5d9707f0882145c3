// Work memory of the polygon and triangle calls.
#include "poly/work_memory.h"

#include <cstdlib>

namespace {

const kel::PolyMemory heap_memory = {std::malloc, std::free};
const kel::PolyMemory *work_memory = &heap_memory;

}  // namespace

namespace kel {

void set_poly_memory(const PolyMemory *memory) { work_memory = memory != nullptr ? memory : &heap_memory; }

void *poly_allocate(size_t bytes) { return work_memory->allocate(bytes); }

void poly_release(void *area) {
    if (area != nullptr) work_memory->release(area);
}

}  // namespace kel
