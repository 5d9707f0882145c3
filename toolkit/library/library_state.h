// The process-wide library-file state and open_load_file, the one open
// sequence of every loader.
//
// A loader opens its input like this:
//
//     kel::LoadInput input(name);
//     if (!input) return nullptr;          // file or library file missing
//     ... decode from input.reader() ...
//                                          // load_file closed on scope exit
//
// With a library file set, the look-up and the password check happen in
// the constructor; a name missing from the library file or a wrong password
// are fatal there (kel::fatal): the toolkit's message and the end of the
// process, or the program's hook and then a failed open. Every failed open
// has recorded its failure (core/error.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "io/reader.h"

namespace kel {

enum class OpenResult {
    ok,                    // load_file is open at the first byte to read
    cannot_open_file,      // no library file set; the plain file is missing
    cannot_open_library,   // the library file set by setlib is missing
    failed,                // a fatal failure whose hook returned (missing entry, wrong password)
};

// How a wrong password ends the process: with the message, or silently.
enum class PasswordFailure { message, silent };

// Opens name into load_file: the plain file, or the entry of that name in
// the current library file. Returns the outcome, with the failure recorded
// when it is not ok; a missing entry and a wrong password are fatal. Only
// regular files open: a folder, a FIFO or a device, as the plain file or as
// the library file, is a file that cannot be opened (and opening one never
// waits).
OpenResult open_load_file(const char *name, PasswordFailure on_wrong_password = PasswordFailure::message);

// Closes load_file if it is open.
void close_load_file();

// The file the load in progress reads through, or null.
std::FILE *load_file();
// True when load_file is open and its seek to the entry succeeded (a
// failed seek is a failed read: the load then finds nothing to read).
bool load_file_readable();

// The reader of the load in progress: load_file from where the open left
// it (an empty reader when the seek to the entry failed), or, for a library
// file that setlib_mem copied, the copy from the entry on. from_memory is
// a reader of no file yet, which the copy's case turns into that.
std::FILE *load_reader_file();
void start_memory_load(Reader &from_memory);

// The data size of the entry that findfile found last: the length of the
// data for the loaders that need one (a load may read past it).
uint32_t entry_size();

// The name set by setlib, or null.
const char *library_name();

// The end of a library file that cannot be opened: prints "Cannot find
// library file: NAME" (or calls the program's hook, and returns when it
// does). The failure has been recorded by the open.
void fatal_cannot_find_library();

// open_load_file and close_load_file around one load, with a reader from
// the position where the open left load_file.
class LoadInput {
public:
    explicit LoadInput(const char *name, PasswordFailure on_wrong_password = PasswordFailure::message)
        : result_(open_load_file(name, on_wrong_password)), reader_(result_ == OpenResult::ok ? load_reader_file() : nullptr) {
        if (result_ == OpenResult::ok) start_memory_load(reader_);
    }
    ~LoadInput() { close_load_file(); }
    LoadInput(const LoadInput &) = delete;
    LoadInput &operator=(const LoadInput &) = delete;

    explicit operator bool() const { return result_ == OpenResult::ok; }
    OpenResult result() const { return result_; }
    Reader &reader() { return reader_; }

private:
    OpenResult result_;
    Reader reader_;
};

}  // namespace kel
