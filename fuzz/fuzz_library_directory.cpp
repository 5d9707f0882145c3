// The library-file header, directory walk, name look-up and password
// check on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/library_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kel::LibraryHeader header;
    auto directory = kel::parse_library(data, size, &header);
    for (const kel::LibraryEntry &e : directory) {
        // Every listed entry lies inside the input, and its name finds it or
        // an earlier entry of the same name. (A de-scrambled byte that wraps
        // around into a-z cannot be looked up: look-ups are in upper case.)
        if (e.name.empty() || e.name.size() > kel::library_max_name) std::abort();
        if (e.offset < 0 || static_cast<uint64_t>(e.offset) > size) std::abort();
        const std::string_view name(e.name);
        if (std::string_view(kel::upper_name(e.name)) != name) continue;
        const kel::LibraryEntry *found = kel::find_entry(directory, e.name);
        if (found == nullptr || std::string_view(found->name) != name || found->offset > e.offset) std::abort();
    }
    int32_t state = 0;
    for (const char *given : {"", "PASSWORD", "abcdefghijklmnopq"})
        (void)kel::password_matches(header.stored_password, header.seed, given, state);
    return 0;
}
