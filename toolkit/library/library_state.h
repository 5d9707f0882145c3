// The process-wide library-file state and LoadInput, the one open sequence
// of every loader.
//
// A loader opens its input like this:
//
//     kel::LoadInput input(name);
//     if (!input) return nullptr;          // file or library file missing
//     ... decode from input.reader() ...
//                                          // the file closed on scope exit
//
// Each LoadInput holds the file it reads. With no library file set, an
// open only reads the library-file state (to see that none is set), so that
// loads of plain files may run in several threads at once, each with its
// own LoadInput. With a library file set, the look-up and the password
// check happen in the constructor and write the state (one thread only); a
// name missing from the library file or a wrong password are fatal there
// (kel::fatal): the toolkit's message and the end of the process, or the
// program's hook and then a failed open. Every failed open has recorded its
// failure (core/error.h).
//
// The hook may jump away (longjmp), past every destructor between it and
// the program: where the toolkit calls fatal, no file is open and no object
// that owns memory is alive in the frames of the call, so that nothing is
// left behind. The opens close the library file before they call fatal; a
// call that ends in fatal after its load (lib2buf, kloadfont) does the load
// in a function of its own and calls fatal once that has returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/reader.h"

namespace kel {

enum class OpenResult {
    ok,                    // the input is open at the first byte to read
    cannot_open_file,      // no library file set; the plain file is missing
    cannot_open_library,   // the library file set by setlib is missing
    failed,                // a fatal failure whose hook returned (missing entry, wrong password)
};

// How a wrong password ends the process: with the message, or silently.
enum class PasswordFailure { message, silent };

// The end of a library file that cannot be opened: prints "Cannot find
// library file: NAME" (or calls the program's hook, and returns when it
// does). The failure has been recorded by the open.
void fatal_cannot_find_library();

// One load's input: name opened as the plain file, or as the entry of that
// name in the current library file (on disk or the copy that setlib_mem
// made). Only regular files open: a folder, a FIFO or a device, as the
// plain file or as the library file, is a file that cannot be opened (and
// opening one never waits). A missing entry and a wrong password are fatal.
class LoadInput {
public:
    explicit LoadInput(const char *name, PasswordFailure on_wrong_password = PasswordFailure::message);
    ~LoadInput();
    LoadInput(const LoadInput &) = delete;
    LoadInput &operator=(const LoadInput &) = delete;

    explicit operator bool() const { return opened_.result == OpenResult::ok; }
    OpenResult result() const { return opened_.result; }
    // From the first byte of the file or the entry on (a load may read past
    // the entry's end); empty when the seek to the entry failed (a failed
    // seek is a failed read: the load then finds nothing to read).
    Reader &reader() { return reader_; }
    // True for an entry of the library file, whose data is entry_size()
    // bytes.
    bool from_library() const { return opened_.from_library; }
    uint32_t entry_size() const { return opened_.entry_size; }

private:
    struct Opened {
        OpenResult result = OpenResult::failed;
        std::FILE *file = nullptr;         // closed by the destructor
        bool readable = false;             // file is at the first byte to read
        const uint8_t *memory = nullptr;   // the entry in the copy of setlib_mem
        size_t memory_size = 0;
        bool from_library = false;
        uint32_t entry_size = 0;
    };
    static Opened open(const char *name, PasswordFailure on_wrong_password);

    Opened opened_;
    Reader reader_;
};

}  // namespace kel
