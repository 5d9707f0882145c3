// Work memory of the polygon and triangle calls.
#include "poly/work_memory.h"

#include <cstdlib>

#include "core/error.h"

namespace {

// Areas are taken and given back through one replaceable pair of functions, the C heap's at first;
// no record is kept of which pair an area came from.
const kel::PolyMemory heap_memory = {std::malloc, std::free};
const kel::PolyMemory *work_memory = &heap_memory;

}  // namespace

namespace kel {

void set_poly_memory(const PolyMemory *memory) { work_memory = memory != nullptr ? memory : &heap_memory; }

void *poly_allocate(size_t bytes) {
    void *area = work_memory->allocate(bytes);
    if (area == nullptr) set_error(KEL_ERR_MEMORY, nullptr, "out of memory for %zu bytes of polygon work tables", bytes);
    return area;
}

void poly_release(void *area) {
    // A null area never reaches a replacement's release.
    if (area != nullptr) work_memory->release(area);
}

}  // namespace kel
