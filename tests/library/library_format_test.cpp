// The parsing core of library files, driven from memory: the scrambler,
// the directory walk on damaged input, the reader.
#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>

#include "kelos2.h"
#include "library/library_format.h"
#include "io/reader.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out a 21-byte file header, then for each entry a 19-byte header followed by its data as
// given. An entry with n bytes of data thus takes 19 + n bytes, which is where the offsets in the
// tests below come from.
Bytes library_bytes(int32_t seed, const std::string &password, const std::vector<std::pair<std::string, Bytes>> &entries) {
    auto h = kel::make_library_header(seed, password);
    Bytes out(h.begin(), h.end());
    for (const auto &[name, data] : entries) {
        auto e = kel::make_entry_header(seed, name, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), e.begin(), e.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

TEST(Scrambler, FullPeriodWithResultsBelowTheScale) {
    int32_t state = 0;
    std::set<int32_t> seen;
    for (int i = 0; i < KEL_SCRAMBLE_MODULUS; ++i) {
        int32_t r = kel::scramble_next(state);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, static_cast<int32_t>(KEL_SCRAMBLE_SCALE));
        // States are collected, not results, because two different states may give the same
        // result. As many distinct states as steps means that none came back early.
        seen.insert(state);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(KEL_SCRAMBLE_MODULUS));
    EXPECT_EQ(state, 0);  // back at the start after exactly N steps
}

// The scrambler as a program that writes library files computes it from the
// published constants: the 32-bit step, then a float quotient and a float
// product, truncated. Names and passwords must be stored with exactly these
// results, or the toolkit cannot find them.
TEST(Scrambler, StoredBytesFollowThePublishedFormula) {
    // Seeds are used as they are, also negative ones and the ends of the 32-bit range; the first
    // step is what reduces them.
    for (int32_t seed : {0, 1, 4711, 32399, -7, -123456789, INT32_MIN, INT32_MAX}) {
        int32_t state = seed;
        std::array<int, 15> r{};
        for (int &v : r) {
            // Computed in 64 bits, since the product can exceed 32 bits and signed overflow would
            // be undefined. The next line keeps the low 32 bits, which gives the wrapped 32-bit
            // step.
            int64_t next = static_cast<int64_t>(KEL_SCRAMBLE_MULTIPLIER) * state + KEL_SCRAMBLE_ADDEND;
            // The remainder takes the sign of its left side, so a negative state stays negative or
            // becomes 0.
            state = static_cast<int32_t>(static_cast<uint32_t>(next)) % KEL_SCRAMBLE_MODULUS;
            // volatile makes each intermediate value a stored float. Extra precision carried into
            // the product could change the truncated result by one.
            volatile float q = static_cast<float>(state) / KEL_SCRAMBLE_MODULUS;
            volatile float p = q * KEL_SCRAMBLE_SCALE;
            v = static_cast<int>(p);
        }
        // Both headers start again from the seed, so r[0] belongs to the first password byte and
        // also to the first name byte.
        auto header = kel::make_library_header(seed, "OWL");
        auto entry = kel::make_entry_header(seed, "PIC.PCX", 0);
        for (size_t i = 0; i < 15; ++i) {
            // The password field is 15 bytes, filled up with spaces before scrambling: bytes 0 to
            // 2 are OWL, 3 to 14 are spaces. The field starts at byte 6 of the header, the name at
            // byte 1 of an entry.
            uint8_t ch = i < 3 ? static_cast<uint8_t>("OWL"[i]) : ' ';
            EXPECT_EQ(header[6 + i], static_cast<uint8_t>(ch + r[i])) << seed << " password byte " << i;
            if (i < 7) {
                EXPECT_EQ(entry[1 + i], static_cast<uint8_t>("PIC.PCX"[i] + r[i])) << seed << " name byte " << i;
            }
        }
    }
}

TEST(Scrambler, NegativeAndExtremeSeedsStayDefined) {
    for (int32_t seed : {-1, -123456789, INT32_MIN, INT32_MAX}) {
        int32_t state = seed;
        for (int i = 0; i < 50; ++i) {
            int32_t r = kel::scramble_next(state);
            EXPECT_GT(r, -static_cast<int32_t>(KEL_SCRAMBLE_SCALE));
            EXPECT_LT(r, static_cast<int32_t>(KEL_SCRAMBLE_SCALE));
            // A negative state can still give 0, because truncation goes toward zero, so the bound
            // includes it.
            if (state < 0) {
                EXPECT_LE(r, 0);
            }
        }
    }
}

TEST(LibraryDirectory, NamesDescrambleToUpperCaseWithOffsets) {
    for (int32_t seed : {0, 4711, -99999, INT32_MAX}) {
        Bytes f = library_bytes(seed, "", {{"PIC.PCX", {1, 2, 3}}, {"A", {}}, {"TWELVE.CHARS", {9}}});
        kel::LibraryHeader h;
        auto dir = kel::parse_library(f.data(), f.size(), &h);
        ASSERT_EQ(dir.size(), 3u) << seed;
        EXPECT_EQ(h.seed, seed);
        EXPECT_EQ(dir[0].name, "PIC.PCX");
        // The offset is that of the data, not of the entry header: 21 + 19 = 40.
        EXPECT_EQ(dir[0].offset, 40);
        EXPECT_EQ(dir[0].size, 3u);
        EXPECT_EQ(dir[1].name, "A");
        // Data of 3 bytes and one more entry header bring this to 62. A has no data, so the next
        // header starts at 62 itself and TWELVE.CHARS has its data at 81.
        EXPECT_EQ(dir[1].offset, 40 + 3 + 19);
        EXPECT_EQ(dir[2].name, "TWELVE.CHARS");
        EXPECT_EQ(dir[2].offset, 40 + 3 + 19 + 19);
    }
}

TEST(LibraryDirectory, LowerCaseStoredNamesReadAsUpperCase) {
    Bytes f = library_bytes(77, "", {{"pic.pcx", {}}});
    kel::LibraryHeader h;
    auto dir = kel::parse_library(f.data(), f.size(), &h);
    ASSERT_EQ(dir.size(), 1u);
    EXPECT_EQ(dir[0].name, "PIC.PCX");
    // The search ignores case but needs the whole name; unlike a password, a name does not match
    // by its beginning.
    EXPECT_NE(kel::find_entry(dir, "Pic.Pcx"), nullptr);
    EXPECT_EQ(kel::find_entry(dir, "PIC.PC"), nullptr);
}

TEST(LibraryDirectory, DamagedInputEndsTheWalk) {
    Bytes good = library_bytes(5, "", {{"ONE", {1}}, {"TWO", {2, 2}}, {"THREE", {3}}});
    kel::LibraryHeader h;
    // Fewer than 19 bytes after the last entry: the walk ends there.
    Bytes tail = good;
    // One byte less than an entry header, the longest tail that can never be read as one.
    tail.insert(tail.end(), 18, 0xAB);
    EXPECT_EQ(kel::parse_library(tail.data(), tail.size(), &h).size(), 3u);
    // Every cut of the file gives the entries whose headers are whole.
    for (size_t len = 0; len <= good.size(); ++len) {
        auto dir = kel::parse_library(good.data(), len, &h);
        // The headers of ONE, TWO and THREE end at 40, 60 and 81. An entry counts as soon as its
        // header is whole, so a cut at 40 lists ONE although its data byte is missing.
        size_t want = len < 21 + 19 ? 0 : len < 21 + 20 + 19 ? 1 : len < 21 + 20 + 21 + 19 ? 2 : 3;
        EXPECT_EQ(dir.size(), want) << len;
        EXPECT_EQ(h.complete, len >= 21);
    }
    // A size that runs far past the end is listed; nothing after it is.
    Bytes big = good;
    // Bytes 15 to 18 of an entry header hold the size, here those of ONE. Added to offset 40 in 32
    // bits, 0xFFFFFFFF would wrap to 39 and send the walk back into the file.
    big[21 + 15] = big[21 + 16] = big[21 + 17] = big[21 + 18] = 0xFF;
    auto dir = kel::parse_library(big.data(), big.size(), &h);
    ASSERT_EQ(dir.size(), 1u);
    EXPECT_EQ(dir[0].size, 0xFFFFFFFFu);
    EXPECT_EQ(dir[0].offset, 40);
}

TEST(LibraryDirectory, RandomBytesAlwaysEndInsideTheInput) {
    std::mt19937 rng(21);
    kel::LibraryHeader h;
    for (int round = 0; round < 2000; ++round) {
        Bytes f(rng() % 400);
        // About a third of the bytes are drawn from 0 to 12, which covers the allowed name lengths
        // 1 to 12, so walks get past the first entry more often than with evenly spread bytes.
        for (auto &b : f) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 13 : rng());
        for (const auto &e : kel::parse_library(f.data(), f.size(), &h)) {
            EXPECT_GE(e.name.size(), 1u);
            EXPECT_LE(e.name.size(), 12u);
            // Equality is allowed: an entry whose header ends exactly at the end of the input has
            // its data offset there.
            EXPECT_LE(e.offset, static_cast<int64_t>(f.size()));
        }
    }
}

