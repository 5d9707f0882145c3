// kcreatelib, kaddlib and kcloselib: library files written through the
// save path, with the scrambler and the entry headers that setlib reads.
// kaddlib_begin, kaddlib_piece and kaddlib_end write one entry in pieces:
// the writer is then inside that entry until all its bytes are there.
#include <cstring>
#include <new>

#include "core/buffer.h"
#include "core/error.h"
#include "formats/entry_points.h"
#include "io/save_file.h"
#include "library/library_format.h"

struct kel_lib_writer {
    kel_lib_writer(const char *library, kel::Buffer<char> &&shown) : name_text(std::move(shown)), out(library) {}
    kel::Buffer<char> name_text;  // for messages, ended by a zero byte
    const char *name() const { return name_text.data(); }
    kel::SaveFile out;
    int32_t seed = 0;
    // The entry being written in pieces: open from kaddlib_begin to
    // kaddlib_end, with `left` of its bytes still to come.
    bool entry_open = false;
    char entry[kel::library_max_name + 1] = {};
    uint32_t left = 0;
    // An entry ended short: its header announces bytes the file lacks, so
    // the file can never be whole; every later write fails.
    bool broken = false;
};

namespace {

void destroy(kel_lib_writer *w) {
    w->~kel_lib_writer();
    std::free(w);
}

// True while every write has succeeded; otherwise records the failure.
bool written(kel_lib_writer &w) {
    if (w.broken) {
        kel::set_error(KEL_ERR_ARGUMENT, w.name(), "an entry was ended short: the library file cannot be whole");
        return false;
    }
    if (w.out.good()) return true;
    kel::record_save_failure(w.out, w.name(), true);
    return false;
}

// The entry name as an entry header stores it (letters a-z in upper case,
// as a load looks names up) into stored, with its length; false with the
// failure recorded when it is null, empty or longer than 12 bytes.
bool stored_entry_name(const kel_lib_writer &w, const char *name, char (&stored)[kel::library_max_name + 1], size_t &length) {
    length = name != nullptr ? std::strlen(name) : 0;
    if (length == 0 || length > kel::library_max_name) {
        kel::set_error(KEL_ERR_ARGUMENT, w.name(), "an entry name of %zu bytes: 1 to %zu are stored", length,
                       kel::library_max_name);
        return false;
    }
    std::memset(stored, 0, sizeof stored);
    for (size_t i = 0; i < length; ++i) stored[i] = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
    return true;
}

// The writer, or null with the failure recorded when it is null or, with
// open_wanted, not in the state asked for (inside an entry or not).
kel_lib_writer *writer_in(kel_lib_writer *writer, bool open_wanted, const char *call) {
    if (writer == nullptr) {
        kel::set_error(KEL_ERR_ARGUMENT, "", "no library file being written (null)");
        return nullptr;
    }
    if (writer->entry_open != open_wanted) {
        if (open_wanted)
            kel::set_error(KEL_ERR_ARGUMENT, writer->name(), "%s: no entry begun (kaddlib_begin)", call);
        else
            kel::set_error(KEL_ERR_ARGUMENT, writer->name(), "%s: the entry %s is not ended (%u bytes to come)", call,
                           writer->entry, static_cast<unsigned>(writer->left));
        return nullptr;
    }
    return writer;
}

}  // namespace

