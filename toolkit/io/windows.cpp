// The Windows calls beneath the file opening and the save path.
#include "io/windows.h"

#if defined(_WIN32)

#include <windows.h>

#include <cerrno>

namespace kel::windows {

wchar_t *wide_name(const char *utf8) noexcept {
    if (utf8 == nullptr || *utf8 == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    // The length -1 makes the count include the ending zero, so "a.b" gives 4 and the buffer needs
    // no extra unit. MB_ERR_INVALID_CHARS makes malformed UTF-8 fail here instead of turning into
    // a different name.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    auto *out = static_cast<wchar_t *>(std::malloc(static_cast<size_t>(n) * sizeof(wchar_t)));
    if (out == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, n) != n) {
        std::free(out);
        // Set after the free, so that nothing free does to errno can hide the reason.
        errno = EINVAL;
        return nullptr;
    }
    return out;
}

int errno_of(unsigned long error) noexcept {
    switch (error) {
    // A missing file and a missing folder become one value here, so the SaveFile constructor tests
    // the raw code for ERROR_FILE_NOT_FOUND before it calls this.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        // Unlisted codes, 0 included, still give a nonzero errno.
        return EIO;
    }
}

}  // namespace kel::windows

#endif
