// The library-file state, the six library calls and LoadInput.
#include "library/library_state.h"

#include <cinttypes>
#include <climits>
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
    bool entry_found = false;
    int64_t entry_offset = 0;
    uint32_t entry_size = 0;
    bool in_memory = false;          // set by setlib_mem: the library file is memory_copy
    Buffer<uint8_t> memory_copy;
};

LibraryFileState state;

// The texts that fatal prints are made in buffers of this size on the
// stack, so that a hook that jumps away leaves no memory behind; a longer
// text (a name longer than any path the system opens) is cut.
constexpr size_t fatal_text_bytes = PATH_MAX + 64;

const char *text_or_empty(const char *s) { return s != nullptr ? s : ""; }

const char *set_name() { return state.library_name.empty() ? "" : state.library_name.data(); }

void close_file(std::FILE **file) {
    if (file == nullptr || *file == nullptr) return;
    std::fclose(*file);
    *file = nullptr;
}

// Reads the seed and the stored password from the header at the start of
// file.
void read_header(std::FILE *file) {
    uint8_t raw[library_header_bytes] = {};
    size_t got = std::fread(raw, 1, sizeof raw, file);
    Reader in(raw, got);
    state.header = read_library_header(in);
    state.scramble_state = state.header.seed;
}

// Opens the library file and reads its header: from the file, left in
// *file after the header, or from the copy that setlib_mem made (*file
// null). When the file cannot be opened, records why (the call then fails
// or ends the process).
bool open_library(std::FILE **file) {
    *file = nullptr;
    if (state.in_memory) {
        Reader in(state.memory_copy.data(), state.memory_copy.size());
        state.header = read_library_header(in);
        state.scramble_state = state.header.seed;
        return true;
    }
    const char *why = nullptr;
    int32_t code = KEL_ERR_OPEN;
    *file = open_regular_file(set_name(), &why, &code);
    if (*file == nullptr) {
        set_error(code, set_name(), "%s", why);
        return false;
    }
    read_header(*file);
    return true;
}

// A seek that fails leaves nothing to read: the load then reads as at the
// end of the file.
bool seek_to_entry(std::FILE *file) {
    if (state.in_memory) return static_cast<uint64_t>(state.entry_offset) <= state.memory_copy.size();
    return ::fseeko(file, static_cast<off_t>(state.entry_offset), SEEK_SET) == 0;
}

// findfile: true when the entry is found; otherwise the failure is fatal
// (with *open_file closed first) and false comes back when the program's
// hook returns.
bool find_or_fail(const char *name, std::FILE **open_file = nullptr) {
    char text[fatal_text_bytes];
    state.entry_found = false;
    {
        const UpperName key = upper_name(text_or_empty(name));
        const LibraryEntry *e = find_entry(state.library_directory, text_or_empty(name));
        if (e != nullptr) {
            state.entry_found = true;
            state.entry_offset = e->offset;
            state.entry_size = e->size;
            return true;
        }
        set_error(KEL_ERR_OPEN, set_name(), "%s is not in the library file", key.c_str());
        std::snprintf(text, sizeof text, "File not found in library: %s", key.c_str());
    }
    close_file(open_file);
    fatal(text);
    return false;
}

// The password check of a load: true when the password in force opens the
// library file; otherwise fatal (with *open_file closed first), printing
// text (null: nothing).
bool password_or_fail(const char *text, std::FILE **open_file) {
    if (checkpassword(state.library_password) != 0) return true;
    set_error(KEL_ERR_PASSWORD, set_name(), "the password does not open the library file");
    close_file(open_file);
    fatal(text);
    return false;
}

// How lib2buf ends when its read of the entry fails.
enum class EntryEnd { returned, cannot_open_library, read_failed };

