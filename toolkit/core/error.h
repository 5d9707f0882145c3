// The last failure, and the hook that ends the process.
//
// Every public call that can fail records a code (kel_error_code) and a
// message here; a call that succeeds leaves both as they were. A message
// reads "NAME: reason", where NAME is the file the call was working on:
// given to set_error, or that of the ErrorSubject in force.
//
// Where a call used to end the process, it now records the failure and
// calls fatal(): the default prints the call's old text to standard output
// and exits with code 1, as the toolkit always did; a program's hook is
// told the code and the message, and when it returns, the call returns its
// failure result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kelos2.h"

namespace kel {

#if defined(__GNUC__) || defined(__clang__)
#define KEL_INTERNAL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KEL_INTERNAL_PRINTF(fmt, args)
#endif

// Records code and the message "name: " followed by the formatted reason;
// a null name takes the subject in force, and with none the message is the
// reason alone.
void set_error(int32_t code, const char *name, const char *format, ...) KEL_INTERNAL_PRINTF(3, 4);

// The name under which the failures of an input in memory are recorded
// (the loaders' memory forms, setlib_mem, klistlib_mem).
constexpr const char *memory_input_name = "memory";

// False, with the failure recorded, for null data of a size above 0.
bool memory_input_ok(const void *data, size_t size);

// A failure has been recorded (set_error). With no hook set: prints text
// (null: nothing) to standard output, flushes it and ends the process with
// exit code 1. With a program's hook: calls it with the recorded code and
// message and returns when it does.
void fatal(const char *text);

// The record as it stands, to be put back when a failed attempt turns out
// not to be the call's failure (a format tried after another).
struct ErrorRecord {
    int32_t code;
    std::string text;
};
ErrorRecord current_error();
void restore_error(const ErrorRecord &record);

// The file name under which the failures of one call are recorded, for the
// steps that do not know it (a decoder, the block allocator). Subjects nest;
// the innermost is in force. A null name keeps the subject in force and
// only watches for failures.
class ErrorSubject {
public:
    explicit ErrorSubject(const char *name);
    ~ErrorSubject();
    ErrorSubject(const ErrorSubject &) = delete;
    ErrorSubject &operator=(const ErrorSubject &) = delete;

    // True when a failure has been recorded since this subject began.
    bool failed() const;

private:
    const char *previous_;
    uint64_t count_at_start_;
};

}  // namespace kel
