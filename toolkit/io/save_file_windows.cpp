// The save path on Windows: a new file beside the target under a temporary
// name of the one pattern, written whole, flushed, closed and moved over
// the target with MoveFileExW (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH), which replaces the name in one step; the old
// file stays until then, and a failed save removes the new file. Names are
// UTF-8, opened through the wide calls. A save holds its new file open
// without sharing its deletion, which is what the other saves' sweep of
// the folder sees as its lock; since the file is closed for the move, a
// temporary of the pattern goes only when it can be deleted and has been
// unchanged for stale_temporary_seconds (the leftover of a killed save
// stays until then). Symbolic links are not
// followed: Windows programs name files, and a link named is replaced
// itself. Set-id bits, owners and flock have no counterpart here; the
// read-only attribute of a target refuses the save (EACCES) as a target
// the process may not write does elsewhere.
#include "io/save_file.h"

#if defined(_WIN32)

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "io/windows.h"

namespace kel {

namespace {

constexpr int max_name_tries = 100;
constexpr size_t buffer_bytes = 64 * 1024;
constexpr size_t max_target_in_name = 200;
constexpr char temp_marker[] = ".kelos2-";
constexpr size_t temp_marker_bytes = sizeof temp_marker - 1;
constexpr size_t temp_digits = 8;

std::atomic<SaveForm> form_in_force{SaveForm::native};
std::atomic<uint64_t> name_counter{0};

bool copy_name(char *out, size_t size, const char *text, size_t n) {
    if (n >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
    return true;
}

const char *last_separator(const char *path) {
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
    // "C:name" is name in the current folder of drive C.
    if (slash == nullptr && path[0] != '\0' && path[1] == ':') slash = path + 1;
    return slash;
}

// Splits path into its folder ("." where it has none) and its last
// component.
bool split_path(const char *path, char *folder, char *last) {
    const char *slash = last_separator(path);
    if (slash == nullptr) return copy_name(folder, SaveFile::max_path, ".", 1) &&
                                 copy_name(last, SaveFile::max_name + 1, path, std::strlen(path));
    size_t folder_bytes = static_cast<size_t>(slash - path) + (*slash == ':' ? 1 : 0);
    if (folder_bytes == 0) folder_bytes = 1;  // "\name": the drive's root
    if (folder_bytes == 2 && path[1] == ':' && *slash != ':') folder_bytes = 3;  // "C:\name"
    return copy_name(folder, SaveFile::max_path, path, folder_bytes) &&
           copy_name(last, SaveFile::max_name + 1, slash + 1, std::strlen(slash + 1));
}

// folder and name joined, into out (max_path bytes).
bool join(const char *folder, const char *name, char *out) {
    const size_t f = std::strlen(folder), n = std::strlen(name);
    const bool sep = f > 0 && folder[f - 1] != '/' && folder[f - 1] != '\\' && folder[f - 1] != ':';
    if (f + sep + n >= SaveFile::max_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, folder, f);
    if (sep) out[f] = '\\';
    std::memcpy(out + f + sep, name, n + 1);
    return true;
}

void temp_name(const char *target, char *out) {
    const uint64_t count = name_counter.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t x = static_cast<uint64_t>(GetCurrentProcessId()) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (count * 0xBF58476D1CE4E5B9ull);
    x ^= x >> 31;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    static const char hex[] = "0123456789abcdef";
    size_t n = 0;
    out[n++] = '.';
    const size_t kept = strnlen(target, max_target_in_name);
    std::memcpy(out + n, target, kept);
    n += kept;
    std::memcpy(out + n, temp_marker, temp_marker_bytes);
    n += temp_marker_bytes;
    for (size_t i = 0; i < temp_digits; ++i, x >>= 4) out[n++] = hex[x & 15];
    out[n] = '\0';
}

bool is_temp_name(const wchar_t *name) {
    size_t n = std::wcslen(name);
    if (n > 4 && std::wcscmp(name + n - 4, L".new") == 0) n -= 4;
    if (name[0] != L'.' || n < 2 + temp_marker_bytes + temp_digits) return false;
    const wchar_t *marker = name + n - temp_digits - temp_marker_bytes;
    for (size_t i = 0; i < temp_marker_bytes; ++i)
        if (marker[i] != static_cast<wchar_t>(temp_marker[i])) return false;
    for (const wchar_t *d = marker + temp_marker_bytes; d != name + n; ++d)
        if (!((*d >= L'0' && *d <= L'9') || (*d >= L'a' && *d <= L'f'))) return false;
    return true;
}

// Removes the temporaries of the pattern in folder that no running save
// holds open (those cannot be deleted) and that are unchanged for
// stale_temporary_seconds.
void remove_stale_temporaries(const char *folder) {
    FILETIME now_time;
    GetSystemTimeAsFileTime(&now_time);
    auto ticks = [](const FILETIME &t) {  // 100 ns
        return (static_cast<int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const int64_t oldest = ticks(now_time) - stale_temporary_seconds * 10000000;
    char pattern[SaveFile::max_path];
    if (!join(folder, ".*.kelos2-*", pattern)) return;
    windows::WideName wide(pattern);
    if (wide.name == nullptr) return;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(wide.name, &found);
    if (h == INVALID_HANDLE_VALUE) return;
    const size_t folder_chars = std::wcslen(wide.name) - std::wcslen(L".*.kelos2-*");
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !is_temp_name(found.cFileName) ||
            ticks(found.ftLastWriteTime) > oldest)
            continue;
        const size_t n = std::wcslen(found.cFileName);
        auto *full = static_cast<wchar_t *>(std::malloc((folder_chars + n + 1) * sizeof(wchar_t)));
        if (full == nullptr) break;
        std::memcpy(full, wide.name, folder_chars * sizeof(wchar_t));
        std::memcpy(full + folder_chars, found.cFileName, (n + 1) * sizeof(wchar_t));
        DeleteFileW(full);
        std::free(full);
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

}  // namespace

const char *last_component(const char *path) noexcept {
    const char *slash = last_separator(path);
    return slash != nullptr ? slash + 1 : path;
}

void SaveFile::use_form(SaveForm form) noexcept { form_in_force = form; }

SaveForm SaveFile::form() noexcept { return form_in_force; }

bool SaveFile::unnamed_files_possible() noexcept { return false; }

SaveFile::SaveFile(const char *name, Durability durability) noexcept : SaveFile(name, Existing::replace, durability) {}

SaveFile::SaveFile(const char *name, Existing existing, Durability durability) noexcept
    : existing_(existing), durability_(durability) {
    if (name == nullptr || *name == '\0') {
        fail(ENOENT);
        return;
    }
    if (!split_path(name, folder_, target_)) {
        fail(errno);
        return;
    }
    if (target_[0] == '\0') {
        fail(EISDIR);
        return;
    }
    if (!open_folder(folder_)) return;
    // What the name is now: absent, a file on a disk, or something a save
    // cannot replace (a folder, a device such as NUL or CON, a pipe).
    windows::WideName wide(name);
    if (wide.name == nullptr) {
        fail(errno);
        return;
    }
    HANDLE h = CreateFileW(wide.name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        target_existed_ = true;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool disk = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        if (existing_ == Existing::keep) {
            fail(EEXIST);
            return;
        }
        if (!disk) {
            fail(EINVAL);
            return;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            fail(EISDIR);
            return;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            fail(EACCES);
            return;
        }
    } else {
        const DWORD err = GetLastError();
        if (err != ERROR_FILE_NOT_FOUND) {
            fail(windows::errno_of(err));
            return;
        }
    }
    open_new(nullptr);
}

SaveFile::~SaveFile() {
    if (!done_) {
        if (std::uncaught_exceptions() > 0)
            discard();
        else
            (void)commit();
    }
    std::free(buffer_);
}

// The folder must be there and be a folder; nothing is held open.
bool SaveFile::open_folder(const char *path) noexcept {
    windows::WideName wide(path);
    if (wide.name == nullptr) {
        fail(errno);
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        fail(windows::errno_of(GetLastError()));
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        fail(ENOTDIR);
        return false;
    }
    return true;
}

bool SaveFile::open_named(int mode) noexcept {
    for (int i = 0; i < max_name_tries && fd_ < 0; ++i) {
        char path[max_path];
        temp_name(target_, temp_);
        if (!join(folder_, temp_, path)) break;
        windows::WideName wide(path);
        if (wide.name == nullptr) break;
        fd_ = _wopen(wide.name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, mode);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        temp_[0] = '\0';
        folder_refused_ = errno == EACCES;
        fail(errno);
        return false;
    }
    return true;
}

bool SaveFile::open_new(const struct stat *) noexcept {
    buffer_ = static_cast<uint8_t *>(std::malloc(buffer_bytes));
    if (buffer_ == nullptr) {
        fail(ENOMEM);
        return false;
    }
    remove_stale_temporaries(folder_);
    return open_named(_S_IREAD | _S_IWRITE);
}

void SaveFile::fail(int err) noexcept {
    if (error_ == 0) error_ = err != 0 ? err : EIO;
}

bool SaveFile::flush() noexcept {
    const uint8_t *p = buffer_;
    size_t n = buffered_;
    while (n > 0 && error_ == 0) {
        const unsigned piece = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
        const int k = _write(fd_, p, piece);
        if (k <= 0) {
            fail(k < 0 ? errno : ENOSPC);
            break;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
    buffered_ = 0;
    return error_ == 0;
}

void SaveFile::write(const void *data, size_t n) noexcept {
    if (fd_ < 0 || error_ != 0 || n == 0) return;
    const auto *p = static_cast<const uint8_t *>(data);
    while (n > 0 && error_ == 0) {
        if (buffered_ == buffer_bytes && !flush()) return;
        const size_t piece = n < buffer_bytes - buffered_ ? n : buffer_bytes - buffered_;
        std::memcpy(buffer_ + buffered_, p, piece);
        buffered_ += piece;
        p += piece;
        n -= piece;
    }
}

// Moves the closed new file over the target (or, keeping, to a name that
// must not exist).
bool SaveFile::give_name() noexcept {
    char from[max_path], to[max_path];
    if (!join(folder_, temp_, from) || !join(folder_, target_, to)) {
        fail(errno);
        return false;
    }
    windows::WideName wide_from(from), wide_to(to);
    if (wide_from.name == nullptr || wide_to.name == nullptr) {
        fail(errno != 0 ? errno : ENOMEM);
        return false;
    }
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (existing_ == Existing::replace) flags |= MOVEFILE_REPLACE_EXISTING;
    if (MoveFileExW(wide_from.name, wide_to.name, flags)) {
        temp_[0] = '\0';
        return true;
    }
    fail(windows::errno_of(GetLastError()));
    return false;
}

void SaveFile::remove_new_file() noexcept {
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
    if (temp_[0] != '\0') {
        char path[max_path];
        if (join(folder_, temp_, path)) {
            windows::WideName wide(path);
            if (wide.name != nullptr) DeleteFileW(wide.name);
        }
    }
    temp_[0] = '\0';
    std::free(buffer_);
    buffer_ = nullptr;
}

bool SaveFile::commit() noexcept {
    if (done_) return committed_;
    done_ = true;
    if (fd_ < 0) return false;
    if (flush() && durability_ == Durability::synced && _commit(fd_) != 0) fail(errno);
    // Closed before the move: an open file without shared deletion cannot
    // be renamed.
    if (_close(fd_) != 0 && error_ == 0) fail(errno);
    fd_ = -1;
    committed_ = error_ == 0 && give_name();
    remove_new_file();
    return committed_;
}

void SaveFile::discard() noexcept {
    if (done_) return;
    done_ = true;
    remove_new_file();
}

}  // namespace kel

#endif  // _WIN32
