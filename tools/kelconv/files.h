// Files as kelconv meets them: inputs checked before a toolkit loader
// sees them, and outputs written under a temporary name in the target's
// folder and renamed over the target only when complete.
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

// Writes len bytes to path, which must not exist or is replaced; throws
// Error when any write or the close fails.
void write_whole_file(const std::string &path, const void *data, size_t len);

// A temporary file beside target. commit() renames it over target; a
// temporary that is never committed is removed.
class OutputFile {
public:
    explicit OutputFile(const std::string &target);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    const std::string &temp_path() const { return temp_; }
    void commit();

private:
    std::string target_, temp_;
    bool committed_ = false;
};

}  // namespace kelconv
