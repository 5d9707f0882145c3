// Bounded sequential input over a file or a memory buffer.
#include "io/reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/endian.h"

namespace kel {

namespace {

// Bytes from here to the end of the file; 0 when the size cannot be told
// (a pipe, say), which makes the input look empty rather than endless.
uint64_t bytes_to_end(std::FILE *file, off_t here) {
    struct stat st;
    if (here < 0 || ::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < here) return 0;
    return static_cast<uint64_t>(st.st_size - here);
}

}  // namespace

Reader::Reader(std::FILE *file) : file_(file) {
    if (file_ == nullptr) return;
    file_start_ = ::ftello(file_);
    after_window_ = bytes_to_end(file_, file_start_);
    size_ = after_window_;
}

Reader::Reader(const uint8_t *data, size_t size) : data_(data), size_(size), cur_(data), end_(data + size) {}

bool Reader::seek_to(uint64_t pos) {
    if (pos > size_) {
        skip(remaining() + 1);
        return false;
    }
    if (file_ == nullptr) {
        cur_ = data_ + pos;
        return true;
    }
    // A position inside the bytes the last refill read, with nothing read
    // from the file since, needs no seek.
    if (window_filled_) {
        uint64_t window_end = window_pos_ + static_cast<uint64_t>(end_ - (buffer_ ? buffer_.get() : fallback_));
        if (pos >= window_pos_ && pos < window_end && size_ - after_window_ == window_end) {
            cur_ = (buffer_ ? buffer_.get() : fallback_) + (pos - window_pos_);
            return true;
        }
    }
    cur_ = end_ = nullptr;
    window_filled_ = false;
    if (::fseeko(file_, file_start_ + static_cast<off_t>(pos), SEEK_SET) != 0) {
        after_window_ = 0;
        return false;
    }
    after_window_ = size_ - pos;
    return true;
}

bool Reader::refill() {
    if (cur_ != end_) return true;
    if (file_ == nullptr || after_window_ == 0) return false;
    if (!buffer_) buffer_ = heap_bytes(buffer_bytes);  // left uninitialised: fread fills it
    uint8_t *window = buffer_ ? buffer_.get() : fallback_;
    size_t want = static_cast<size_t>(std::min<uint64_t>(after_window_, buffer_ ? buffer_bytes : fallback_bytes));
    window_pos_ = size_ - after_window_;
    window_filled_ = true;
    size_t got = std::fread(window, 1, want, file_);
    // A file that shrank under us simply ends here.
    after_window_ = got < want ? 0 : after_window_ - got;
    cur_ = window;
    end_ = cur_ + got;
    return got != 0;
}

size_t Reader::read(void *dst, size_t n) {
    auto *out = static_cast<uint8_t *>(dst);
    size_t done = 0;
    while (done < n) {
        size_t in_window = static_cast<size_t>(end_ - cur_);
        if (in_window == 0) {
            // Large reads go straight into the destination.
            if (file_ != nullptr && n - done >= direct_read_bytes && after_window_ != 0) {
                size_t want = static_cast<size_t>(std::min<uint64_t>(after_window_, n - done));
                size_t got = std::fread(out + done, 1, want, file_);
                after_window_ = got < want ? 0 : after_window_ - got;
                done += got;
                if (got < want) break;
                continue;
            }
            if (!refill()) break;
            in_window = static_cast<size_t>(end_ - cur_);
        }
        size_t k = std::min(in_window, n - done);
        std::memcpy(out + done, cur_, k);
        cur_ += k;
        done += k;
    }
    return done;
}

bool Reader::get_le16(uint16_t *out) {
    uint8_t b[2];
    if (!read_exact(b, 2)) return false;
    *out = kel::get_le16(b);
    return true;
}

bool Reader::get_le16s(int16_t *out) {
    uint16_t v;
    if (!get_le16(&v)) return false;
    *out = static_cast<int16_t>(v);
    return true;
}

bool Reader::skip(uint64_t n) {
    uint64_t in_window = static_cast<uint64_t>(end_ - cur_);
    if (n <= in_window) {
        cur_ += n;
        return true;
    }
    n -= in_window;
    cur_ = end_;
    if (n > after_window_) {
        after_window_ = 0;
        return false;
    }
    if (n != 0 && ::fseeko(file_, static_cast<off_t>(n), SEEK_CUR) != 0) {
        after_window_ = 0;
        return false;
    }
    after_window_ -= n;
    return true;
}

}  // namespace kel
