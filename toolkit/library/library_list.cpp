// klistlib and klistlib_mem: the directory of a library file, as the
// toolkit reads it, for the programs that show or check library files.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <numeric>

#include "core/error.h"
#include "formats/entry_points.h"
#include "io/open_file.h"
#include "library/library_format.h"

namespace kel {

namespace {

// An entry's name for a message: printable ASCII as it is, otherwise "?".
const char *shown_name(const ShortText<library_max_name> &name) {
    // Taken as unsigned char, so bytes from 0x80 up fail the upper bound instead of comparing as
    // negative numbers.
    for (unsigned char c : name)
        if (c < 0x20 || c > 0x7e) return "?";
    return name.c_str();
}

// Records where and why the walk of a damaged directory ended.
void record_damage(const DirectoryWalk &w, const char *name) {
    switch (w.end) {
        case DirectoryWalk::End::end_of_file:
            return;
        case DirectoryWalk::End::cut_header:
            set_error(KEL_ERR_FORMAT, name,
                      "the directory ends at offset %" PRId64 ", where %" PRIu64
                      " bytes are left, too few for a 19-byte entry header",
                      w.position, w.left);
            return;
        case DirectoryWalk::End::bad_name_length:
            set_error(KEL_ERR_FORMAT, name,
                      "the directory ends at offset %" PRId64
                      ", at an entry header whose name length is %u (1 to 12 allowed); %" PRIu64
                      " bytes from there on are not read",
                      w.position, static_cast<unsigned>(w.name_length), w.left);
            return;
        case DirectoryWalk::End::cut_data:
            // The walk adds an entry before skipping its data, so the last entry is the cut one
            // and the list is not empty here.
            set_error(KEL_ERR_FORMAT, name,
                      "the directory ends at offset %" PRId64 ", inside the data of %s, which needs %" PRIu64
                      " bytes more than the file has",
                      w.position, shown_name(w.entries.back().name), w.left);
            return;
    }
}

// For each entry, whether it is the first of its name (findfile finds only
// that one): the entries ordered by name and, among equal names, by place.
// False when memory for the order is short.
bool first_of_name(const Buffer<LibraryEntry> &entries, Buffer<uint8_t> *first) {
    // Sorting indices leaves the entries in file order. For the names B, A, B the order becomes 1,
    // 0, 2 and the flags become 1, 1, 0.
    Buffer<size_t> order;
    if (!order.resize(entries.size()) || !first->resize(entries.size(), 0)) return false;
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int c = entries[a].name.compare(entries[b].name);
        // std::sort is not stable; the tie on the index is what puts the earliest entry at the
        // head of each run of equal names.
        return c != 0 ? c < 0 : a < b;
    });
    for (size_t k = 0; k < order.size(); ++k)
        (*first)[order[k]] = k == 0 || entries[order[k - 1]].name != entries[order[k]].name;
    return true;
}

// Returns the number of entries in the directory, even when it exceeds capacity, or -1 on failure.
// A call with null entries and capacity 0 therefore tells how large the array must be. The reader
// must stand at the start of the library file, because the walk counts its offsets from there.
int32_t list_library(Reader &in, const char *name, const char *password, kel_lib_entry *entries, int32_t capacity) {
    if (capacity < 0 || (entries == nullptr && capacity > 0)) {
        set_error(KEL_ERR_ARGUMENT, name, "no room for the entries (capacity %" PRId32 ")", capacity);
        return -1;
    }
    // Taken before the header is read, so it is the whole size that the entry offsets can be
    // compared with below.
    const uint64_t file_size = in.remaining();
    LibraryHeader header = read_library_header(in);
    if (!header.complete) {
        set_error(KEL_ERR_FORMAT, name, "not a library file: %" PRIu64 " bytes, fewer than its 21-byte header", file_size);
        return -1;
    }
    // A local state, so listing a file leaves the scrambler state of the library set by setlib
    // untouched.
    int32_t state = 0;
    if (!password_matches(header.stored_password, header.seed, password != nullptr ? password : "", state)) {
        set_error(KEL_ERR_PASSWORD, name, "the password does not open the library file");
        return -1;
    }
    DirectoryWalk walk = walk_library_directory(in, header.seed);
    Buffer<uint8_t> first_of;
    // Running out of memory gives up the whole listing, while a damaged directory is still listed
    // as far as it goes.
    if (walk.out_of_memory || !first_of_name(walk.entries, &first_of)) {
        set_error(KEL_ERR_MEMORY, name, "out of memory for the directory");
        return -1;
    }
    // The count is returned as int32_t, and n below must not overflow.
    if (walk.entries.size() > static_cast<size_t>(INT32_MAX)) {
        set_error(KEL_ERR_TOO_LARGE, name, "more entries than can be counted");
        return -1;
    }
    int32_t n = 0;
    for (const LibraryEntry &e : walk.entries) {
        bool first = first_of[static_cast<size_t>(n)] != 0;
        if (n < capacity) {
            kel_lib_entry &out = entries[n];
            // Clearing the whole record also supplies the zero byte after the name, which the copy
            // below does not write.
            std::memset(&out, 0, sizeof out);
            std::memcpy(out.name, e.name.data(), std::min(e.name.size(), sizeof out.name - 1));
            out.size = e.size;
            out.offset = static_cast<uint64_t>(e.offset);
            out.findable = first && name_can_match(e.name) ? 1 : 0;
            // The sum is made in 64 bits, so a large size cannot wrap. With a file of 140 bytes,
            // an entry at 40 is complete with size 100 but not with 101.
            out.complete = static_cast<uint64_t>(e.offset) + e.size <= file_size ? 1 : 0;
            // The name may itself contain zero bytes, so its length cannot be found by looking for
            // the end of out.name.
            out.name_length = static_cast<int32_t>(e.name.size());
        }
        // Counts entries beyond capacity too; n is also the index into first_of, so it must
        // advance for each one.
        ++n;
    }
    // Damage does not change the return value: the count comes back as usual, and the recorded
    // error is what tells the caller that the directory ended early.
    record_damage(walk, name);
    return n;
}

}  // namespace

}  // namespace kel

extern "C" {

KEL_API int32_t klistlib(const char *library, const char *password, kel_lib_entry *entries, int32_t capacity) noexcept {
    const char *why = nullptr;
    int32_t code = KEL_ERR_OPEN;
    std::FILE *f = kel::open_regular_file(library, &why, &code);
    if (f == nullptr) {
        kel::set_error(code, library != nullptr ? library : "", "%s", why);
        return -1;
    }
    kel::Reader in(f);
    int32_t n = kel::list_library(in, library, password, entries, capacity);
    // The file is closed here for every result of list_library, its -1 included, so that function
    // must not close it.
    std::fclose(f);
    return n;
}

KEL_API int32_t klistlib_mem(const void *data, size_t size, const char *password, kel_lib_entry *entries,
                             int32_t capacity) noexcept {
    if (!kel::memory_input_ok(data, size)) return -1;
    kel::Reader in(static_cast<const uint8_t *>(data), size);
    // Messages carry a fixed name in place of a path, and the offsets reported count from the
    // first byte of data.
    return kel::list_library(in, kel::memory_input_name, password, entries, capacity);
}

}  // extern "C"
