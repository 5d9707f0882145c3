// Opening a regular file for reading without blocking on special files.
#include "io/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include "io/windows.h"
#else
#include <unistd.h>
#endif

namespace kel {

#if defined(_WIN32)

// The name in UTF-8, opened through the wide call; a folder is opened (for
// the question alone) so that it can be told apart, and a device or pipe
// (NUL, CON, \\.\pipe\...) is not a file on a disk.
std::FILE *open_regular_file(const char *name, const char **why, int32_t *code) {
    auto refuse = [&](const char *reason, int err = 0) -> std::FILE * {
        if (why != nullptr) *why = reason;
        if (code != nullptr) *code = err == ENOMEM ? KEL_ERR_MEMORY : KEL_ERR_OPEN;
        return nullptr;
    };
    windows::WideName wide(name);
    if (wide.name == nullptr) {
        const int err = errno;
        return refuse(std::strerror(err), err);
    }
    HANDLE h = CreateFileW(wide.name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const int err = windows::errno_of(GetLastError());
        return refuse(std::strerror(err), err);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        CloseHandle(h);
        return refuse(folder ? "is a folder" : "is not a regular file (a FIFO, a device or a socket)");
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return refuse(std::strerror(EMFILE), EMFILE);
    }
    std::FILE *f = _fdopen(fd, "rb");
    if (f == nullptr) {
        int err = errno;
        _close(fd);
        return refuse(std::strerror(err), err);
    }
    return f;
}

#else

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

#endif

}  // namespace kel
