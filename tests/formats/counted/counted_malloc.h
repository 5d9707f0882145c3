// The largest single heap request since the last reset, and the sum of
// all of them (counted_malloc.cpp sees every malloc, calloc and realloc of
// the process, the toolkit's, its libraries' and operator new's included).
#pragma once

#include <cstddef>

namespace kel_test {

void reset_largest_allocation();
size_t largest_allocation();
size_t allocated_total();

}  // namespace kel_test
