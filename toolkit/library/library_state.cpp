// The library-file state, the six library calls and open_load_file.
#include "library/library_state.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/limits.h"
#include "io/open_file.h"
#include "kelos2.h"
#include "library/library_format.h"

namespace kel {

namespace {

struct LibraryFileState {
    bool library_set = false;  // library_name is not null
    std::string library_name;
    std::vector<LibraryEntry> library_directory;
    char library_password[library_password_bytes + 1] = {};
    LibraryHeader header;  // stored_password and scramble_seed of the header read last
    int32_t scramble_state = 0;
    std::FILE *load_file = nullptr;
    bool entry_found = false;
    int64_t entry_offset = 0;
    uint32_t entry_size = 0;
    bool load_position_ok = false;  // the seek to the entry succeeded
};

LibraryFileState state;

const char *text_or_empty(const char *s) { return s != nullptr ? s : ""; }

bool open_library_file() {
    close_load_file();
    state.load_file = open_regular_file(state.library_name.c_str());
    return state.load_file != nullptr;
}

[[noreturn]] void cannot_find_library() { library_fatal("\nCannot find library file: %s\n", state.library_name.c_str()); }

// A seek that fails leaves nothing to read: the load then reads as at the
// end of the file.
bool seek_to_entry() {
    state.load_position_ok = ::fseeko(state.load_file, static_cast<off_t>(state.entry_offset), SEEK_SET) == 0;
    return state.load_position_ok;
}

}  // namespace

void library_fatal(const char *text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    std::exit(1);
}

void library_fatal(const char *format, const char *arg) {
    const char *mark = std::strstr(format, "%s");
    if (mark == nullptr) library_fatal(format);
    std::fwrite(format, 1, static_cast<size_t>(mark - format), stdout);
    std::fputs(arg, stdout);
    library_fatal(mark + 2);
}

std::FILE *load_file() { return state.load_file; }

bool load_file_readable() { return state.load_file != nullptr && state.load_position_ok; }

uint32_t entry_size() { return state.entry_size; }

const char *library_name() { return state.library_set ? state.library_name.c_str() : nullptr; }

void close_load_file() {
    if (state.load_file != nullptr) std::fclose(state.load_file);
    state.load_file = nullptr;
}

OpenResult open_load_file(const char *name, PasswordFailure on_wrong_password) {
    if (!state.library_set) {
        close_load_file();
        if (name == nullptr) return OpenResult::cannot_open_file;
        state.load_file = open_regular_file(name);
        state.load_position_ok = true;
        return state.load_file != nullptr ? OpenResult::ok : OpenResult::cannot_open_file;
    }
    if (!open_library_file()) return OpenResult::cannot_open_library;
    readheader();
    findfile(name);
    seek_to_entry();
    if (checkpassword(state.library_password) == 0) {
        if (on_wrong_password == PasswordFailure::silent) std::exit(1);
        library_fatal("Incorrect password");
    }
    return OpenResult::ok;
}

}  // namespace kel

extern "C" {

KEL_API void setlib(const char *name) {
    using kel::state;
    state.library_set = false;
    state.library_name.clear();
    if (name == nullptr) return;
    state.library_set = true;
    state.library_name = name;
    state.library_directory.clear();
    if (!kel::open_library_file()) kel::cannot_find_library();
    readheader();
    if (state.header.complete) {
        kel::Reader in(state.load_file);
        state.library_directory = kel::read_library_directory(in, state.header.seed);
    }
    kel::close_load_file();
}

KEL_API void setpassword(const char *password) {
    std::strncpy(kel::state.library_password, kel::text_or_empty(password), kel::library_password_bytes);
    kel::state.library_password[kel::library_password_bytes] = '\0';
}

KEL_API int32_t checkpassword(const char *password) {
    using kel::state;
    return kel::password_matches(state.header.stored_password, state.header.seed, kel::text_or_empty(password),
                                 state.scramble_state)
               ? 1
               : 0;
}

KEL_API void readheader(void) {
    using kel::state;
    if (state.load_file == nullptr) return;
    uint8_t raw[kel::library_header_bytes] = {};
    size_t got = std::fread(raw, 1, sizeof raw, state.load_file);
    kel::Reader in(raw, got);
    state.header = kel::read_library_header(in);
    state.scramble_state = state.header.seed;
}

KEL_API void findfile(const char *name) {
    using kel::state;
    std::string key = kel::upper_name(kel::text_or_empty(name));
    state.entry_found = false;
    const kel::LibraryEntry *e = kel::find_entry(state.library_directory, key);
    if (e == nullptr) kel::library_fatal("File not found in library: %s", key.c_str());
    state.entry_found = true;
    state.entry_offset = e->offset;
    state.entry_size = e->size;
}

KEL_API uint8_t *lib2buf(const char *name) {
    using kel::state;
    if (!state.library_set) return nullptr;
    if (!kel::open_library_file()) kel::cannot_find_library();
    readheader();
    findfile(name);
    bool positioned = kel::seek_to_entry();
    if (checkpassword(state.library_password) == 0) kel::library_fatal("Incorrect password");
    if (state.entry_size == 0) {
        kel::close_load_file();
        return nullptr;
    }
    // The entry must be all there before its buffer is taken.
    kel::Reader in(state.load_file);
    if (!positioned || in.remaining() < state.entry_size) kel::library_fatal("Read Failed (lib2buf).\n");
    if (!kel::bytes_allowed(state.entry_size)) {
        kel::close_load_file();
        return nullptr;
    }
    auto *buffer = static_cast<uint8_t *>(std::malloc(state.entry_size));
    if (buffer == nullptr) {
        kel::close_load_file();
        return nullptr;
    }
    if (!in.read_exact(buffer, state.entry_size)) {
        std::free(buffer);
        kel::library_fatal("Read Failed (lib2buf).\n");
    }
    kel::close_load_file();
    return buffer;
}

}  // extern "C"
