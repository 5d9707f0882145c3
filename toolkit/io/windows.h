// The Windows calls beneath the file opening and the save path: file names
// in UTF-8 turned into the wide names the system's calls take, and the
// system's error codes into errno values, so that every message reads as
// on the other systems. Empty elsewhere.
#pragma once

#if defined(_WIN32)

#include <cstdlib>

namespace kel::windows {

// The wide (UTF-16) form of the UTF-8 name, malloc'd (free it), or null
// with errno: ENOENT for an empty name, EINVAL for bytes that are not
// UTF-8, ENOMEM.
wchar_t *wide_name(const char *utf8) noexcept;

// The errno value nearest to a Windows error code (GetLastError()).
int errno_of(unsigned long error) noexcept;

// Frees a wide name on leaving a scope.
struct WideName {
    explicit WideName(const char *utf8) noexcept : name(wide_name(utf8)) {}
    ~WideName() { std::free(name); }
    WideName(const WideName &) = delete;
    WideName &operator=(const WideName &) = delete;
    wchar_t *name;
};

}  // namespace kel::windows

#endif
