// The save path of every saver (and of the tools that write files).
//
// A save never damages the file it replaces, and a killed one leaves
// nothing that the next save into the folder does not remove. The bytes go
// into a new file in the target's folder that has no name yet (an
// O_TMPFILE file), which a kill simply takes away. Only when every write
// succeeded does it get a name: straight the target's where there is no
// target (in the folder form with Existing::keep, where there must be
// none), otherwise a temporary name that is at once renamed over the
// target (the old file is held meanwhile and its data written out before,
// so that the name lives for microseconds). A failed save removes the new
// file; the target stays as it was, or absent, and the saver reports the
// failure with the result it gives for a file that cannot be created.
//
// Temporary names have one pattern: ".TARGET.kelos2-XXXXXXXX" (the
// target's name cut to 200 bytes, 8 lower-case hexadecimal digits). Where
// the file system has no unnamed files, the new file has such a name from
// the start: it is created as ".TARGET.kelos2-XXXXXXXX.new", locked and
// renamed to the name without ".new". Every save holds an advisory lock
// (flock) on its new file from before it has the temporary name to the end,
// and first removes from its folder the files of the pattern whose lock
// nobody holds: at once, and those ending in ".new" once unchanged for
// stale_temporary_seconds (they may be a save between creating and
// locking its file).
//
// A file-size limit (RLIMIT_FSIZE) makes the save fail cleanly, whatever the
// disposition of SIGXFSZ: the signal is blocked during each write, and the
// one a write raised is taken back before the caller's mask returns.
//
//     kel::SaveFile out(name);
//     if (!out) return 1;                  // cannot be created
//     out.write(bytes, n);  ...
//     return out.commit() ? 0 : 1;         // written whole, or not at all
//
// A SaveFile that goes out of scope without commit() or discard() commits
// (its result is then lost) unless an exception is unwinding, which
// discards.
//
// The target:
// - absent: the new file gets the permissions a newly created file gets
//   (0666 less the umask, and the folder's default ACL);
// - a regular file: it is replaced; the new file keeps its permission bits
//   (not set-id bits) and its owner and group where the process may set
//   them. A target the process may not write is a file that cannot be
//   created, as it always was. Other hard links to the old file keep the
//   old contents;
// - a symbolic link (saver form): the link is followed, as opening the name
//   for writing always did: the file it points to is replaced, beside that
//   file, and the link stays a link. A dangling link creates the file it
//   names; a loop of links cannot be created;
// - anything else (a folder, a FIFO, a device): cannot be created.
//
// Savers never write into a library file: they always write the plain file
// of the given name.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kel {

// Age from which an unlocked provisional temporary (".new") is removed.
constexpr int64_t stale_temporary_seconds = 10 * 60;

class SaveFile {
public:
    // What to do with a name that is already there (folder form).
    enum class Existing { replace, keep };

    // The savers' form: the plain file name, symbolic links followed.
    explicit SaveFile(const char *name);
    // The unpacking form (ksavefile_flags): name (one path component) in
    // the open folder dir_fd, which must stay open while this lives, never
    // following a link. With Existing::keep, it cannot be created (EEXIST)
    // where the name exists, and commit() fails with EEXIST where the name
    // appeared meanwhile; with Existing::replace, a link or regular file of
    // that name is replaced itself, never written through, and a folder
    // (EISDIR) or anything else (EINVAL) cannot be created.
    SaveFile(int dir_fd, const char *name, Existing existing);

    ~SaveFile();
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;

    // False when the file cannot be created (error() tells why).
    explicit operator bool() const { return fd_ >= 0; }
    // Appends n bytes. A failure is remembered and makes commit() fail.
    void write(const void *data, size_t n);
    // True when every write so far succeeded.
    bool good() const { return fd_ >= 0 && error_ == 0; }
    // Writes out what is buffered, closes the new file and gives it the
    // target's name; true when all of it succeeded. Otherwise the new file
    // is removed and the target is untouched. Later calls return the first
    // answer.
    bool commit();
    // Removes the new file; the target is untouched.
    void discard();
    // The errno of the first failure, 0 when there was none.
    int error() const { return error_; }

    // Whether new files may be made without a name (the default); false
    // makes every save take the named path, as on a file system without
    // unnamed files. For tests of that path.
    static void allow_unnamed_files(bool allow);

private:
    bool open_new(const struct stat *existing);
    bool open_named(int mode);
    bool flush();
    bool give_name();
    void remove_new_file();
    void fail(int err);

    int dir_fd_ = -1;           // the folder of the target
    bool own_dir_fd_ = false;   // opened here, closed at the end
    std::string target_;        // the target's name inside that folder
    std::string temp_;          // the new file's name inside that folder, if any
    Existing existing_ = Existing::replace;
    bool target_existed_ = false;
    int fd_ = -1;               // the new file, locked
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
    int error_ = 0;
    bool done_ = false;
    bool committed_ = false;
};

}  // namespace kel
