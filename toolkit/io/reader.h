// Bounded sequential input for the loaders.
//
// A Reader reads forward from a position of an open file (normally that
// of a LoadInput, where its open left it) or from a buffer in memory, and
// always knows how many bytes are left before the end of its input, so that
// a loader can check a size announced by a file against what the file can
// still supply before it allocates anything. Reads never go past the end;
// they report how much they got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <sys/types.h>

#include "core/buffer.h"

namespace kel {

// How far an input may fall short of the data its header announces and
// still load, for the loaders that fill in what a short file leaves out.
// A header that announces more than this beyond what the input can hold is
// refused, so that a damaged header cannot make a loader take memory the
// file cannot fill.
constexpr uint64_t tolerated_shortfall_bytes = 64 * 1024;

class Reader {
public:
    // Reads the bytes of file from its current position to its end. The
    // file's own position is left anywhere: the caller closes it afterwards.
    explicit Reader(std::FILE *file);
    // Reads size bytes from data, which must outlive the reader.
    Reader(const uint8_t *data, size_t size);

    // Turns a reader that has read nothing into one of size bytes from data
    // (for a holder that learns its input's kind after making the reader).
    void read_memory(const uint8_t *data, size_t size) {
        file_ = nullptr;
        data_ = cur_ = data;
        end_ = data + size;
        size_ = size;
        after_window_ = 0;
        window_filled_ = false;
    }

    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Bytes between the current position and the end of the input.
    uint64_t remaining() const { return static_cast<uint64_t>(end_ - cur_) + after_window_; }
    bool at_end() const { return remaining() == 0; }

    // Copies up to n bytes into dst; returns how many were copied.
    size_t read(void *dst, size_t n);
    // Copies exactly n bytes, or as many as there are and returns false.
    bool read_exact(void *dst, size_t n) { return read(dst, n) == n; }
    // The next byte, or -1 at the end of the input.
    int get() {
        if (cur_ == end_ && !refill()) return -1;
        return *cur_++;
    }
    // Little-endian 16-bit fields; false (and *out untouched) at the end.
    bool get_le16(uint16_t *out);
    bool get_le16s(int16_t *out);
    // Moves forward by n bytes; false when the input ends first (the reader
    // is then at the end).
    bool skip(uint64_t n);

    // Bytes read or skipped since the reader started.
    uint64_t position() const { return size_ - remaining(); }
    // Moves to byte pos counted from where the reader started, forward or
    // back (formats whose headers point at their data); false, and the
    // reader at the end, when pos lies beyond the end of the input.
    bool seek_to(uint64_t pos);

    // Direct access to the buffered bytes, for decoders that work through
    // them in place: [window_begin(), window_end()) are the next bytes of
    // the input; consume(k) moves past k of them; refill() fetches more
    // once the window is used up (false at the end of the input).
    const uint8_t *window_begin() const { return cur_; }
    const uint8_t *window_end() const { return end_; }
    void consume(size_t k) { cur_ += k; }
    bool refill();

private:
    static constexpr size_t buffer_bytes = 16 * 1024;
    static constexpr size_t direct_read_bytes = 4 * 1024;

    std::FILE *file_ = nullptr;
    off_t file_start_ = 0;      // the file's position when the reader started
    const uint8_t *data_ = nullptr;  // a memory input's first byte
    uint64_t size_ = 0;         // the whole input, from the start to the end
    HeapBytes buffer_;
    // Where memory for buffer_ is short, reads go through this smaller
    // window instead: slower, never a failure.
    static constexpr size_t fallback_bytes = 256;
    uint8_t fallback_[fallback_bytes];
    uint64_t window_pos_ = 0;    // the input position of buffer_[0]
    bool window_filled_ = false; // buffer_ holds the bytes the last refill read
    const uint8_t *cur_ = nullptr;
    const uint8_t *end_ = nullptr;
    uint64_t after_window_ = 0;  // bytes of the input behind the window
};

}  // namespace kel
