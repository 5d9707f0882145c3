// The save path: a new file beside the target, renamed over it at the end.
#include "io/save_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>

namespace kel {

namespace {

constexpr int max_link_hops = 40;  // as the kernel allows in one path
constexpr int max_name_tries = 100;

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

// A name nobody else uses, most likely; O_EXCL makes sure.
std::string temp_name(const std::string &target) {
    static uint64_t counter = 0;
    uint64_t x = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (++counter * 0xBF58476D1CE4E5B9ull);
    x ^= x >> 31;
    static const char hex[] = "0123456789abcdef";
    // GCC 12 sees a memcpy of more bytes than exist in the inlined string
    // concatenation, with overlap, under -O2 and above (-Wrestrict); the
    // strings are distinct and at most 205 bytes long.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    std::string name = "." + target.substr(0, 200) + ".tmp";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    for (int i = 0; i < 8; ++i, x >>= 4) name += hex[x & 15];
    return name;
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
    bool exists = ::fstatat(dir_fd_, target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return;
    }
    // A file the process may not write could not be replaced by opening it.
    if (exists && ::faccessat(dir_fd_, target_.c_str(), W_OK, AT_EACCESS) != 0) {
        fail(errno);
        return;
    }
    open_new(exists ? &st : nullptr);
}

SaveFile::SaveFile(int dir_fd, const char *name, Existing existing) : dir_fd_(dir_fd), existing_(existing) {
    if (name == nullptr || *name == '\0') {
        fail(ENOENT);
        return;
    }
    target_ = name;
    struct stat st {};
    bool exists = ::fstatat(dir_fd_, target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && existing_ == Existing::keep) {
        fail(EEXIST);
        return;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        fail(EISDIR);
        return;
    }
    open_new(exists && S_ISREG(st.st_mode) ? &st : nullptr);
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

bool SaveFile::open_new(const struct stat *existing) {
    int fd = -1;
    for (int i = 0; i < max_name_tries && fd < 0; ++i) {
        temp_ = temp_name(target_);
        // A new file: the umask and the folder's default ACL apply.
        fd = ::openat(dir_fd_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      existing != nullptr ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        temp_.clear();
        fail(errno);
        return false;
    }
    if (existing != nullptr) {
        // The replacement keeps the old file's owner and permission bits
        // where the process may set them; set-id bits are not carried over
        // to new contents.
        int ignored = 0;
        if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid())
            ignored = ::fchown(fd, existing->st_uid, existing->st_gid);
        ignored = ::fchmod(fd, existing->st_mode & 0777);
        (void)ignored;
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        int err = errno;
        ::close(fd);
        ::unlinkat(dir_fd_, temp_.c_str(), 0);
        temp_.clear();
        fail(err);
        return false;
    }
    return true;
}

void SaveFile::fail(int err) {
    if (error_ == 0) error_ = err != 0 ? err : EIO;
}

void SaveFile::write(const void *data, size_t n) {
    if (file_ == nullptr || error_ != 0 || n == 0) return;
    errno = 0;
    if (std::fwrite(data, 1, n, file_) != n) fail(errno);
}

bool SaveFile::commit() {
    if (done_) return committed_;
    done_ = true;
    if (file_ == nullptr) return false;
    errno = 0;
    if (std::fclose(file_) != 0) fail(errno);
    file_ = nullptr;
    if (error_ == 0) {
        int rc;
        if (existing_ == Existing::replace) {
            rc = ::renameat(dir_fd_, temp_.c_str(), dir_fd_, target_.c_str());
        } else {
            rc = rename_noreplace(dir_fd_, temp_.c_str(), target_.c_str());
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without the no-replace rename: a new link
                // fails just the same where the name exists.
                rc = ::linkat(dir_fd_, temp_.c_str(), dir_fd_, target_.c_str(), 0);
                if (rc == 0) ::unlinkat(dir_fd_, temp_.c_str(), 0);
            }
        }
        if (rc == 0) {
            committed_ = true;
            return true;
        }
        fail(errno);
    }
    ::unlinkat(dir_fd_, temp_.c_str(), 0);
    return false;
}

void SaveFile::discard() {
    if (done_) return;
    done_ = true;
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    ::unlinkat(dir_fd_, temp_.c_str(), 0);
}

}  // namespace kel