// lib2buf's load: the entry name in a new buffer, or null with the failure
// recorded and *end set where it is fatal.
uint8_t *read_entry(const char *name, EntryEnd *end) {
    LoadInput input(name);
    if (input.result() == OpenResult::cannot_open_library) *end = EntryEnd::cannot_open_library;
    if (!input) return nullptr;
    const uint32_t size = input.entry_size();
    if (size == 0) return nullptr;
    // The entry must be all there before its buffer is taken.
    Reader &in = input.reader();
    const UpperName entry = upper_name(text_or_empty(name));
    if (in.remaining() < size) {
        set_error(KEL_ERR_FORMAT, set_name(), "the data of %s is cut short: %" PRIu64 " of %" PRIu32 " bytes are there",
                  entry.c_str(), in.remaining(), size);
        *end = EntryEnd::read_failed;
        return nullptr;
    }
    if (!bytes_allowed(size)) {
        set_error(KEL_ERR_TOO_LARGE, set_name(), "%s holds %" PRIu32 " bytes, more than the limit of %" PRIu32,
                  entry.c_str(), size, kel_pixel_limit());
        return nullptr;
    }
    auto *buffer = static_cast<uint8_t *>(std::malloc(size));
    if (buffer == nullptr) {
        set_error(KEL_ERR_MEMORY, set_name(), "out of memory for the %" PRIu32 " bytes of %s", size,
                  entry.c_str());
        return nullptr;
    }
    if (!in.read_exact(buffer, size)) {
        std::free(buffer);
        set_error(KEL_ERR_IO, set_name(), "the data of %s cannot be read", entry.c_str());
        *end = EntryEnd::read_failed;
        return nullptr;
    }
    return buffer;
}

}  // namespace

void fatal_cannot_find_library() {
    char text[fatal_text_bytes];
    std::snprintf(text, sizeof text, "\nCannot find library file: %s\n", set_name());
    fatal(text);
}

LoadInput::LoadInput(const char *name, PasswordFailure on_wrong_password)
    : opened_(open(name, on_wrong_password)), reader_(opened_.readable ? opened_.file : nullptr) {
    if (opened_.memory != nullptr) reader_.read_memory(opened_.memory, opened_.memory_size);
}

LoadInput::~LoadInput() { close_file(&opened_.file); }

LoadInput::Opened LoadInput::open(const char *name, PasswordFailure on_wrong_password) {
    Opened o;
    if (!state.library_set) {
        const char *why = nullptr;
        int32_t code = KEL_ERR_OPEN;
        o.file = open_regular_file(name, &why, &code);
        if (o.file == nullptr) {
            set_error(code, text_or_empty(name), "%s", why);
            o.result = OpenResult::cannot_open_file;
            return o;
        }
        o.readable = true;
        o.result = OpenResult::ok;
        return o;
    }
    std::FILE *file = nullptr;
    if (!open_library(&file)) {
        o.result = OpenResult::cannot_open_library;
        return o;
    }
    if (!find_or_fail(name, &file)) return o;
    const bool positioned = seek_to_entry(file);
    if (!password_or_fail(on_wrong_password == PasswordFailure::silent ? nullptr : "Incorrect password", &file)) return o;
    o.result = OpenResult::ok;
    o.file = file;
    o.readable = positioned && file != nullptr;
    o.from_library = true;
    o.entry_size = state.entry_size;
    if (state.in_memory && positioned) {
        auto at = static_cast<size_t>(state.entry_offset);
        o.memory = state.memory_copy.data() + at;
        o.memory_size = state.memory_copy.size() - at;
    }
    return o;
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
    std::FILE *file = nullptr;
    if (!kel::open_library(&file)) {
        kel::fatal_cannot_find_library();
        return;
    }
    if (state.header.complete) {
        kel::Reader in(file);
        // Short of memory, the directory stays empty: every load through
        // the library file fails.
        if (!kel::read_library_directory(in, state.header.seed, &state.library_directory)) {
            state.library_directory.release();
            kel::set_error(KEL_ERR_MEMORY, kel::set_name(), "out of memory for the directory");
        }
    }
    std::fclose(file);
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

// Each open reads the header itself, from the file it holds; between calls
// no file is open, so there is nothing here to read.
KEL_API void readheader(void) noexcept {}

KEL_API void findfile(const char *name) noexcept { kel::find_or_fail(name); }

KEL_API uint8_t *lib2buf(const char *name) noexcept {
    if (!kel::state.library_set) {
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "lib2buf: no library file is set");
        return nullptr;
    }
    kel::EntryEnd end = kel::EntryEnd::returned;
    uint8_t *buffer = kel::read_entry(name, &end);
    if (end == kel::EntryEnd::cannot_open_library)
        kel::fatal_cannot_find_library();
    else if (end == kel::EntryEnd::read_failed)
        kel::fatal("Read Failed (lib2buf).\n");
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
    std::FILE *none = nullptr;  // a copy in memory: no file
    kel::open_library(&none);
    return 0;
}

}  // extern "C"
