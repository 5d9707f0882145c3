// The largest single heap request since the last reset (counted_malloc.cpp
// sees every malloc, calloc and realloc of the process, the toolkit's and
// operator new's included).
#pragma once

#include <cstddef>

namespace kel_test {

void reset_largest_allocation();
size_t largest_allocation();

}  // namespace kel_test
