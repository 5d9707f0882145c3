// The library-file state, the six library calls and open_load_file.
#include "library/library_state.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include "core/buffer.h"
#include "core/error.h"
#include "core/limits.h"
#include "io/open_file.h"
#include "kelos2.h"
#include "library/library_format.h"

namespace kel {

namespace {

struct LibraryFileState {
    bool library_set = false;  // library_name is not null
    Buffer<char> library_name;  // ended by a zero byte
    Buffer<LibraryEntry> library_directory;
    char library_password[library_password_bytes + 1] = {};
    LibraryHeader header;  // stored_password and scramble_seed of the header read last
    int32_t scramble_state = 0;
    std::FILE *load_file = nullptr;
    bool entry_found = false;
    int64_t entry_offset = 0;
    uint32_t entry_size = 0;
    bool load_position_ok = false;  // the seek to the entry succeeded
    bool in_memory = false;          // set by setlib_mem: the library file is memory_copy
    Buffer<uint8_t> memory_copy;
};

LibraryFileState state;

const char *text_or_empty(const char *s) { return s != nullptr ? s : ""; }

const char *set_name() { return state.library_name.empty() ? "" : state.library_name.data(); }

// Room for a fatal message about a name: cut where a name is longer.
constexpr size_t fatal_text_bytes = 4400;

// Opens the library file into load_file; when it cannot be opened, records
// why (the call then fails or ends the process).
bool open_library_file() {
    close_load_file();
    const char *why = nullptr;
    int32_t code = KEL_ERR_OPEN;
    state.load_file = open_regular_file(set_name(), &why, &code);
    if (state.load_file == nullptr) set_error(code, set_name(), "%s", why);
    return state.load_file != nullptr;
}

// Opens the library file and reads its header: from the file, or from the
// copy that setlib_mem made.
bool open_library() {
    if (!state.in_memory) {
        if (!open_library_file()) return false;
        readheader();
        return true;
    }
    close_load_file();
    Reader in(state.memory_copy.data(), state.memory_copy.size());
    state.header = read_library_header(in);
    state.scramble_state = state.header.seed;
    return true;
}

// The end of a library file that cannot be opened: false when the
// program's fatal hook returns.
bool cannot_find_library() {
    fatal_cannot_find_library();
    return false;
}

// A seek that fails leaves nothing to read: the load then reads as at the
// end of the file.
bool seek_to_entry() {
    if (state.in_memory) return state.load_position_ok = static_cast<uint64_t>(state.entry_offset) <= state.memory_copy.size();
    state.load_position_ok = ::fseeko(state.load_file, static_cast<off_t>(state.entry_offset), SEEK_SET) == 0;
    return state.load_position_ok;
}

// findfile: true when the entry is found; otherwise the failure is fatal
// and false comes back when the program's hook returns.
bool find_or_fail(const char *name) {
    const char *given = text_or_empty(name);
    const UpperName key = upper_name(given);
    state.entry_found = false;
    const LibraryEntry *e = find_entry(state.library_directory, given);
    if (e == nullptr) {
        set_error(KEL_ERR_OPEN, set_name(), "%s is not in the library file", key.c_str());
        char text[fatal_text_bytes];
        std::snprintf(text, sizeof text, "File not found in library: %s", key.c_str());
        fatal(text);
        return false;
    }
    state.entry_found = true;
    state.entry_offset = e->offset;
    state.entry_size = e->size;
    return true;
}

// The password check of a load: true when the password in force opens the
// library file; otherwise fatal, printing text (null: nothing).
bool password_or_fail(const char *text) {
    if (checkpassword(state.library_password) != 0) return true;
    set_error(KEL_ERR_PASSWORD, set_name(), "the password does not open the library file");
    fatal(text);
    return false;
}

}  // namespace

void fatal_cannot_find_library() {
    char text[fatal_text_bytes];
    std::snprintf(text, sizeof text, "\nCannot find library file: %s\n", set_name());
    fatal(text);
}

std::FILE *load_file() { return state.load_file; }

bool load_file_readable() { return state.load_file != nullptr && state.load_position_ok; }

std::FILE *load_reader_file() { return load_file_readable() ? state.load_file : nullptr; }

void start_memory_load(Reader &from_memory) {
    if (!state.library_set || !state.in_memory || !state.load_position_ok) return;
    auto at = static_cast<size_t>(state.entry_offset);
    from_memory.read_memory(state.memory_copy.data() + at, state.memory_copy.size() - at);
}

uint32_t entry_size() { return state.entry_size; }

const char *library_name() { return state.library_set ? set_name() : nullptr; }

void close_load_file() {
    if (state.load_file != nullptr) std::fclose(state.load_file);
    state.load_file = nullptr;
}

OpenResult open_load_file(const char *name, PasswordFailure on_wrong_password) {
    if (!state.library_set) {
        close_load_file();
        const char *why = nullptr;
        int32_t code = KEL_ERR_OPEN;
        state.load_file = open_regular_file(name, &why, &code);
        state.load_position_ok = true;
        if (state.load_file != nullptr) return OpenResult::ok;
        set_error(code, text_or_empty(name), "%s", why);
        return OpenResult::cannot_open_file;
    }
    if (!open_library()) return OpenResult::cannot_open_library;
    bool opened = find_or_fail(name) && (seek_to_entry(), true) &&
                  password_or_fail(on_wrong_password == PasswordFailure::silent ? nullptr : "Incorrect password");
    if (opened) return OpenResult::ok;
    close_load_file();
    return OpenResult::failed;
}

}  // namespace kel

