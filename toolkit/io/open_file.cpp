// Opening a regular file for reading without blocking on special files.
#include "io/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kel {

std::FILE *open_regular_file(const char *name, const char **why, int32_t *code) {
    auto refuse = [&](const char *reason, int err = 0) -> std::FILE * {
        if (why != nullptr) *why = reason;
        if (code != nullptr) *code = err == ENOMEM ? KEL_ERR_MEMORY : KEL_ERR_OPEN;
        return nullptr;
    };
    if (name == nullptr) return refuse(std::strerror(ENOENT));
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return refuse(std::strerror(err), err);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return refuse(folder ? "is a folder" : "is not a regular file (a FIFO, a device or a socket)");
    }
    // Reads of a regular file never wait; the flag goes for tidiness.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE *f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        int err = errno;
        ::close(fd);
        return refuse(std::strerror(err), err);
    }
    return f;
}

}  // namespace kel
