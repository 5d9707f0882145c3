// The last failure, per thread, and the hook that ends the process.
//
// Every public call that can fail records a code (kel_error_code) and a
// message here; a call that succeeds leaves both as they were. A message
// reads "NAME: reason", where NAME is the file the call was working on:
// given to set_error, or that of the ErrorSubject in force.
//
// Recording never allocates beyond a thread's first failure and never
// fails: the message goes into the fixed buffer of the thread's record, cut
// at its end when it is longer. Each thread has a record of its own (made
// at its first failure, freed when it ends) and its own subject; a thread
// whose record cannot be made (no memory, no thread key) records into one
// record that all such threads share.
//
// Where a call used to end the process, it now records the failure and
// calls fatal(): the default prints the call's old text to standard output
// and exits with code 1, as the toolkit always did; a program's hook is
// told the code and the message, and when it returns, the call returns its
// failure result. The hook may also jump away (longjmp): no subject is in
// force while it runs, so nothing of the jumped-over call stays behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kelos2.h"

namespace kel {

#if defined(__MINGW32__)
/* MinGW's C99 printf (__USE_MINGW_ANSI_STDIO), not the system's own. */
#define KEL_INTERNAL_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__) || defined(__clang__)
#define KEL_INTERNAL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KEL_INTERNAL_PRINTF(fmt, args)
#endif

// Records code and the message "name: " followed by the formatted reason;
// a null name takes the subject in force, and with none the message is the
// reason alone.
void set_error(int32_t code, const char *name, const char *format, ...) noexcept KEL_INTERNAL_PRINTF(3, 4);

// The name under which the failures of an input in memory are recorded
// (the loaders' memory forms, setlib_mem, klistlib_mem).
constexpr const char *memory_input_name = "memory";

// False, with the failure recorded, for null data of a size above 0.
bool memory_input_ok(const void *data, size_t size) noexcept;

// A failure has been recorded (set_error). With no hook set: prints text
// (null: nothing) to standard output, flushes it and ends the process with
// exit code 1. With a program's hook: calls it with the recorded code and
// message (a copy, valid while it runs), with no subject in force for the
// time it runs, and returns when it does.
void fatal(const char *text) noexcept;

// The bytes of a message's buffer, its terminating zero included: a longer
// message is cut to error_text_bytes - 1 bytes, never inside a UTF-8
// sequence.
constexpr size_t error_text_bytes = 1024;

// A thread's record: its last failure, and how many failures it has
// recorded (what ErrorSubject::failed watches). A copy of it (current_error)
// can be put back when a failed attempt turns out not to be the call's
// failure (a format tried after another); restoring puts back the count too,
// so a subject that began before the copy and ends after the restore sees
// the failures that remain. A subject that begins after the copy must end
// before the restore.
struct ErrorRecord {
    int32_t code;
    uint64_t count;
    char text[error_text_bytes];
};
ErrorRecord current_error() noexcept;
void restore_error(const ErrorRecord &record) noexcept;

// The file name under which the failures of one call are recorded, for the
// steps that do not know it (a decoder, the block allocator). Subjects nest;
// the innermost of the thread is in force. A null name keeps the subject in
// force and only watches for failures. The name is not copied: it must stay
// valid while the subject lives.
class ErrorSubject {
public:
    explicit ErrorSubject(const char *name) noexcept;
    ~ErrorSubject();
    ErrorSubject(const ErrorSubject &) = delete;
    ErrorSubject &operator=(const ErrorSubject &) = delete;

    // True when a failure has been recorded since this subject began.
    bool failed() const noexcept;

private:
    const char *previous_;
    uint64_t count_at_start_;
};

}  // namespace kel
