// Library files written from the input through kcreatelib, kaddlib and
// kcloselib (names, password, seed, entries and sizes chosen by the input)
// and read back through klistlib_mem, setlib_mem and lib2buf: what is read
// must be exactly what was written, and every refusal the one the header
// names. The files live in an in-memory folder (fuzz_folder.h).
//
// Input: a flags byte (bit 0: discard the file at the end), the seed (4
// bytes, little-endian), the password's length (low 5 bits) and bytes, then
// entries to the end: the name's length (low 4 bits) and bytes, the data
// size (2 bytes, little-endian) and as many data bytes as remain of it.
// Bytes are taken as they come: a zero byte ends a name or password as C
// strings do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "kelos2.h"

namespace {

constexpr size_t max_entries = 64;

struct Input {
    const uint8_t *p, *end;
    size_t left() const { return static_cast<size_t>(end - p); }
    uint8_t byte() { return p < end ? *p++ : 0; }
    std::string bytes(size_t n) {
        n = std::min(n, left());
        std::string s(reinterpret_cast<const char *>(p), n);
        p += n;
        return s.c_str();  // as a C string: up to the first zero byte
    }
};

struct Entry {
    std::string name;  // as given
    std::vector<uint8_t> data;
};

std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void check(bool ok) {
    if (!ok) std::abort();
}

// A fatal end (a missing name, a wrong password) means the library file
// read back is not the one written.
void no_fatal(int32_t, const char *) { std::abort(); }

std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> bytes;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static kel_fuzz::Folder folder("kelos2-fuzz-lib");
    static const std::string path = folder.file("OUT.LIB");
    kel_set_fatal(no_fatal);

    Input in{data, data + size};
    const bool discard = (in.byte() & 1) != 0;
    uint32_t seed = 0;
    for (int i = 0; i < 4; ++i) seed |= uint32_t{in.byte()} << (8 * i);
    const std::string password = in.bytes(in.byte() & 31);

    const std::vector<uint8_t> before = read_file(path);  // the last run's file, or none
    kel_clear_error();
    kel_lib_writer *w = kcreatelib(path.c_str(), password.c_str(), static_cast<int32_t>(seed));
    if (w == nullptr) {
        // Only a password the file cannot store is refused here.
        check(kel_error() == KEL_ERR_ARGUMENT);
        return 0;
    }
    check(password.size() <= KEL_LIB_PASSWORD_MAX);

    std::vector<Entry> written;
    while (in.left() > 0 && written.size() < max_entries) {
        Entry e;
        e.name = in.bytes(in.byte() & 15);
        size_t want = in.byte();
        want |= size_t{in.byte()} << 8;
        const size_t n = std::min(want, in.left());
        e.data.assign(in.p, in.p + n);
        in.p += n;
        kel_clear_error();
        const int32_t r = kaddlib(w, e.name.c_str(), e.data.data(), static_cast<uint32_t>(e.data.size()));
        const bool storable = !e.name.empty() && e.name.size() <= KEL_LIB_NAME_MAX;
        if (!storable) {
            check(r == 1 && kel_error() == KEL_ERR_ARGUMENT);
            continue;
        }
        check(r == 0);
        written.push_back(std::move(e));
    }
    check(kcloselib(w, discard ? 1 : 0) == 0);
    const std::vector<uint8_t> file = read_file(path);
    if (discard) {
        check(file == before);  // the older file stays as it was
        return 0;
    }

    // The file holds the header and each entry's header and data, nothing more.
    size_t expected_size = 21;
    for (const Entry &e : written) expected_size += 19 + e.data.size();
    check(file.size() == expected_size);

    // The directory, as klistlib_mem reads it with the password.
    kel_clear_error();
    const int32_t count = klistlib_mem(file.data(), file.size(), password.c_str(), nullptr, 0);
    check(count == static_cast<int32_t>(written.size()) && kel_error() == KEL_OK);
    std::vector<kel_lib_entry> listed(written.size() + 1);
    check(klistlib_mem(file.data(), file.size(), password.c_str(), listed.data(), static_cast<int32_t>(listed.size())) == count);
    for (size_t i = 0; i < written.size(); ++i) {
        const Entry &e = written[i];
        const kel_lib_entry &l = listed[i];
        const std::string name = upper(e.name);
        bool first = true;
        for (size_t j = 0; j < i; ++j) first = first && upper(written[j].name) != name;
        check(std::string(l.name) == name && l.name_length == static_cast<int32_t>(name.size()));
        check(l.size == e.data.size() && l.complete == 1 && l.findable == (first ? 1 : 0));
        check(l.offset + e.data.size() <= file.size());
        check(e.data.empty() || std::memcmp(file.data() + l.offset, e.data.data(), e.data.size()) == 0);
    }
    // A stored password keeps out one that does not begin with it.
    if (!password.empty()) {
        kel_clear_error();
        check(klistlib_mem(file.data(), file.size(), "", nullptr, 0) == -1 && kel_error() == KEL_ERR_PASSWORD);
    }

    // Each findable entry through the library file set from memory, its
    // name given in lower case.
    check(setlib_mem(file.data(), file.size()) == 0);
    setpassword(password.c_str());
    for (size_t i = 0; i < written.size(); ++i) {
        if (listed[i].findable != 1) continue;
        const Entry &e = written[i];
        kel_clear_error();
        uint8_t *buffer = lib2buf(lower(e.name).c_str());
        if (e.data.empty()) {
            check(buffer == nullptr && kel_error() == KEL_OK);
        } else {
            check(buffer != nullptr && std::memcmp(buffer, e.data.data(), e.data.size()) == 0);
        }
        std::free(buffer);
    }
    setlib(nullptr);
    setpassword("");
    return 0;
}
