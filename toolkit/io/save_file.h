// The save path of every saver (and of the tools that write files).
//
// A save never damages the file it replaces. The bytes go into a new file
// beside the target (same folder, a hidden name of its own), which is
// renamed over the target only when every write and the close succeeded;
// otherwise the new file is removed and the target stays as it was, or
// absent. The saver then reports the failure with the result it gives for
// a file that cannot be created.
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
#include <cstdio>
#include <string>

namespace kel {

class SaveFile {
public:
    // What to do with a name that is already there (folder form).
    enum class Existing { replace, keep };

    // The savers' form: the plain file name, symbolic links followed.
    explicit SaveFile(const char *name);
    // The tools' form: name (one path component) in the open folder
    // dir_fd, never following a link. With Existing::keep, commit() fails
    // with EEXIST where the name exists; with Existing::replace, a link or
    // file of that name is replaced itself, never written through.
    SaveFile(int dir_fd, const char *name, Existing existing);

    ~SaveFile();
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;

    // False when the file cannot be created (error() tells why).
    explicit operator bool() const { return file_ != nullptr; }
    // Appends n bytes. A failure is remembered and makes commit() fail.
    void write(const void *data, size_t n);
    // True when every write so far succeeded.
    bool good() const { return file_ != nullptr && error_ == 0; }
    // Closes the new file and renames it over the target; true when all of
    // it succeeded. Otherwise the new file is removed and the target is
    // untouched. Later calls return the first answer.
    bool commit();
    // Removes the new file; the target is untouched.
    void discard();
    // The errno of the first failure, 0 when there was none.
    int error() const { return error_; }

private:
    bool open_new(const struct stat *existing);
    void fail(int err);

    int dir_fd_ = -1;           // the folder of the target
    bool own_dir_fd_ = false;   // opened here, closed at the end
    std::string target_;        // the target's name inside that folder
    std::string temp_;          // the new file's name inside that folder
    Existing existing_ = Existing::replace;
    std::FILE *file_ = nullptr;
    int error_ = 0;
    bool done_ = false;
    bool committed_ = false;
};

}  // namespace kel
