// kcreatelib, kaddlib and kcloselib: library files written through the
// save path, with the scrambler and the entry headers that setlib reads.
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
};

namespace {

void destroy(kel_lib_writer *w) {
    w->~kel_lib_writer();
    std::free(w);
}

// True while every write has succeeded; otherwise records the failure.
bool written(kel_lib_writer &w) {
    if (w.out.good()) return true;
    kel::record_save_failure(w.out, w.name(), true);
    return false;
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
        destroy(w);
        return nullptr;
    }
    w->seed = seed;
    const auto header = kel::make_library_header(seed, stored);
    w->out.write(header.data(), header.size());
    return w;
}

KEL_API int32_t kaddlib(kel_lib_writer *writer, const char *name, const void *data, uint32_t size) noexcept {
    if (writer == nullptr) {
        kel::set_error(KEL_ERR_ARGUMENT, "", "no library file being written (null)");
        return 1;
    }
    kel_lib_writer &w = *writer;
    const char *given = name != nullptr ? name : "";
    const kel::UpperName stored = kel::upper_name(given);
    if (stored.empty() || std::strlen(given) > kel::library_max_name) {
        kel::set_error(KEL_ERR_ARGUMENT, w.name(), "an entry name of %zu bytes: 1 to %zu are stored",
                       std::strlen(given), kel::library_max_name);
        return 1;
    }
    if (data == nullptr && size != 0) {
        kel::set_error(KEL_ERR_ARGUMENT, w.name(), "no data (null) for the %u bytes of %s",
                       static_cast<unsigned>(size), stored.c_str());
        return 1;
    }
    if (!written(w)) return 1;
    const auto header = kel::make_entry_header(w.seed, stored, size);
    w.out.write(header.data(), header.size());
    if (size > 0) w.out.write(data, size);
    return written(w) ? 0 : 1;
}

KEL_API int32_t kcloselib(kel_lib_writer *writer, int32_t discard) noexcept {
    if (writer == nullptr) {
        kel::set_error(KEL_ERR_ARGUMENT, "", "no library file being written (null)");
        return 1;
    }
    int32_t result = 0;
    if (discard != 0) {
        writer->out.discard();
    } else if (!writer->out.commit()) {
        kel::record_save_failure(writer->out, writer->name(), true);
        result = 1;
    }
    destroy(writer);
    return result;
}

}  // extern "C"
