// Bounded sequential input over a file or a memory buffer.
#include "io/reader.h"

#include <algorithm>
#include <cstring>

#include "core/endian.h"

namespace kel {

namespace {

// Bytes from the file's current position to its end; 0 when either cannot
// be told (a pipe, say), which makes the input look empty rather than
// endless.
uint64_t bytes_to_end(std::FILE *file) {
    off_t here = ::ftello(file);
    if (here < 0 || ::fseeko(file, 0, SEEK_END) != 0) return 0;
    off_t end = ::ftello(file);
    if (::fseeko(file, here, SEEK_SET) != 0 || end < here) return 0;
    return static_cast<uint64_t>(end - here);
}

}  // namespace

Reader::Reader(std::FILE *file) : file_(file) {
    if (file_ != nullptr) after_window_ = bytes_to_end(file_);
}

Reader::Reader(const uint8_t *data, size_t size) : cur_(data), end_(data + size) {}

bool Reader::refill() {
    if (cur_ != end_) return true;
    if (file_ == nullptr || after_window_ == 0) return false;
    if (!buffer_) buffer_.reset(new uint8_t[buffer_bytes]);  // left uninitialised: fread fills it
    size_t want = static_cast<size_t>(std::min<uint64_t>(after_window_, buffer_bytes));
    size_t got = std::fread(buffer_.get(), 1, want, file_);
    // A file that shrank under us simply ends here.
    after_window_ = got < want ? 0 : after_window_ - got;
    cur_ = buffer_.get();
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
