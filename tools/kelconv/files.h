// Input files that kelconv and kelview read themselves (PNG): regular files
// only, read whole. What they write goes through the toolkit's save path
// (ksavefile and the savers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelconv {

// Throws Error unless path is a regular file that can be read; returns its size.
uint64_t check_input_file(const std::string &path);

// The whole of a regular file of at most max_bytes; throws Error otherwise.
std::vector<uint8_t> read_input_file(const std::string &path, size_t max_bytes);

}  // namespace kelconv