// The stored password has to be the beginning of the given one, not the other way round: OWLS
// opens OWL, ow does not. An empty stored password therefore accepts anything, and one of 15
// letters leaves no padding in the field.
TEST(LibraryPassword, MatchesByPrefixInAnyCase) {
    struct Case {
        const char *stored, *given;
        bool ok;
    } cases[] = {
        {"", "", true},          {"", "x", true},           {"OWL", "owl", true},  {"OWL", "OWLS", true},
        {"OWL", "ow", false},    {"OWL", "", false},        {"OWL", "oxl", false}, {"ABCDEFGHIJKLMNO", "abcdefghijklmno", true},
        {"ABCDEFGHIJKLMNO", "abcdefghijklmn", false},
    };
    for (const Case &c : cases)
        for (int32_t seed : {0, 31337, -5}) {
            auto h = kel::make_library_header(seed, c.stored);
            std::array<uint8_t, 15> stored{};
            // Bytes 6 to 20 of the header are the scrambled password field, copied out because the
            // check takes it as an array of 15.
            std::copy(h.begin() + 6, h.end(), stored.begin());
            int32_t state = 0;
            EXPECT_EQ(kel::password_matches(stored, seed, c.given, state), c.ok) << c.stored << " / " << c.given;
        }
}

TEST(Reader, FileAndMemoryReadTheSameBytes) {
    kel_test::TempDir dir;
    Bytes data(200000);
    std::mt19937 rng(4);
    for (auto &b : data) b = static_cast<uint8_t>(rng());
    kel_test::write_bytes(dir.file("r.bin"), data);
    std::FILE *f = std::fopen(dir.file("r.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Moved before the reader is made, so the file reader has to start at the current position to
    // agree with the memory reader, which begins at data + 10.
    std::fseek(f, 10, SEEK_SET);
    kel::Reader file(f);
    kel::Reader mem(data.data() + 10, data.size() - 10);
    for (kel::Reader *in : {&file, &mem}) {
        size_t pos = 10;
        EXPECT_EQ(in->remaining(), data.size() - pos);
        EXPECT_EQ(in->get(), data[pos++]);
        Bytes big(100000);
        ASSERT_TRUE(in->read_exact(big.data(), big.size()));
        EXPECT_TRUE(std::equal(big.begin(), big.end(), data.begin() + static_cast<long>(pos)));
        pos += big.size();
        ASSERT_TRUE(in->skip(70000));
        pos += 70000;
        uint16_t v;
        ASSERT_TRUE(in->get_le16(&v));
        EXPECT_EQ(v, data[pos] | data[pos + 1] << 8);
        pos += 2;
        EXPECT_EQ(in->remaining(), data.size() - pos);
        // Asks for more than the 29987 bytes left. The skip fails but still uses up the input, so
        // the calls after it see the end: get gives -1 and read gives 0 bytes.
        EXPECT_FALSE(in->skip(data.size()));
        EXPECT_TRUE(in->at_end());
        EXPECT_EQ(in->get(), -1);
        EXPECT_EQ(in->read(big.data(), 5), 0u);
    }
    // The test closes the file itself, so the reader must not close it as well.
    std::fclose(f);
}

}  // namespace

// klistlib_mem over hand-made directories: which names a load can find.
struct Listing {
    int32_t count;
    std::vector<kel_lib_entry> entries;
};
// Calls twice: with no room to learn the count, then with exactly that much room. A refused
// library gives -1, which is kept as the count while the entries stay empty; max stops -1 from
// turning into a huge vector size.
Listing list(const Bytes &lib, const char *password = nullptr) {
    int32_t n = klistlib_mem(lib.data(), lib.size(), password, nullptr, 0);
    Listing l{n, std::vector<kel_lib_entry>(static_cast<size_t>(std::max(n, 0)))};
    if (n > 0) {
        EXPECT_EQ(klistlib_mem(lib.data(), lib.size(), password, l.entries.data(), n), n);
    }
    return l;
}

TEST(Listing, TellsWhichNamesALoadFinds) {
    const int32_t seed = 99;
    Bytes lib = library_bytes(seed, "", {{"PIC.PCX", {1, 2, 3}},
                                         {"PIC.PCX", {4, 5}},          // a duplicate: the first one is found
                                         {std::string("A\0B", 3), {6}}, // no given name has a zero byte
                                         {"LAST", {7, 8, 9, 10}}});
    Listing l = list(lib);
    ASSERT_EQ(l.count, 4);
    struct Want {
        const char *name;
        uint32_t size;
        uint64_t offset;
        int32_t findable;
    };
    // Offsets grow by the data before and one header: 40, 40 + 3 + 19 = 62, 62 + 2 + 19 = 83, 83 +
    // 1 + 19 = 103. The third name holds a zero byte and so reads as just A when taken as a C
    // string.
    const Want want[] = {{"PIC.PCX", 3, 40, 1}, {"PIC.PCX", 2, 62, 0}, {"A", 1, 83, 0}, {"LAST", 4, 103, 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(l.entries[i].name, want[i].name) << i;
        EXPECT_EQ(l.entries[i].size, want[i].size) << i;
        EXPECT_EQ(l.entries[i].offset, want[i].offset) << i;
        EXPECT_EQ(l.entries[i].findable, want[i].findable) << i;
        EXPECT_EQ(l.entries[i].complete, 1) << i;
    }

    // A capacity below the count fills that many and still counts all.
    kel_lib_entry two[3];
    // The third element is a guard. With a capacity of 2 it must keep its fill value.
    std::memset(two, 0x5A, sizeof two);
    EXPECT_EQ(klistlib_mem(lib.data(), lib.size(), nullptr, two, 2), 4);
    EXPECT_STREQ(two[1].name, "PIC.PCX");
    EXPECT_EQ(two[2].name[0], 0x5A);
}

TEST(Listing, ALetterThatDescramblesToLowerCaseIsUnreachable) {
    // A negative seed gives negative scrambler results: a stored byte can
    // then de-scramble to 353-378, whose low 8 bits are a to z, unchanged.
    int32_t seed = -1, r = 0;
    // Searches downward for a seed whose first result is -98 or lower. The stored byte is 353 + r,
    // and only then does it fit into 8 bits: 353 - 98 = 255. The first result is enough because
    // the name has a single letter.
    for (;; --seed) {
        int32_t state = seed;
        r = kel::scramble_next(state);
        if (r <= -98) break;
    }
    auto h = kel::make_library_header(seed, "");
    Bytes lib(h.begin(), h.end());
    // Built by hand: name length 1, one name byte, and zeros for the rest, so the entry has no
    // data.
    Bytes entry(19, 0);
    entry[0] = 1;
    entry[1] = static_cast<uint8_t>(353 + r);  // de-scrambles to 353: 'a'
    lib.insert(lib.end(), entry.begin(), entry.end());
    Listing l = list(lib);
    ASSERT_EQ(l.count, 1);
    EXPECT_STREQ(l.entries[0].name, "a");
    EXPECT_EQ(l.entries[0].findable, 0);
}

TEST(Listing, DamageAndRefusalsAreRecorded) {
    Bytes lib = library_bytes(5, "", {{"ONE", {1, 2, 3}}, {"TWO", {4, 5, 6, 7}}});
    // Count and code are independent. A damaged directory still returns the entries listed up to
    // the damage and only records the error, while a refused library returns -1.
    struct Case {
        const char *what;
        Bytes bytes;
        const char *password;
        int32_t count;
        int32_t code;
        std::string message;
    };
    // The data of TWO starts at 62 and needs 4 bytes, so removing 2 leaves its header whole and
    // its data 2 bytes short.
    Bytes cut(lib.begin(), lib.end() - 2);
    Bytes bad_length = lib;
    bad_length.insert(bad_length.end(), 19, 0);
    // The 19 added bytes start at offset 66, the end of the whole library, and their first byte is
    // the name length: 13 is one above the limit.
    bad_length[bad_length.size() - 19] = 13;
    Bytes cut_header = lib;
    cut_header.insert(cut_header.end(), 7, 1);
    const Case cases[] = {
        {"cut data", cut, nullptr, 2, KEL_ERR_FORMAT, "memory: the directory ends at offset 62, inside the data of TWO, which needs 2 bytes more than the file has"},
        {"name length 13", bad_length, nullptr, 2, KEL_ERR_FORMAT,
         "memory: the directory ends at offset 66, at an entry header whose name length is 13 (1 to 12 allowed); 19 bytes from there on are not read"},
        {"cut header", cut_header, nullptr, 2, KEL_ERR_FORMAT,
         "memory: the directory ends at offset 66, where 7 bytes are left, too few for a 19-byte entry header"},
        {"short header", Bytes(lib.begin(), lib.begin() + 10), nullptr, -1, KEL_ERR_FORMAT,
         "memory: not a library file: 10 bytes, fewer than its 21-byte header"},
        {"no password given", library_bytes(5, "SECRET", {{"ONE", {1}}}), nullptr, -1, KEL_ERR_PASSWORD,
         "memory: the password does not open the library file"},
        {"wrong password", library_bytes(5, "SECRET", {{"ONE", {1}}}), "secre", -1, KEL_ERR_PASSWORD,
         "memory: the password does not open the library file"},
    };
    for (const Case &c : cases) {
        kel_clear_error();
        EXPECT_EQ(klistlib_mem(c.bytes.data(), c.bytes.size(), c.password, nullptr, 0), c.count) << c.what;
        EXPECT_EQ(kel_error(), c.code) << c.what;
        EXPECT_EQ(std::string(kel_error_text()), c.message) << c.what;
    }
    // TWO is listed although its data is cut; complete is what tells the caller so.
    Listing l = list(cut);
    EXPECT_EQ(l.entries[1].complete, 0);
    EXPECT_EQ(l.entries[0].complete, 1);

    // The right password in any case opens it, and a listing that succeeds
    // leaves the record alone.
    kel_clear_error();
    EXPECT_EQ(list(library_bytes(5, "SECRET", {{"ONE", {1}}}), "sEcReT").count, 1);
    EXPECT_EQ(kel_error(), KEL_OK);
    kel_lib_entry one;
    // A negative capacity is refused even with a valid buffer, and the record, KEL_OK until now,
    // shows that the error comes from this call.
    EXPECT_EQ(klistlib_mem(lib.data(), lib.size(), nullptr, &one, -1), -1);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
}
