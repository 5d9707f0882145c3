// The library file format: a 21-byte header (two free bytes, the seed, the
// scrambled password) followed by entries of a 19-byte entry header (name
// length, scrambled name, free bytes, data size) and the entry's data.
//
// This layer only parses and builds bytes and reports what it finds; it
// never prints and never ends the process, so that it can be driven from
// memory (fuzzing, tools). The process-wide state and the fatal messages
// live in library_state.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/buffer.h"
#include "io/reader.h"

namespace kel {

constexpr size_t library_header_bytes = 21;
constexpr size_t library_entry_header_bytes = 19;
constexpr size_t library_password_bytes = 15;
constexpr size_t library_max_name = 12;
// The longest name upper_name keeps (a longer one matches no entry).
constexpr size_t library_longest_given_name = 255;

// One step of the scrambler: advances state and returns its result.
int32_t scramble_next(int32_t &state);

struct LibraryHeader {
    int32_t seed = 0;
    std::array<uint8_t, library_password_bytes> stored_password{};
    bool complete = false;  // all 21 bytes were there
};

struct LibraryEntry {
    ShortText<library_max_name> name;  // de-scrambled, a-z turned into upper case
    int64_t offset = 0;    // file position of the first data byte
    uint32_t size = 0;     // data size
};

// Reads the 21-byte header from the reader's position. A short header
// leaves the missing bytes 0 and complete false.
LibraryHeader read_library_header(Reader &in);

// How and where a walk of the directory ended.
struct DirectoryWalk {
    enum class End {
        end_of_file,      // exactly at the end of the input: nothing is damaged
        cut_header,       // 1 to 18 bytes were left, too few for an entry header
        bad_name_length,  // an entry header whose name length is 0 or above 12
        cut_data,         // the last entry's data runs past the end of the input
    };
    Buffer<LibraryEntry> entries;
    End end = End::end_of_file;
    bool out_of_memory = false;  // the walk stopped where no room for an entry could be had
    int64_t position = 0;  // file position where the walk ended (the damaged header, or the cut entry's data)
    uint64_t left = 0;     // bytes of the input from that position on (cut_data: bytes missing)
    uint8_t name_length = 0;  // bad_name_length: the length byte
    bool damaged() const { return end != End::end_of_file; }
};

// Walks the entries from the reader's position, which is file position
// start (21 in a library file), towards the end of the input. The walk
// ends where fewer than 19 bytes remain, after an entry whose data runs
// past the end of the input (that entry is still listed, with its full
// size), and at an entry whose name length is 0 or above 12 (that entry
// and everything after it are dropped). Positions are 64-bit, so the walk
// always moves forward and always ends.
DirectoryWalk walk_library_directory(Reader &in, int32_t seed, int64_t start = library_header_bytes);
// The entries of that walk into *entries; false when memory for them was
// short (the entries then stop there).
bool read_library_directory(Reader &in, int32_t seed, Buffer<LibraryEntry> *entries, int64_t start = library_header_bytes);

// The header and the whole directory of a library file held in memory;
// a header shorter than 21 bytes gives an empty directory.
Buffer<LibraryEntry> parse_library(const uint8_t *data, size_t size, LibraryHeader *header);

// De-scrambles a name of len stored bytes.
ShortText<library_max_name> descramble_name(const uint8_t *stored, size_t len, int32_t seed);

// True when given (a C string; its end counts as a zero byte) matches the
// stored password, compared in upper case. scramble_state is the running
// scrambler state, restarted at the seed here and left where the check
// ends.
bool password_matches(const std::array<uint8_t, library_password_bytes> &stored, int32_t seed, const char *given,
                      int32_t &scramble_state);

// The first entry whose name equals name turned into upper case (a-z
// only), or null. upper_name keeps the first library_longest_given_name
// bytes.
using UpperName = ShortText<library_longest_given_name>;
UpperName upper_name(std::string_view name);
const LibraryEntry *find_entry(const Buffer<LibraryEntry> &directory, std::string_view name);

// True when some name given to findfile matches the de-scrambled name:
// one without a zero byte (a given name ends there) and without a letter a
// to z (a given name is turned into upper case).
bool name_can_match(std::string_view name);

// Building library files (for the tool that makes them). The name and the
// password must already be upper case; the name 1 to 12 bytes, the
// password at most 15 bytes.
std::array<uint8_t, library_header_bytes> make_library_header(int32_t seed, std::string_view password);
std::array<uint8_t, library_entry_header_bytes> make_entry_header(int32_t seed, std::string_view name, uint32_t size);

}  // namespace kel
