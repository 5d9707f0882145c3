// The save path of every saver (and of the tools that write files).
//
// A save never damages the file it replaces, and a killed one leaves
// nothing that the next save into the folder does not remove. The bytes go
// into a new file in the target's folder that has no name yet (an
// O_TMPFILE file), which a kill simply takes away. Only when every write
// succeeded does it get a name: straight the target's where there is no
// target (in the unpacking form with Existing::keep, where there must be
// none), otherwise a temporary name that is at once renamed over the
// target (the old file is held meanwhile and its data written out before,
// so that the name lives for microseconds). A failed save removes the new
// file; the target stays as it was, or absent, and the saver reports the
// failure with the result it gives for a file that cannot be created.
//
// Durable by default: the new file is flushed to the disk (fsync; on macOS
// F_FULLFSYNC) before it gets its name, and the folder after the rename, so
// that a power loss leaves the old file or the new one, whole, never an
// empty or partial file under the name. Durability::unsynced skips both
// flushes (ksavefile_flags with KEL_SAVE_NO_SYNC) for callers that prefer
// speed; the savers always flush. A file that cannot be flushed (EIO) fails
// the save before it has the name; a folder that cannot be flushed (or
// read, as the flush needs) does not fail it: the file already has the
// name.
//
// Because the new file is made in the target's folder, a folder the
// process may not write cannot take a save, also of a file it may write:
// folder_not_writable() tells that case apart for the message.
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
// The system's facilities: the form above takes calls that Linux has and
// other systems lack: O_TMPFILE (with linkat's AT_EMPTY_PATH or
// /proc/self/fd to name the file), O_PATH, renameat2's RENAME_NOREPLACE
// and sync_file_range. Each has a portable form in POSIX calls alone (a
// named temporary and rename; a folder opened for reading; link and
// unlink for a rename that may not replace; no early write-out), taken
// where the build lacks the facility (other Unix systems, or the build
// option KELOS2_SAVE_PORTABLE), where the kernel or the file system
// refuses the call at run time, and everywhere under SaveForm::portable.
// Every promise here holds in either form, with the exceptions named: in
// the portable form a folder the process may search but not read can be
// saved into only where the system has O_SEARCH, and without hard links
// (FAT) Existing::keep holds against this process only.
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
// discards. No call here throws or allocates beyond the write buffer
// (malloc'd at creation: without it the file cannot be created, ENOMEM).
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
//
// Windows (io/save_file_windows.cpp): the new file has a temporary name of
// the pattern from the start, held open without shared deletion, and is
// moved over the target with MoveFileExW (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH); names are UTF-8. No links are followed, a
// read-only target cannot be created (EACCES), nor can a folder (EISDIR) or
// a device such as NUL (EINVAL); permissions and owners are not carried
// over, and a killed save's temporary goes with the first save into the
// folder once unchanged for stale_temporary_seconds.
#pragma once

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace kel {

// Age from which an unlocked provisional temporary (".new") is removed.
constexpr int64_t stale_temporary_seconds = 10 * 60;

// The last component of path: what follows its last separator ('/', and on
// Windows also '\\' and a drive's "C:"), or path itself.
const char *last_component(const char *path) noexcept;

// Which of the system's facilities the save path may take (SaveFile::use_form).
enum class SaveForm {
    native,    // every one the build and the kernel have (the default)
    named,     // no unnamed files, as on a file system without them
    portable,  // POSIX calls alone, as on other Unix systems
};

class SaveFile {
public:
#ifdef PATH_MAX
    static constexpr size_t max_path = PATH_MAX;
#else
    static constexpr size_t max_path = 4096;
#endif
#ifdef NAME_MAX
    static constexpr size_t max_name = NAME_MAX;
#else
    static constexpr size_t max_name = 255;
#endif

    // What to do with a name that is already there (unpacking form).
    enum class Existing { replace, keep };
    // Whether the new file and its folder are flushed to the disk.
    enum class Durability { synced, unsynced };

    // The savers' form: the plain file name, symbolic links followed.
    explicit SaveFile(const char *name, Durability durability = Durability::synced) noexcept;
    // The unpacking form (ksavefile_flags): the last component of name, in
    // the folder the rest names, never following a link there. With
    // Existing::keep, it cannot be created (EEXIST) where the name exists,
    // and commit() fails with EEXIST where the name appeared meanwhile;
    // with Existing::replace, a link or regular file of that name is
    // replaced itself, never written through, and a folder (EISDIR) or
    // anything else (EINVAL) cannot be created.
    SaveFile(const char *name, Existing existing, Durability durability = Durability::synced) noexcept;

    ~SaveFile();
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;

    // False when the file cannot be created (error() tells why).
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Appends n bytes. A failure is remembered and makes commit() fail.
    void write(const void *data, size_t n) noexcept;
    // True when every write so far succeeded.
    bool good() const noexcept { return fd_ >= 0 && error_ == 0; }
    // Writes out what is buffered, flushes the new file (unless unsynced),
    // closes it and gives it the target's name, then flushes the folder;
    // true when all of it but the folder's flush succeeded. Otherwise the
    // new file is removed and the target is untouched. Later calls return
    // the first answer.
    bool commit() noexcept;
    // Removes the new file; the target is untouched.
    void discard() noexcept;
    // The errno of the first failure, 0 when there was none.
    int error() const noexcept { return error_; }
    // True when the new file could not be made because its folder does not
    // let the process create files there (error() is then EACCES).
    bool folder_not_writable() const noexcept { return folder_refused_; }
    // The folder the new file goes into, as named (links followed in the
    // savers' form); "." for the current folder.
    const char *folder() const noexcept { return folder_; }
    // True when the name was a file to be replaced.
    bool replaces() const noexcept { return target_existed_; }

    // The facilities every later save may take, for all threads (for tests
    // of each form; the default is SaveForm::native).
    static void use_form(SaveForm form) noexcept;
    static SaveForm form() noexcept;
    // Whether saves may make new files without a name: the build has
    // them and the form in force allows them (the file system may still
    // refuse them).
    static bool unnamed_files_possible() noexcept;

private:
    bool open_folder(const char *path) noexcept;
    bool open_new(const struct stat *existing) noexcept;
    bool open_named(int mode) noexcept;
    bool flush() noexcept;
    bool give_name() noexcept;
    void remove_new_file() noexcept;
    void fail(int err) noexcept;

    int dir_fd_ = -1;               // the folder of the target
    char folder_[max_path] = ".";   // its name
    char target_[max_name + 1] = "";  // the target's name inside that folder
    char temp_[max_name + 1] = "";    // the new file's name inside that folder, if any
    Existing existing_ = Existing::replace;
    Durability durability_ = Durability::synced;
    bool target_existed_ = false;
    bool folder_refused_ = false;
    int fd_ = -1;                   // the new file, locked
    uint8_t *buffer_ = nullptr;     // malloc'd
    size_t buffered_ = 0;
    int error_ = 0;
    bool done_ = false;
    bool committed_ = false;
};

}  // namespace kel