extern "C" {

KEL_API void setlib(const char *name) noexcept {
    using kel::state;
    state.library_set = false;
    state.library_name.release();
    state.in_memory = false;
    state.memory_copy.release();
    state.library_directory.release();
    if (name == nullptr) return;
    if (!state.library_name.assign(name, std::strlen(name) + 1)) {
        kel::set_error(KEL_ERR_MEMORY, name, "out of memory for the library file's name");
        return;
    }
    state.library_set = true;
    // When the program's hook returns, the library file stays set with an
    // empty directory: every load through it fails.
    if (!kel::open_library_file()) {
        kel::cannot_find_library();
        return;
    }
    readheader();
    if (state.header.complete) {
        kel::Reader in(state.load_file);
        // Short of memory, the directory stays empty: every load through
        // the library file fails.
        if (!kel::read_library_directory(in, state.header.seed, &state.library_directory)) {
            state.library_directory.release();
            kel::set_error(KEL_ERR_MEMORY, kel::set_name(), "out of memory for the directory");
        }
    }
    kel::close_load_file();
}

KEL_API void setpassword(const char *password) noexcept {
    std::strncpy(kel::state.library_password, kel::text_or_empty(password), kel::library_password_bytes);
    kel::state.library_password[kel::library_password_bytes] = '\0';
}

KEL_API int32_t checkpassword(const char *password) noexcept {
    using kel::state;
    return kel::password_matches(state.header.stored_password, state.header.seed, kel::text_or_empty(password),
                                 state.scramble_state)
               ? 1
               : 0;
}

KEL_API void readheader(void) noexcept {
    using kel::state;
    if (state.load_file == nullptr) return;
    uint8_t raw[kel::library_header_bytes] = {};
    size_t got = std::fread(raw, 1, sizeof raw, state.load_file);
    kel::Reader in(raw, got);
    state.header = kel::read_library_header(in);
    state.scramble_state = state.header.seed;
}

KEL_API void findfile(const char *name) noexcept { kel::find_or_fail(name); }

KEL_API uint8_t *lib2buf(const char *name) noexcept {
    using kel::state;
    if (!state.library_set) {
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "lib2buf: no library file is set");
        return nullptr;
    }
    if (!kel::open_library()) return kel::cannot_find_library(), nullptr;
    if (!kel::find_or_fail(name)) return kel::close_load_file(), nullptr;
    bool positioned = kel::seek_to_entry();
    if (!kel::password_or_fail("Incorrect password")) return kel::close_load_file(), nullptr;
    if (state.entry_size == 0) {
        kel::close_load_file();
        return nullptr;
    }
    const char *read_failed = "Read Failed (lib2buf).\n";
    const kel::UpperName entry = kel::upper_name(kel::text_or_empty(name));
    // The entry must be all there before its buffer is taken.
    kel::Reader in(kel::load_reader_file());
    kel::start_memory_load(in);
    if (!positioned || in.remaining() < state.entry_size) {
        kel::set_error(KEL_ERR_FORMAT, kel::set_name(), "the data of %s is cut short: %" PRIu64 " of %" PRIu32 " bytes are there",
                       entry.c_str(), positioned ? in.remaining() : uint64_t{0}, state.entry_size);
        kel::close_load_file();
        kel::fatal(read_failed);
        return nullptr;
    }
    if (!kel::bytes_allowed(state.entry_size)) {
        kel::set_error(KEL_ERR_TOO_LARGE, kel::set_name(), "%s holds %" PRIu32 " bytes, more than the limit of %" PRIu32,
                       entry.c_str(), state.entry_size, kel_pixel_limit());
        kel::close_load_file();
        return nullptr;
    }
    auto *buffer = static_cast<uint8_t *>(std::malloc(state.entry_size));
    if (buffer == nullptr) {
        kel::set_error(KEL_ERR_MEMORY, kel::set_name(), "out of memory for the %" PRIu32 " bytes of %s",
                       state.entry_size, entry.c_str());
        kel::close_load_file();
        return nullptr;
    }
    if (!in.read_exact(buffer, state.entry_size)) {
        std::free(buffer);
        kel::set_error(KEL_ERR_IO, kel::set_name(), "the data of %s cannot be read", entry.c_str());
        kel::close_load_file();
        kel::fatal(read_failed);
        return nullptr;
    }
    kel::close_load_file();
    return buffer;
}

KEL_API int32_t setlib_mem(const void *data, size_t size) noexcept {
    using kel::state;
    if (!kel::memory_input_ok(data, size)) return -1;
    kel::Buffer<uint8_t> copy;
    if (!copy.assign(static_cast<const uint8_t *>(data), size)) {
        kel::set_error(KEL_ERR_MEMORY, kel::memory_input_name, "out of memory for a copy of %zu bytes", size);
        return -1;
    }
    setlib(nullptr);
    kel::Buffer<char> shown;
    kel::Buffer<kel::LibraryEntry> directory;
    if (!shown.assign(kel::memory_input_name, std::strlen(kel::memory_input_name) + 1)) {
        kel::set_error(KEL_ERR_MEMORY, kel::memory_input_name, "out of memory for the library file's name");
        return -1;
    }
    kel::Reader in(copy.data(), copy.size());
    const kel::LibraryHeader header = kel::read_library_header(in);
    if (header.complete && !kel::read_library_directory(in, header.seed, &directory)) {
        kel::set_error(KEL_ERR_MEMORY, kel::memory_input_name, "out of memory for the directory");
        return -1;
    }
    setlib(nullptr);
    state.library_set = true;
    state.library_name.swap(shown);
    state.in_memory = true;
    state.memory_copy.swap(copy);
    state.library_directory.swap(directory);
    kel::open_library();
    return 0;
}

}  // extern "C"
