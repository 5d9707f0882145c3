#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error(path + ": not a regular file");
    }
    *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

std::string folder_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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
    if (size > max_bytes) {
        ::close(fd);
        throw Error(path + ": too large (" + std::to_string(size) + " bytes)");
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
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

void write_whole_file(const std::string &path, const void *data, size_t len) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fail_errno(path, "cannot create");
    bool ok = std::fwrite(data, 1, len, f) == len;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) fail_errno(path, "cannot write");
}

OutputFile::OutputFile(const std::string &target) : target_(target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw Error(target + ": is a folder");
    std::string name = target.substr(target.find_last_of('/') + 1);
    std::string pattern = folder_of(target) + "/." + name + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) fail_errno(target, "cannot create");
    // The permissions a newly created file gets, not mkstemp's 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    temp_ = buf.data();
}

OutputFile::~OutputFile() {
    if (!committed_) ::unlink(temp_.c_str());
}

void OutputFile::commit() {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) fail_errno(target_, "cannot write");
    committed_ = true;
}

}  // namespace kelconv
