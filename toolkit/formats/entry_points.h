// The bodies of the loaders' and savers' public calls, written once: how a
// load opens its input and records a failure, and how a save reports one.
//
//     KEL_API block kloadpak(const char *name) { return kel::load_block(name, "PAK", kel::decode_pak); }
//
// A load records the open's failure (io/open_file, library/library_state),
// the decoder's own (an unsupported variant, memory), or, where the decoder
// gave up without saying why, "NAME: not a FORMAT file, or damaged".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/error.h"
#include "io/reader.h"
#include "io/save_file.h"
#include "library/library_state.h"

namespace kel {

// Records "not a WHAT file, or damaged" ("an" before a vowel: "not an IFF
// file") unless subject has recorded a failure already.
inline void record_not_format(const ErrorSubject &subject, const char *what) {
    const bool vowel = std::strchr("AEIOUaeiou", what[0]) != nullptr;
    if (!subject.failed()) set_error(KEL_ERR_FORMAT, nullptr, "not %s %s file, or damaged", vowel ? "an" : "a", what);
}

// Opens name (a plain file, or the entry of the library file) and decodes
// it: decode(Reader &) returns the new object or null. Returns what decode
// gives, or null with the failure recorded.
template <class Decode>
auto load_named(const char *name, const char *what, Decode decode,
                PasswordFailure on_wrong_password = PasswordFailure::message) -> decltype(decode(std::declval<Reader &>())) {
    ErrorSubject subject(name);
    LoadInput input(name, on_wrong_password);
    if (!input) return nullptr;
    auto result = decode(input.reader());
    if (result == nullptr) record_not_format(subject, what);
    return result;
}

// The same from size bytes at data, never from the library file.
template <class Decode>
auto load_memory(const void *data, size_t size, const char *what, Decode decode)
    -> decltype(decode(std::declval<Reader &>())) {
    ErrorSubject subject(memory_input_name);
    if (!memory_input_ok(data, size)) return nullptr;
    Reader in(static_cast<const uint8_t *>(data), size);
    auto result = decode(in);
    if (result == nullptr) record_not_format(subject, what);
    return result;
}

// Records why out could not be created (at its construction) or written.
void record_save_failure(const SaveFile &out, const char *name, bool created);

// Creates name through the save path and writes it with write(SaveFile &).
// Returns 0, or failure (with the failure recorded) when the file cannot
// be created or written whole, or write recorded a failure of its own.
template <class Write>
int32_t save_named(const char *name, int32_t failure, Write write,
                   SaveFile::Durability durability = SaveFile::Durability::synced) {
    ErrorSubject subject(name);
    SaveFile out(name, durability);
    if (!out) {
        record_save_failure(out, name, false);
        // Ended here, not by the destructor, which would ask whether an
        // exception is unwinding: a question of the C++ runtime's
        // thread-local data, which a library loaded with dlopen may not
        // get when memory is short.
        out.discard();
        return failure;
    }
    write(out);
    // A writer that refuses (a format this build does not write, say)
    // records why; the new file is then removed.
    if (subject.failed()) {
        out.discard();
        return failure;
    }
    if (out.commit()) return 0;
    record_save_failure(out, name, true);
    return failure;
}

}  // namespace kel