extern "C" {

KEL_API kel_lib_writer *kcreatelib(const char *library, const char *password, int32_t seed) noexcept {
    const char *shown = library != nullptr ? library : "";
    const char *given = password != nullptr ? password : "";
    const kel::UpperName stored = kel::upper_name(given);
    if (std::strlen(given) > kel::library_password_bytes) {
        kel::set_error(KEL_ERR_ARGUMENT, shown, "a password of %zu bytes: at most %zu are stored", std::strlen(given),
                       kel::library_password_bytes);
        return nullptr;
    }
    // A stored password ends at its first space, so one with a space would
    // be opened by its part before it.
    if (std::memchr(stored.data(), ' ', stored.size()) != nullptr) {
        kel::set_error(KEL_ERR_ARGUMENT, shown, "a password with a space cannot be stored");
        return nullptr;
    }
    kel::Buffer<char> name;
    // On malloc, made in place: see HeapBytes in core/buffer.h.
    void *memory = name.assign(shown, std::strlen(shown) + 1) ? std::malloc(sizeof(kel_lib_writer)) : nullptr;
    kel_lib_writer *w = memory != nullptr ? new (memory) kel_lib_writer(shown, std::move(name)) : nullptr;
    if (w == nullptr) {
        kel::set_error(KEL_ERR_MEMORY, shown, "out of memory");
        return nullptr;
    }
    if (!w->out) {
        kel::record_save_failure(w->out, shown, false);
        w->out.discard();  // as in save_named (formats/entry_points.h)
        destroy(w);
        return nullptr;
    }
    w->seed = seed;
    const auto header = kel::make_library_header(seed, stored);
    w->out.write(header.data(), header.size());
    return w;
}

KEL_API int32_t kaddlib(kel_lib_writer *writer, const char *name, const void *data, uint32_t size) noexcept {
    if (writer_in(writer, false, "kaddlib") == nullptr) return 1;
    kel_lib_writer &w = *writer;
    char stored[kel::library_max_name + 1];
    size_t length = 0;
    if (!stored_entry_name(w, name, stored, length)) return 1;
    if (data == nullptr && size != 0) {
        kel::set_error(KEL_ERR_ARGUMENT, w.name(), "no data (null) for the %u bytes of %s",
                       static_cast<unsigned>(size), stored);
        return 1;
    }
    if (!written(w)) return 1;
    const auto header = kel::make_entry_header(w.seed, std::string_view(stored, length), size);
    w.out.write(header.data(), header.size());
    if (size > 0) w.out.write(data, size);
    return written(w) ? 0 : 1;
}

KEL_API int32_t kaddlib_begin(kel_lib_writer *writer, const char *name, uint32_t size) noexcept {
    if (writer_in(writer, false, "kaddlib_begin") == nullptr) return 1;
    kel_lib_writer &w = *writer;
    char stored[kel::library_max_name + 1];
    size_t length = 0;
    if (!stored_entry_name(w, name, stored, length)) return 1;
    if (!written(w)) return 1;
    const auto header = kel::make_entry_header(w.seed, std::string_view(stored, length), size);
    w.out.write(header.data(), header.size());
    if (!written(w)) return 1;
    std::memcpy(w.entry, stored, sizeof stored);
    w.left = size;
    w.entry_open = true;
    return 0;
}

KEL_API int32_t kaddlib_piece(kel_lib_writer *writer, const void *data, size_t size) noexcept {
    if (writer_in(writer, true, "kaddlib_piece") == nullptr) return 1;
    kel_lib_writer &w = *writer;
    if (data == nullptr && size != 0) {
        kel::set_error(KEL_ERR_ARGUMENT, w.name(), "no data (null) for %zu bytes of %s", size, w.entry);
        return 1;
    }
    if (size > w.left) {
        kel::set_error(KEL_ERR_ARGUMENT, w.name(), "%zu bytes for %s, which has room for %u more", size, w.entry,
                       static_cast<unsigned>(w.left));
        return 1;
    }
    if (!written(w)) return 1;
    if (size > 0) w.out.write(data, size);
    w.left -= static_cast<uint32_t>(size);
    return written(w) ? 0 : 1;
}

KEL_API int32_t kaddlib_end(kel_lib_writer *writer) noexcept {
    if (writer_in(writer, true, "kaddlib_end") == nullptr) return 1;
    kel_lib_writer &w = *writer;
    w.entry_open = false;
    if (w.left != 0) {
        w.broken = true;
        kel::set_error(KEL_ERR_ARGUMENT, w.name(), "the entry %s is ended %u bytes short: the library file cannot be whole",
                       w.entry, static_cast<unsigned>(w.left));
        return 1;
    }
    return written(w) ? 0 : 1;
}

KEL_API int32_t kcloselib(kel_lib_writer *writer, int32_t discard) noexcept {
    if (writer == nullptr) {
        kel::set_error(KEL_ERR_ARGUMENT, "", "no library file being written (null)");
        return 1;
    }
    int32_t result = 0;
    if (discard == 0 && (writer->entry_open || writer->broken)) {
        // An entry begun and not ended, or ended short: the file is not whole.
        if (writer->entry_open)
            kel::set_error(KEL_ERR_ARGUMENT, writer->name(), "the entry %s is not ended (%u bytes to come): not written",
                           writer->entry, static_cast<unsigned>(writer->left));
        else
            written(*writer);
        writer->out.discard();
        result = 1;
    } else if (discard != 0) {
        writer->out.discard();
    } else if (!writer->out.commit()) {
        kel::record_save_failure(writer->out, writer->name(), true);
        result = 1;
    }
    destroy(writer);
    return result;
}

}  // extern "C"
