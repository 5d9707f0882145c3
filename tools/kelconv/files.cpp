/*
 * Opens input files, refuses whatever is not a regular file, and reports the size or reads the
 * whole content into memory. Both public functions go through open_regular, which hands them an
 * open descriptor that they must close. Failures are thrown as Error with the path in front.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "picture.h"

namespace kelconv {

namespace {

[[noreturn]] void fail_errno(const std::string &path, const char *what) {
    throw Error(path + ": " + what + " (" + std::strerror(errno) + ")");
}

// Opens path for reading without waiting on a FIFO; the descriptor of a
// regular file, or a thrown Error.
int open_regular(const std::string &path, uint64_t *size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail_errno(path, "cannot open");
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        fail_errno(path, "cannot open");
    }
    // Tested on the open descriptor, not the path, so the file checked is the file read.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error(path + ": not a regular file");
    }
    *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

}  // namespace

uint64_t check_input_file(const std::string &path) {
    uint64_t size = 0;
    ::close(open_regular(path, &size));
    return size;
}

std::vector<uint8_t> read_input_file(const std::string &path, size_t max_bytes) {
    uint64_t size = 0;
    int fd = open_regular(path, &size);
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > max_bytes) {
        ::close(fd);
        throw Error(path + ": too large (" + std::to_string(size) + " bytes)");
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        // A read interrupted by a signal is tried again; one that returns fewer bytes than asked
        // for continues from got.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            fail_errno(path, "cannot read");
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return data;
}

}  // namespace kelconv
