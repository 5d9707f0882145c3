// The save path: a new file without a name in the target's folder, named
// only when it is whole.
#include "io/save_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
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

std::atomic<bool> unnamed_allowed{true};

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
        if (!was_pending_ && pending()) {
            const timespec now{};
            while (::sigtimedwait(&xfsz_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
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

// Renames within dir unless the new name exists; -1 with EINVAL or ENOSYS
// where the file system or the C library has no such rename.
int rename_noreplace(int dir, const char *from, const char *to) {
#ifdef RENAME_NOREPLACE
    return ::renameat2(dir, from, dir, to, RENAME_NOREPLACE);
#else
    (void)dir, (void)from, (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

// A temporary name of the one pattern, most likely unused; O_EXCL (or the
// link's EEXIST) makes sure.
std::string temp_name(const std::string &target) {
    static uint64_t counter = 0;
    uint64_t x = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (++counter * 0xBF58476D1CE4E5B9ull);
    x ^= x >> 31;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    static const char hex[] = "0123456789abcdef";
    // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about
    // the inlined concatenation of temporaries.
    std::string name;
    name.reserve(1 + max_target_in_name + temp_marker_bytes + temp_digits);
    name += '.';
    name.append(target, 0, max_target_in_name);
    name += temp_marker;
    for (size_t i = 0; i < temp_digits; ++i, x >>= 4) name += hex[x & 15];
    return name;
}

// What a name of the folder is: not a temporary, a temporary, or one that
// a named save has just created and not yet locked.
enum class TempKind { none, locked_from_the_start, provisional };

TempKind temp_kind(const char *name) {
    size_t n = std::strlen(name);
    const size_t suffix = sizeof provisional_suffix - 1;
    bool provisional = n > suffix && std::strcmp(name + n - suffix, provisional_suffix) == 0;
    if (provisional) n -= suffix;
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

// Gives the unnamed file fd the name to in dir (EEXIST where it exists).
int link_unnamed(int fd, int dir, const std::string &to) {
#if defined(AT_EMPTY_PATH)
    if (::linkat(fd, "", dir, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
#endif
    // Without the capability the empty path needs: through the process's
    // own descriptor link.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, dir, to.c_str(), AT_SYMLINK_FOLLOW);
}

// The name that opening path for writing would reach: symbolic links
// followed to the end. False (errno set) on a loop of links.
bool follow_links(std::string &path) {
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return true;  // gone meanwhile: the name itself
        if (static_cast<size_t>(n) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<size_t>(n));
        size_t slash = path.find_last_of('/');
        path = (link[0] == '/' || slash == std::string::npos) ? link : path.substr(0, slash + 1) + link;
    }
    errno = ELOOP;
    return false;
}

}  // namespace

void SaveFile::allow_unnamed_files(bool allow) { unnamed_allowed = allow; }

SaveFile::SaveFile(const char *name) {
    if (name == nullptr || *name == '\0') {
        fail(ENOENT);
        return;
    }
    std::string path = name;
    if (!follow_links(path)) {
        fail(errno);
        return;
    }
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    target_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (target_.empty()) {
        fail(EISDIR);
        return;
    }
    dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) {
        fail(errno);
        return;
    }
    own_dir_fd_ = true;
    struct stat st {};
    target_existed_ = ::fstatat(dir_fd_, target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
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
    if (target_existed_ && ::faccessat(dir_fd_, target_.c_str(), W_OK, access_flags) != 0) {
        fail(errno);
        return;
    }
    open_new(target_existed_ ? &st : nullptr);
}

SaveFile::SaveFile(int dir_fd, const char *name, Existing existing) : dir_fd_(dir_fd), existing_(existing) {
    if (name == nullptr || *name == '\0') {
        fail(ENOENT);
        return;
    }
    target_ = name;
    struct stat st {};
    target_existed_ = ::fstatat(dir_fd_, target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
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
    if (own_dir_fd_) ::close(dir_fd_);
}

bool SaveFile::open_named(int mode) {
    // Created under the provisional name, locked, then renamed to the
    // temporary name proper: a file of that name is locked from the moment
    // it has it.
    std::string provisional;
    for (int i = 0; i < max_name_tries && fd_ < 0; ++i) {
        temp_ = temp_name(target_);
        provisional = temp_ + provisional_suffix;
        fd_ = ::openat(dir_fd_, provisional.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        temp_.clear();
        fail(errno);
        return false;
    }
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    int rc = rename_noreplace(dir_fd_, provisional.c_str(), temp_.c_str());
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS))
        rc = ::renameat(dir_fd_, provisional.c_str(), dir_fd_, temp_.c_str());
    if (rc != 0) {
        int err = errno;
        ::unlinkat(dir_fd_, provisional.c_str(), 0);
        temp_.clear();  // not this save's name
        remove_new_file();
        fail(err);
        return false;
    }
    return true;
}

bool SaveFile::open_new(const struct stat *existing) {
    // A new file: the umask and the folder's default ACL apply.
    const int mode = existing != nullptr ? 0600 : 0666;
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)  // WebAssembly's file systems have no unnamed files
    if (unnamed_allowed) {
        fd_ = ::openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        // Other errors (no permission, a read-only or full file system)
        // would be the same for a named file.
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            fail(errno);
            return false;
        }
    }
#endif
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
    buffer_.reset(new uint8_t[buffer_bytes]);
    return true;
}

void SaveFile::fail(int err) {
    if (error_ == 0) error_ = err != 0 ? err : EIO;
}

bool SaveFile::flush() {
    if (buffered_ != 0 && error_ == 0) {
        if (int err = write_all(fd_, buffer_.get(), buffered_); err != 0) fail(err);
    }
    buffered_ = 0;
    return error_ == 0;
}

void SaveFile::write(const void *data, size_t n) {
    if (fd_ < 0 || error_ != 0 || n == 0) return;
    const auto *p = static_cast<const uint8_t *>(data);
    if (buffered_ + n <= buffer_bytes) {
        std::memcpy(buffer_.get() + buffered_, p, n);
        buffered_ += n;
        return;
    }
    if (!flush()) return;
    if (n >= buffer_bytes) {
        if (int err = write_all(fd_, p, n); err != 0) fail(err);
    } else {
        std::memcpy(buffer_.get(), p, n);
        buffered_ = n;
    }
}

// Links the unnamed file, or renames the named one, to the target.
bool SaveFile::give_name() {
    if (temp_.empty()) {
        if (existing_ == Existing::keep || !target_existed_) {
            if (link_unnamed(fd_, dir_fd_, target_) == 0) return true;
            // A target that appeared meanwhile is replaced, as one that was
            // there from the start.
            if (errno != EEXIST || existing_ == Existing::keep) {
                fail(errno);
                return false;
            }
        }
        for (int i = 0; i < max_name_tries && temp_.empty(); ++i) {
            std::string name = temp_name(target_);
            if (link_unnamed(fd_, dir_fd_, name) == 0) {
                temp_ = name;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (temp_.empty()) {
            fail(errno);
            return false;
        }
    }
    int rc;
    if (existing_ == Existing::replace) {
        // Held across the rename, the old file is released (its blocks
        // freed, which takes long for a large one) only after the
        // temporary name is gone: a kill meanwhile leaves nothing.
        int old = ::openat(dir_fd_, target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        rc = ::renameat(dir_fd_, temp_.c_str(), dir_fd_, target_.c_str());
        int err = errno;
        if (old >= 0) ::close(old);
        errno = err;
    } else {
        rc = rename_noreplace(dir_fd_, temp_.c_str(), target_.c_str());
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a new link
            // fails just the same where the name exists.
            rc = ::linkat(dir_fd_, temp_.c_str(), dir_fd_, target_.c_str(), 0);
            if (rc == 0) ::unlinkat(dir_fd_, temp_.c_str(), 0);
        }
        if (rc != 0 && (errno == EMLINK || errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // Nor hard links (the browser's file system, FAT): the name is
            // checked, then renamed to, which holds against this process
            // only.
            struct stat st {};
            if (::fstatat(dir_fd_, target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
            } else {
                rc = ::renameat(dir_fd_, temp_.c_str(), dir_fd_, target_.c_str());
            }
        }
    }
    if (rc == 0) {
        temp_.clear();
        return true;
    }
    fail(errno);
    return false;
}

void SaveFile::remove_new_file() {
    if (!temp_.empty()) ::unlinkat(dir_fd_, temp_.c_str(), 0);
    temp_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.reset();
}

bool SaveFile::commit() {
    if (done_) return committed_;
    done_ = true;
    if (fd_ < 0) return false;
    if (flush()) {
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)
        // Starts writing the data out before the file is named: a file
        // system that writes it out at the rename over the target (ext4)
        // would otherwise do so with the temporary name in the folder.
        (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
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
    remove_new_file();
    return committed_;
}

void SaveFile::discard() {
    if (done_) return;
    done_ = true;
    remove_new_file();
}

}  // namespace kel
