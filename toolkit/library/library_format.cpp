// Scrambler, header and directory of library files.
#include "library/library_format.h"

#include "core/arith.h"
#include "core/endian.h"
#include "kelos2.h"

namespace kel {

int32_t scramble_next(int32_t &state) {
    // Negative states are possible: the 32-bit product can wrap below zero and the remainder then
    // keeps its sign, so results are signed as well.
    state = rem32(add32(mul32(KEL_SCRAMBLE_MULTIPLIER, state), KEL_SCRAMBLE_ADDEND), KEL_SCRAMBLE_MODULUS);
    // Both operands are exact in single precision (|state| < N < 2^24), so
    // the float division is the exact quotient rounded once.
    float q = static_cast<float>(state) / static_cast<float>(KEL_SCRAMBLE_MODULUS);
    // The product is rounded to single precision once more before the cast drops the fraction
    // toward zero. Doing this step in double could shift a result by one, and names and passwords
    // in existing files would then de-scramble differently.
    float p = q * KEL_SCRAMBLE_SCALE;
    return static_cast<int32_t>(p);
}

namespace {

// The k-th scrambler result after a restart, taken as signed 16-bit.
std::array<int16_t, library_password_bytes> scramble_run(int32_t seed) {
    std::array<int16_t, library_password_bytes> r{};
    int32_t state = seed;
    for (auto &v : r) v = wrap16(scramble_next(state));
    return r;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

LibraryHeader read_library_header(Reader &in) {
    uint8_t raw[library_header_bytes] = {};
    LibraryHeader h;
    h.complete = in.read(raw, sizeof raw) == sizeof raw;
    h.seed = get_le32s(raw + 2);
    // Copied still scrambled; password_matches undoes the scrambling with the seed.
    for (size_t i = 0; i < library_password_bytes; ++i) h.stored_password[i] = raw[6 + i];
    return h;
}

ShortText<library_max_name> descramble_name(const uint8_t *stored, size_t len, int32_t seed) {
    char name[library_max_name] = {};
    if (len > library_max_name) len = library_max_name;
    int32_t state = seed;
    for (size_t k = 0; k < len; ++k) {
        // The stored byte is a sum modulo 256 while the result is a signed 16-bit value, so t may
        // lie outside 0 to 255 until the cast below. Stored 16 with result -49 gives 65, 'A'.
        int32_t t = static_cast<int32_t>(stored[k]) - wrap16(scramble_next(state));
        // This tests the full difference, not the byte. 97 becomes 65, but 353 (256 + 97) is left
        // alone and the cast yields 'a'; name_can_match rejects such names.
        if (t >= 'a' && t <= 'z') t -= 32;
        name[k] = static_cast<char>(static_cast<uint8_t>(t));
    }
    return std::string_view(name, len);
}

DirectoryWalk walk_library_directory(Reader &in, int32_t seed, int64_t start) {
    DirectoryWalk walk;
    int64_t pos = start;
    uint8_t raw[library_entry_header_bytes];
    for (;;) {
        // Taken before the read, so that a cut or bad header is reported at its own first byte.
        walk.position = pos;
        walk.left = in.remaining();
        size_t got = in.read(raw, sizeof raw);
        if (got < sizeof raw) {
            walk.end = got == 0 ? DirectoryWalk::End::end_of_file : DirectoryWalk::End::cut_header;
            break;
        }
        size_t len = raw[0];
        if (len == 0 || len > library_max_name) {
            walk.end = DirectoryWalk::End::bad_name_length;
            walk.name_length = raw[0];
            break;
        }
        LibraryEntry e;
        e.name = descramble_name(raw + 1, len, seed);
        e.offset = pos + static_cast<int64_t>(library_entry_header_bytes);
        e.size = get_le32(raw + 15);
        // An entry header at 21 with 100 data bytes has its data at 40 and the next header at 140.
        pos = e.offset + e.size;
        // end keeps its default end_of_file here and damaged() stays false, so callers must test
        // out_of_memory separately.
        if (!walk.entries.push_back(e)) {
            walk.out_of_memory = true;
            break;
        }
        // Measured before the skip, because the missing count needs it: size 100 with 30 bytes
        // there leaves 70.
        uint64_t there = in.remaining();
        if (!in.skip(walk.entries.back().size)) {
            walk.end = DirectoryWalk::End::cut_data;
            walk.position = walk.entries.back().offset;
            walk.left = walk.entries.back().size - there;
            break;
        }
    }
    return walk;
}

// Damage is not reported: a damaged directory also returns true, with the entries found before the
// walk ended.
bool read_library_directory(Reader &in, int32_t seed, Buffer<LibraryEntry> *entries, int64_t start) {
    DirectoryWalk walk = walk_library_directory(in, seed, start);
    entries->swap(walk.entries);
    return !walk.out_of_memory;
}

Buffer<LibraryEntry> parse_library(const uint8_t *data, size_t size, LibraryHeader *header) {
    Reader in(data, size);
    *header = read_library_header(in);
    Buffer<LibraryEntry> entries;
    if (header->complete) read_library_directory(in, header->seed, &entries);
    return entries;
}

bool password_matches(const std::array<uint8_t, library_password_bytes> &stored, int32_t seed, const char *given,
                      int32_t &scramble_state) {
    scramble_state = seed;
    uint8_t d[library_password_bytes];
    // All 15 steps run whatever the password's length, so scramble_state ends at the same point
    // whether the check succeeds or fails.
    for (size_t i = 0; i < library_password_bytes; ++i)
        d[i] = static_cast<uint8_t>(stored[i] - wrap16(scramble_next(scramble_state)));
    size_t n = 0;
    while (n < library_password_bytes && d[n] != ' ') ++n;
    bool given_ended = false;
    for (size_t i = 0; i < n; ++i) {
        // Once the zero byte is met, given is not read again; the remaining positions compare as
        // zero.
        char c = given_ended ? '\0' : given[i];
        if (c == '\0') given_ended = true;
        // Only the given side is folded, so a stored lower-case letter matches nothing.
        if (d[i] != static_cast<uint8_t>(upper(c))) return false;
    }
    return true;
}

UpperName upper_name(std::string_view name) {
    UpperName s(name);
    for (size_t i = 0; i < s.size(); ++i) s[i] = upper(s[i]);
    return s;
}

const LibraryEntry *find_entry(const Buffer<LibraryEntry> &directory, std::string_view name) {
    // Tested on the full name, before upper_name can cut it.
    if (name.size() > library_max_name) return nullptr;
    const UpperName key = upper_name(name);
    for (const LibraryEntry &e : directory)
        if (e.name == std::string_view(key)) return &e;
    return nullptr;
}

bool name_can_match(std::string_view name) {
    for (char c : name)
        if (c == '\0' || upper(c) != c) return false;
    return true;
}

std::array<uint8_t, library_header_bytes> make_library_header(int32_t seed, std::string_view password) {
    std::array<uint8_t, library_header_bytes> h{};
    put_le32(h.data() + 2, static_cast<uint32_t>(seed));
    auto r = scramble_run(seed);
    for (size_t i = 0; i < library_password_bytes; ++i) {
        // Padding with spaces marks the end of a short password, since password_matches stops at
        // the first space.
        uint8_t ch = i < password.size() ? static_cast<uint8_t>(password[i]) : ' ';
        // The inverse of the subtraction in password_matches, modulo 256: 'A' is 65, and with
        // result -49 it is stored as 16.
        h[6 + i] = static_cast<uint8_t>(ch + r[i]);
    }
    return h;
}

std::array<uint8_t, library_entry_header_bytes> make_entry_header(int32_t seed, std::string_view name, uint32_t size) {
    std::array<uint8_t, library_entry_header_bytes> e{};
    e[0] = static_cast<uint8_t>(name.size());
    auto r = scramble_run(seed);
    // The scrambler restarts at the seed for each entry, as descramble_name does, so equal names
    // are stored as equal bytes.
    for (size_t k = 0; k < name.size() && k < library_max_name; ++k)
        e[1 + k] = static_cast<uint8_t>(static_cast<uint8_t>(name[k]) + r[k]);
    put_le32(e.data() + 15, size);
    return e;
}

}  // namespace kel
