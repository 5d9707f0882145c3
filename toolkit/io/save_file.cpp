// The save path: a new file in the target's folder (without a name where
// the system allows it), flushed, and named only when it is whole.
#include "io/save_file.h"

// Windows has a form of its own (io/save_file_windows.cpp).
#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

namespace kel {

namespace {

constexpr int max_link_hops = 40;  // as the kernel allows in one path
constexpr int max_name_tries = 100;
constexpr size_t buffer_bytes = 64 * 1024;
constexpr size_t max_target_in_name = 200;
constexpr char temp_marker[] = ".kelos2-";  // then 8 hexadecimal digits
constexpr size_t temp_marker_bytes = sizeof temp_marker - 1;
constexpr size_t temp_digits = 8;
constexpr char provisional_suffix[] = ".new";
constexpr size_t provisional_suffix_bytes = sizeof provisional_suffix - 1;
static_assert(1 + max_target_in_name + temp_marker_bytes + temp_digits + provisional_suffix_bytes <= SaveFile::max_name);

std::atomic<SaveForm> form_in_force{SaveForm::native};
std::atomic<uint64_t> name_counter{0};

// Copies text into out (size bytes); false (ENAMETOOLONG) where it does
// not fit.
bool copy_name(char *out, size_t size, const char *text, size_t n) {
    if (n >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
    return true;
}

// ---------------------------------------------------------------------------
// The system's facilities. Each call beyond POSIX has one function here,
// its portable form beside it: taken where the build lacks the facility,
// where the form in force rules it out, and where the kernel or the file
// system refuses the call. Everything above the POSIX file calls that the
// save path needs is in this section (Windows has a form of its own, with
// MoveFileExW in place of rename: io/save_file_windows.cpp).

#if !defined(KELOS2_SAVE_PORTABLE) && !defined(__EMSCRIPTEN__)
// WebAssembly's file systems have none of these.
#if defined(O_TMPFILE)
#define KEL_SAVE_HAS_UNNAMED 1
#endif
#if defined(O_PATH)
#define KEL_SAVE_HAS_O_PATH 1
#endif
#if defined(RENAME_NOREPLACE)
#define KEL_SAVE_HAS_RENAMEAT2 1
#endif
#if defined(SYNC_FILE_RANGE_WRITE)
#define KEL_SAVE_HAS_SYNC_FILE_RANGE 1
#endif
#endif

// The Linux calls other than unnamed files: O_PATH, renameat2 and
// sync_file_range.
[[maybe_unused]] bool linux_calls_allowed() {
    return form_in_force.load(std::memory_order_relaxed) != SaveForm::portable;
}

[[maybe_unused]] bool unnamed_allowed() {
    return form_in_force.load(std::memory_order_relaxed) == SaveForm::native;
}

// Opens the folder at path for the calls relative to it. Read access lets
// the folder be flushed; a folder the process may only search is opened
// for that alone.
int open_folder_at(const char *path) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
#if defined(KEL_SAVE_HAS_O_PATH)
    if (linux_calls_allowed()) return ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
#if defined(O_SEARCH)
    fd = ::open(path, O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#endif
    return fd;
}

// Gives the unnamed file fd the name to in dir: -1 with errno (EEXIST where
// the name exists).
[[maybe_unused]] int link_unnamed(int fd, int dir, const char *to) {
#if defined(AT_EMPTY_PATH)
    if (::linkat(fd, "", dir, to, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
#endif
    // Without the capability the empty path needs: through the process's
    // own descriptor link.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, dir, to, AT_SYMLINK_FOLLOW);
}

// True when link_unnamed is sure to name fd: its descriptor link under
// /proc/self/fd leads to it. Without /proc only the empty path is left,
// which needs a capability the process may lack, and a file that cannot
// be named would fail its save at the very end: such a process takes
// named files instead.
[[maybe_unused]] bool unnamed_can_be_named(int fd) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    struct stat mine {}, seen {};
    return ::fstat(fd, &mine) == 0 && ::stat(self, &seen) == 0 && mine.st_dev == seen.st_dev &&
           mine.st_ino == seen.st_ino;
}

// A new file without a name in dir, open for writing: its descriptor, or
// -1 with errno; ENOTSUP where no such file can be had here (the caller
// then makes a named one).
int open_unnamed(int dir, int mode) {
#if defined(KEL_SAVE_HAS_UNNAMED)
    if (unnamed_allowed()) {
        int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            if (unnamed_can_be_named(fd)) return fd;
            ::close(fd);
            errno = ENOTSUP;
            return -1;
        }
        // A kernel or file system without them. Other errors (no
        // permission, a read-only or full file system) would be the same
        // for a named file.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT || errno == ENOSYS)
            errno = ENOTSUP;
        return -1;
    }
#else
    (void)dir, (void)mode;
#endif
    errno = ENOTSUP;
    return -1;
}

// Renames from to to within dir unless to exists (EEXIST). Without
// renameat2, or where the file system refuses it: a new link fails just
// the same where the name exists; without hard links either (the
// browser's file system, FAT), the name is checked, then renamed to,
// which holds against this process only.
int rename_unless_exists(int dir, const char *from, const char *to) {
#if defined(KEL_SAVE_HAS_RENAMEAT2)
    if (linux_calls_allowed()) {
        if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS) return -1;
    }
#endif
    if (::linkat(dir, from, dir, to, 0) == 0) {
        ::unlinkat(dir, from, 0);
        return 0;
    }
    if (errno != EMLINK && errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    struct stat st {};
    if (::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(dir, from, dir, to);
}

// Holds the file name in dir (never following a link) so that its blocks
// are freed when the hold ends rather than at the rename over it: a
// descriptor, or -1 where it cannot be held (it is then simply not).
int hold_file(int dir, const char *name) {
#if defined(KEL_SAVE_HAS_O_PATH)
    if (linux_calls_allowed()) {
        int fd = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != EINVAL) return fd;
    }
#endif
    return ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Starts writing the data of fd out, without waiting (a save that is not
// flushed): a file system that writes it out at the rename over the target
// (ext4) would otherwise do so with the temporary name in the folder.
void start_write_out([[maybe_unused]] int fd) {
#if defined(KEL_SAVE_HAS_SYNC_FILE_RANGE)
    if (linux_calls_allowed()) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// Flushes the file fd to the disk: 0, or the errno of the failure. A file
// system with nothing to flush (or no way to) is not a failure. fsync
// rather than fdatasync: the new file's size and blocks are metadata that
// fdatasync writes too, and fsync also makes the kept permissions and
// owner durable.
int flush_to_disk(int fd) {
#if defined(F_FULLFSYNC)
    // macOS: fsync leaves the data in the drive's cache.
    if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS) return 0;
        return errno;
    }
    return 0;
}

// Flushes the folder dir, so that the new name survives a power loss. A
// folder that cannot be read (opened for searching only) cannot be
// flushed; nothing fails here.
void flush_folder(int dir) {
    if (::fsync(dir) == 0 || errno != EBADF) return;
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Takes back a SIGXFSZ that is pending for this thread (set), without
// waiting.
[[maybe_unused]] void take_pending(const sigset_t &set) {
#if defined(__APPLE__)
    // No sigtimedwait there; the signal is pending, so sigwait returns at once.
    int sig = 0;
    (void)::sigwait(&set, &sig);
#else
    const timespec now{};
    while (::sigtimedwait(&set, nullptr, &now) < 0 && errno == EINTR) {
    }
#endif
}

// ---------------------------------------------------------------------------

// Blocks SIGXFSZ for the writes of its lifetime, so that a write past the
// file-size limit fails with EFBIG instead of ending the process, and takes
// back the signal such a write raised before the caller's mask returns. A
// signal that was already pending is left pending.
class FileSizeSignalHeld {
public:
#if defined(SIGXFSZ) && !defined(__EMSCRIPTEN__)
    FileSizeSignalHeld() {
        sigemptyset(&xfsz_);
        sigaddset(&xfsz_, SIGXFSZ);
        ::pthread_sigmask(SIG_BLOCK, &xfsz_, &old_);
        was_pending_ = pending();
    }
    ~FileSizeSignalHeld() {
        if (!was_pending_ && pending()) take_pending(xfsz_);
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    bool pending() const {
        sigset_t p;
        return ::sigpending(&p) == 0 && sigismember(&p, SIGXFSZ) == 1;
    }
    sigset_t xfsz_{}, old_{};
    bool was_pending_ = false;
#endif
};

// Writes all n bytes, or returns the errno of the failure.
int write_all(int fd, const uint8_t *p, size_t n) {
    [[maybe_unused]] FileSizeSignalHeld held;
    while (n > 0) {
        ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return errno != 0 ? errno : EIO;
        }
        if (k == 0) return EIO;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return 0;
}

// A temporary name of the one pattern for target, followed by suffix, into
// out (SaveFile::max_name + 1 bytes): most likely unused; O_EXCL (or the
// link's EEXIST) makes sure.
void temp_name(const char *target, const char *suffix, char *out) {
    const uint64_t count = name_counter.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t x = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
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
    const size_t tail = std::strlen(suffix);
    std::memcpy(out + n, suffix, tail);
    out[n + tail] = '\0';
}

// What a name of the folder is: not a temporary, a temporary, or one that
// a named save has just created and not yet locked.
enum class TempKind { none, locked_from_the_start, provisional };

TempKind temp_kind(const char *name) {
    size_t n = std::strlen(name);
    bool provisional = n > provisional_suffix_bytes &&
                       std::strcmp(name + n - provisional_suffix_bytes, provisional_suffix) == 0;
    if (provisional) n -= provisional_suffix_bytes;
    if (name[0] != '.' || n < 2 + temp_marker_bytes + temp_digits) return TempKind::none;
    const char *marker = name + n - temp_digits - temp_marker_bytes;
    if (std::memcmp(marker, temp_marker, temp_marker_bytes) != 0) return TempKind::none;
    for (const char *d = marker + temp_marker_bytes; d != name + n; ++d)
        if (!((*d >= '0' && *d <= '9') || (*d >= 'a' && *d <= 'f'))) return TempKind::none;
    return provisional ? TempKind::provisional : TempKind::locked_from_the_start;
}

// Removes from the folder dir the temporaries of killed saves: those whose
// lock nobody holds, and for a provisional name also unchanged for
// stale_temporary_seconds. The name is checked to still be the file that
// was locked before it goes.
void remove_stale_temporaries(int dir) {
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR *d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent *e = ::readdir(d)) {
        TempKind kind = temp_kind(e->d_name);
        if (kind == TempKind::none) continue;
        int f = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (f < 0) continue;
        struct stat st {}, again {};
        if (::fstat(f, &st) == 0 && S_ISREG(st.st_mode) &&
            (kind == TempKind::locked_from_the_start || now - st.st_mtime >= stale_temporary_seconds) &&
            ::flock(f, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dir, e->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
            again.st_dev == st.st_dev && again.st_ino == st.st_ino)
            ::unlinkat(dir, e->d_name, 0);
        ::close(f);
    }
    ::closedir(d);
}

// Turns path (max_path bytes) into the name that opening it for writing
// would reach: symbolic links followed to the end. False (errno set) on a
// loop of links or a name too long.
bool follow_links(char *path) {
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat st {};
        if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char link[SaveFile::max_path];
        ssize_t n = ::readlink(path, link, sizeof link);
        if (n < 0) return true;  // gone meanwhile: the name itself
        const size_t length = static_cast<size_t>(n);
        if (length >= sizeof link || length == 0) {
            errno = length == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        link[length] = '\0';
        const char *slash = std::strrchr(path, '/');
        const size_t keep = link[0] == '/' || slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
        if (keep + length >= SaveFile::max_path) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(path + keep, link, length + 1);
    }
    errno = ELOOP;
    return false;
}

// Splits path into its folder ("." where it has none) and its last
// component; false (errno set) where either is too long.
bool split_path(const char *path, char *folder, char *last) {
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) return copy_name(folder, SaveFile::max_path, ".", 1) &&
                                 copy_name(last, SaveFile::max_name + 1, path, std::strlen(path));
    const size_t folder_bytes = slash == path ? 1 : static_cast<size_t>(slash - path);
    return copy_name(folder, SaveFile::max_path, path, folder_bytes) &&
           copy_name(last, SaveFile::max_name + 1, slash + 1, std::strlen(slash + 1));
}

}  // namespace

const char *last_component(const char *path) noexcept {
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void SaveFile::use_form(SaveForm form) noexcept { form_in_force = form; }

SaveForm SaveFile::form() noexcept { return form_in_force; }

bool SaveFile::unnamed_files_possible() noexcept {
#if defined(KEL_SAVE_HAS_UNNAMED)
    return unnamed_allowed();
#else
    return false;
#endif
}

SaveFile::SaveFile(const char *name, Durability durability) noexcept : durability_(durability) {
    if (name == nullptr || *name == '\0') {
        fail(ENOENT);
        return;
    }
    char path[max_path];
    if (!copy_name(path, sizeof path, name, std::strlen(name)) || !follow_links(path) ||
        !split_path(path, folder_, target_)) {
        fail(errno);
        return;
    }
    if (target_[0] == '\0') {
        fail(EISDIR);
        return;
    }
    if (!open_folder(folder_)) return;
    struct stat st {};
    target_existed_ = ::fstatat(dir_fd_, target_, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (target_existed_ && !S_ISREG(st.st_mode)) {
        fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return;
    }
    // A file the process may not write could not be replaced by opening it.
#if defined(__EMSCRIPTEN__)
    // The browser's file system has no set-id programs, and takes no flags.
    const int access_flags = 0;
#else
    const int access_flags = AT_EACCESS;
#endif
    if (target_existed_ && ::faccessat(dir_fd_, target_, W_OK, access_flags) != 0) {
        fail(errno);
        return;
    }
    open_new(target_existed_ ? &st : nullptr);
}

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
    struct stat st {};
    target_existed_ = ::fstatat(dir_fd_, target_, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (target_existed_ && existing_ == Existing::keep) {
        fail(EEXIST);
        return;
    }
    if (target_existed_ && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return;
    }
    open_new(target_existed_ && S_ISREG(st.st_mode) ? &st : nullptr);
}

SaveFile::~SaveFile() {
    if (!done_) {
        if (std::uncaught_exceptions() > 0)
            discard();
        else
            (void)commit();
    }
    if (dir_fd_ >= 0) ::close(dir_fd_);
    std::free(buffer_);
}

bool SaveFile::open_folder(const char *path) noexcept {
    dir_fd_ = open_folder_at(path);
    if (dir_fd_ >= 0) return true;
    fail(errno);
    return false;
}

bool SaveFile::open_named(int mode) noexcept {
    // Created under the provisional name, locked, then renamed to the
    // temporary name proper: a file of that name is locked from the moment
    // it has it.
    char provisional[max_name + 1];
    for (int i = 0; i < max_name_tries && fd_ < 0; ++i) {
        temp_name(target_, provisional_suffix, provisional);
        fd_ = ::openat(dir_fd_, provisional, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        folder_refused_ = errno == EACCES;
        fail(errno);
        return false;
    }
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    // The proper name is the provisional one without ".new", or another
    // where a save took that meanwhile.
    const size_t proper = std::strlen(provisional) - provisional_suffix_bytes;
    std::memcpy(temp_, provisional, proper);
    temp_[proper] = '\0';
    int rc = -1;
    for (int i = 0; i < max_name_tries; ++i) {
        if (i > 0) temp_name(target_, "", temp_);
        rc = rename_unless_exists(dir_fd_, provisional, temp_);
        if (rc == 0 || errno != EEXIST) break;
    }
    if (rc != 0) {
        int err = errno;
        ::unlinkat(dir_fd_, provisional, 0);
        temp_[0] = '\0';  // not this save's name
        remove_new_file();
        fail(err);
        return false;
    }
    return true;
}

bool SaveFile::open_new(const struct stat *existing) noexcept {
    // The buffer first: without it nothing is created.
    buffer_ = static_cast<uint8_t *>(std::malloc(buffer_bytes));
    if (buffer_ == nullptr) {
        fail(ENOMEM);
        return false;
    }
    // A new file: the umask and the folder's default ACL apply.
    const int mode = existing != nullptr ? 0600 : 0666;
    fd_ = open_unnamed(dir_fd_, mode);
    if (fd_ < 0 && errno != ENOTSUP) {
        folder_refused_ = errno == EACCES;
        fail(errno);
        return false;
    }
    remove_stale_temporaries(dir_fd_);
    if (fd_ < 0 && !open_named(mode)) return false;
    // Held to the end, before the file has any name: the file is in use,
    // not the leftover of a killed save.
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    if (existing != nullptr) {
        // The replacement keeps the old file's owner and permission bits
        // where the process may set them; set-id bits are not carried over
        // to new contents.
        int ignored = 0;
        if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid())
            ignored = ::fchown(fd_, existing->st_uid, existing->st_gid);
        ignored = ::fchmod(fd_, existing->st_mode & 0777);
        (void)ignored;
    }
    return true;
}

void SaveFile::fail(int err) noexcept {
    if (error_ == 0) error_ = err != 0 ? err : EIO;
}

bool SaveFile::flush() noexcept {
    if (buffered_ != 0 && error_ == 0) {
        if (int err = write_all(fd_, buffer_, buffered_); err != 0) fail(err);
    }
    buffered_ = 0;
    return error_ == 0;
}

void SaveFile::write(const void *data, size_t n) noexcept {
    if (fd_ < 0 || error_ != 0 || n == 0) return;
    const auto *p = static_cast<const uint8_t *>(data);
    if (buffered_ + n <= buffer_bytes) {
        std::memcpy(buffer_ + buffered_, p, n);
        buffered_ += n;
        return;
    }
    if (!flush()) return;
    if (n >= buffer_bytes) {
        if (int err = write_all(fd_, p, n); err != 0) fail(err);
    } else {
        std::memcpy(buffer_, p, n);
        buffered_ = n;
    }
}

// Links the unnamed file, or renames the named one, to the target.
bool SaveFile::give_name() noexcept {
    if (temp_[0] == '\0') {
        if (existing_ == Existing::keep || !target_existed_) {
            if (link_unnamed(fd_, dir_fd_, target_) == 0) return true;
            // A target that appeared meanwhile is replaced, as one that was
            // there from the start.
            if (errno != EEXIST || existing_ == Existing::keep) {
                fail(errno);
                return false;
            }
        }
        for (int i = 0; i < max_name_tries && temp_[0] == '\0'; ++i) {
            char name[max_name + 1];
            temp_name(target_, "", name);
            if (link_unnamed(fd_, dir_fd_, name) == 0) {
                std::memcpy(temp_, name, sizeof name);
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (temp_[0] == '\0') {
            fail(errno);
            return false;
        }
    }
    int rc;
    if (existing_ == Existing::replace) {
        // Held across the rename, the old file is released (its blocks
        // freed, which takes long for a large one) only after the
        // temporary name is gone: a kill meanwhile leaves nothing.
        int old = hold_file(dir_fd_, target_);
        rc = ::renameat(dir_fd_, temp_, dir_fd_, target_);
        int err = errno;
        if (old >= 0) ::close(old);
        errno = err;
    } else {
        rc = rename_unless_exists(dir_fd_, temp_, target_);
    }
    if (rc == 0) {
        temp_[0] = '\0';
        return true;
    }
    fail(errno);
    return false;
}

void SaveFile::remove_new_file() noexcept {
    if (temp_[0] != '\0') ::unlinkat(dir_fd_, temp_, 0);
    temp_[0] = '\0';
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::free(buffer_);
    buffer_ = nullptr;
}

bool SaveFile::commit() noexcept {
    if (done_) return committed_;
    done_ = true;
    if (fd_ < 0) return false;
    const bool synced = durability_ == Durability::synced;
    if (flush()) {
        if (!synced) {
            start_write_out(fd_);
        } else if (int err = flush_to_disk(fd_); err != 0) {
            fail(err);
        }
#if defined(__EMSCRIPTEN__)
        // The browser's file system reopens a duplicated descriptor by the
        // name the file was opened under, which would bring the provisional
        // name back; with no other process to hold the lock against, the
        // file is closed before it is named.
        if (::close(fd_) != 0 && errno != EINTR) fail(errno);
        fd_ = -1;
#else
        // Closing reports the errors some file systems keep for it; a
        // second descriptor keeps the file (and its lock) for the naming.
        int keep = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (keep < 0) {
            fail(errno);
        } else {
            if (::close(fd_) != 0 && errno != EINTR) fail(errno);
            fd_ = keep;
        }
#endif
    }
    committed_ = error_ == 0 && give_name();
    if (committed_ && synced) flush_folder(dir_fd_);
    remove_new_file();
    return committed_;
}

void SaveFile::discard() noexcept {
    if (done_) return;
    done_ = true;
    remove_new_file();
}

}  // namespace kel

#endif  // !_WIN32
