// Library files made by kellib, read through setlib, the loaders and
// lib2buf; the fatal paths, each in a child process.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <random>

#include "child_process.h"
#include "temp_dir.h"
#include "test_support.h"

using kel_test::BlockPtr;
using kel_test::ChildResult;
using kel_test::read_bytes;
using kel_test::run_in_child;
using kel_test::TempDir;
using kel_test::write_bytes;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs kellib with args; its exit code.
int kellib(std::vector<std::string> args) { return kel_test::run_program(KELLIB_PROGRAM, std::move(args)).exit_code; }

// Works on its own copy and changes only a to z, by subtracting 32 ('a', 97, becomes 'A', 65).
// Digits, dots and slashes stay, so a whole path can be turned into the form the messages show.
std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Takes over a buffer from lib2buf: the bytes are copied out and the buffer is freed here. lib2buf
// returns no length, so the caller gives n, which must not exceed the entry's size; a null buffer
// is allowed only with n of 0.
Bytes data_of(uint8_t *buffer, size_t n) {
    Bytes b(buffer, buffer + n);
    std::free(buffer);
    return b;
}

// Each test starts and ends with no library file and no password.
struct Library : ::testing::Test {
    TempDir dir;
    // Must stay below dir: members are initialised in the order of their declaration, and this one
    // calls dir.file.
    std::string lib = dir.file("game.lib");

    void SetUp() override {
        SKIP_WITHOUT_CHILD_PROCESSES();  // the library files are made by kellib
        setlib(nullptr);
        setpassword("");
    }
    // The library file and the password are set for the whole process, so they would carry over
    // into the next test. GoogleTest runs this after a failed ASSERT too, and before dir is
    // destroyed.
    void TearDown() override {
        setlib(nullptr);
        setpassword("");
    }
    // The name may hold folders, which are made first. That lets one test have a/DUP.DAT and
    // b/dup.dat, two files whose last parts differ only in case.
    std::string put(const std::string &name, const Bytes &bytes) {
        std::string path = dir.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_bytes(path, bytes);
        return path;
    }
    // The entries are stored in the order of files, which the tests on duplicates and on byte
    // offsets depend on. A failed ASSERT_EQ returns from make alone; the calling test goes on.
    void make(std::vector<std::string> files, const std::string &password = "") {
        std::vector<std::string> args{"create", lib, "--seed", "4711"};
        if (!password.empty()) args.insert(args.end(), {"--password", password});
        args.insert(args.end(), files.begin(), files.end());
        ASSERT_EQ(kellib(args), 0);
    }
};

// For bodies that end the process. The child begins with the library file and password set in the
// parent, and what the body changes does not come back. The caller compares r.out, the text the
// child wrote, with the whole message.
ChildResult expect_fatal(const std::function<void()> &body) {
    ChildResult r = run_in_child(body);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    return r;
}

TEST_F(Library, EveryLoaderReadsItsEntryByNameInAnyCase) {
    std::mt19937 rng(9);
    BlockPtr picture(kallocblock(40, 30));
    kel_test::fill_random(picture, rng, 0.3);
    std::array<palette_entry, 256> pal{};
    // Red rises from 0 to 63 and blue falls from 63 to 0 in steps of four entries, so every
    // component stays within 0 to 63: entry 255 is {63, 7, 0}.
    for (int i = 0; i < 256; ++i) pal[i] = {static_cast<uint8_t>(i / 4), 7, static_cast<uint8_t>(63 - i / 4)};
    // The null slots check that gaps in a sprite table survive saving and loading; back[1] must
    // come back null.
    std::array<block, 4> sprites{picture, nullptr, picture, nullptr};

    ASSERT_EQ(ksavepak(dir.file("Street.Pak").c_str(), picture), 0);
    ASSERT_EQ(ksaveblock(dir.file("hero.blk").c_str(), picture), 0);
    ksavepalette(dir.file("GAME.PAL").c_str(), pal.data());
    ASSERT_EQ(ksavesprites(pal.data(), dir.file("run.spr").c_str(), sprites.data(), 0, 3), 0);
    // kellib is given full paths, yet the loaders below find the entries by the last part of the
    // path alone.
    make({dir.file("Street.Pak"), dir.file("hero.blk"), dir.file("GAME.PAL"), dir.file("run.spr")});
    // The plain files go away: only the library can supply them now.
    for (const char *f : {"Street.Pak", "hero.blk", "GAME.PAL", "run.spr"}) std::filesystem::remove(dir.file(f));

    setlib(lib.c_str());
    for (const char *name : {"street.pak", "STREET.PAK", "sTrEeT.pAk"}) {
        BlockPtr b(kloadpak(name));
        ASSERT_NE(b.b, nullptr) << name;
        // The picture has 40 x 30 = 1200 pixels.
        EXPECT_TRUE(std::equal(b.pixels(), b.pixels() + 1200, picture.pixels()));
    }
    BlockPtr blk(kloadblock("Hero.Blk"));
    ASSERT_NE(blk.b, nullptr);
    EXPECT_TRUE(std::equal(blk.pixels(), blk.pixels() + 1200, picture.pixels()));
    std::array<palette_entry, 256> pal2{};
    kloadpalette("game.pal", pal2.data());
    EXPECT_EQ(std::memcmp(pal.data(), pal2.data(), 768), 0);
    std::array<block, 4> back{};
    ASSERT_EQ(kloadsprites(pal2.data(), "RUN.SPR", back.data(), 0, 3), 0);
    EXPECT_NE(back[0], nullptr);
    EXPECT_EQ(back[1], nullptr);
    EXPECT_NE(back[2], nullptr);
    kfreesprites(back.data(), 0, 3);

    // Savers write plain files whatever library is set, and leave it alone.
    Bytes before = read_bytes(lib);
    ASSERT_EQ(ksavepak(dir.file("street.pak").c_str(), picture), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("street.pak")));
    EXPECT_EQ(read_bytes(lib), before);

    // setlib(null) goes back to plain files.
    setlib(nullptr);
    BlockPtr plain(kloadpak(dir.file("street.pak").c_str()));
    EXPECT_NE(plain.b, nullptr);
    // Without a library file a missing name gives null. With one set, the same call would end the
    // process.
    EXPECT_EQ(kloadblock("hero.blk"), nullptr);
}

TEST_F(Library, Lib2bufDuplicatesEmptyEntriesAndLongNames) {
    put("a/DUP.DAT", {1, 2, 3});
    put("b/dup.dat", {9, 9});
    put("EMPTY", {});
    put("TWELVECHARS1", {4, 5, 6, 7});
    make({dir.file("a/DUP.DAT"), dir.file("b/dup.dat"), dir.file("EMPTY"), dir.file("TWELVECHARS1")});
    EXPECT_EQ(lib2buf("dup.dat"), nullptr) << "no library set yet";
    setlib(lib.c_str());
    // Both files are stored under one name, and the search stops at the first: the three bytes of
    // a/DUP.DAT, not {9, 9}.
    EXPECT_EQ(data_of(lib2buf("dup.dat"), 3), (Bytes{1, 2, 3}));
    // An entry of 0 bytes gives null although it is found. A name that is not in the library is
    // told apart by being fatal.
    EXPECT_EQ(lib2buf("empty"), nullptr);
    EXPECT_EQ(data_of(lib2buf("twelvechars1"), 4), (Bytes{4, 5, 6, 7}));
}

// A given password opens the library if it begins with the stored one, ignoring case. With
// "Dragon" stored, "dragonfly" opens it, while "drago" is one character short and "dragom" differs
// in the last.
TEST_F(Library, PasswordsOfEveryLength) {
    // A block file of one pixel: width 1 and height 1 as two bytes each, low byte first, then the
    // pixel value 42.
    put("PIC.BLK", {1, 0, 1, 0, 42});
    make({dir.file("PIC.BLK")}, "Dragon");
    setlib(lib.c_str());
    struct Case {
        const char *given;
        bool opens;
    } cases[] = {{"dragon", true}, {"DRAGON", true}, {"DrAgOn", true}, {"dragonfly", true},
                 {"drago", false}, {"", false},      {"dragoN!", true}, {"dragom", false}};
    for (const Case &c : cases) {
        // checkpassword judges the text it is given, not the password in force: setpassword comes
        // only afterwards, and it is what the loaders go by.
        EXPECT_EQ(checkpassword(c.given), c.opens ? 1 : 0) << c.given;
        setpassword(c.given);
        if (c.opens) {
            BlockPtr b(kloadblock("pic.blk"));
            ASSERT_NE(b.b, nullptr) << c.given;
            EXPECT_EQ(b.pixels()[0], 42);
        } else {
            ChildResult r = expect_fatal([] { kloadblock("pic.blk"); });
            EXPECT_EQ(r.out, "Incorrect password") << c.given;
            r = expect_fatal([] { lib2buf("pic.blk"); });
            EXPECT_EQ(r.out, "Incorrect password") << c.given;
        }
    }
}

TEST_F(Library, EmptyStoredPasswordOpensWithAnyPassword) {
    put("PIC.BLK", {1, 0, 1, 0, 42});
    make({dir.file("PIC.BLK")});
    setlib(lib.c_str());
    // The same rule as for other passwords: an empty text is the beginning of any text, so
    // whatever is given matches.
    for (const char *given : {"", "anything", "a much longer password than fifteen"}) {
        setpassword(given);
        EXPECT_EQ(checkpassword(given), 1);
        BlockPtr b(kloadblock("pic.blk"));
        EXPECT_NE(b.b, nullptr) << given;
    }
}

TEST_F(Library, PasswordOfFifteenCharacters) {
    put("PIC.BLK", {1, 0, 1, 0, 42});
    make({dir.file("PIC.BLK")}, "abcdefghijklmno");
    setlib(lib.c_str());
    setpassword("ABCDEFGHIJKLMNOPQRST");  // only the first 15 count
    BlockPtr b(kloadblock("pic.blk"));
    EXPECT_NE(b.b, nullptr);
    // Fourteen characters, one short of the stored fifteen, so the stored password is not the
    // beginning of it.
    EXPECT_EQ(checkpassword("abcdefghijklmn"), 0);
}

TEST_F(Library, FatalMessagesAreExact) {
    put("PIC.BLK", {1, 0, 1, 0, 42});
    put("LAST.DAT", {1, 2, 3, 4, 5, 6, 7, 8});
    make({dir.file("PIC.BLK"), dir.file("LAST.DAT")});
    std::string missing = dir.file("missing.lib");

    ChildResult r = expect_fatal([&] { setlib(missing.c_str()); });
    EXPECT_EQ(r.out, "\nCannot find library file: " + missing + "\n");

    setlib(lib.c_str());
    // The message shows the name in upper case, however the caller wrote it. Unlike the message of
    // setlib, it has no line breaks around it.
    r = expect_fatal([] { kloadpak("nothere.pak"); });
    EXPECT_EQ(r.out, "File not found in library: NOTHERE.PAK");
    r = expect_fatal([] { findfile("Other.Dat"); });
    EXPECT_EQ(r.out, "File not found in library: OTHER.DAT");
    r = expect_fatal([] { lib2buf("x"); });
    EXPECT_EQ(r.out, "File not found in library: X");
    // No plain file is tried, even when one of that name exists.
    put("plain.blk", {1, 0, 1, 0, 1});
    std::string plain = dir.file("plain.blk");
    r = expect_fatal([&] { kloadblock(plain.c_str()); });
    EXPECT_EQ(r.out, "File not found in library: " + upper(plain));

    // A truncated last entry is still listed with its full size.
    Bytes whole = read_bytes(lib);
    // LAST.DAT is stored last, so the cut takes three of its eight data bytes and leaves its entry
    // header whole. It is therefore found, and the failure comes only when the data is read.
    write_bytes(lib, Bytes(whole.begin(), whole.end() - 3));
    setlib(lib.c_str());
    r = expect_fatal([] { lib2buf("last.dat"); });
    EXPECT_EQ(r.out, "Read Failed (lib2buf).\n");

    // The library file disappears after setlib.
    std::filesystem::remove(lib);
    // PIC.BLK is still listed from the last setlib, but the file can no longer be opened. Loaders
    // with a failure result return it, null or -1, and can run in this process; kloadpalette and
    // lib2buf are fatal here and need a child.
    EXPECT_EQ(kloadpak("pic.blk"), nullptr);
    std::array<block, 2> t{};
    std::array<palette_entry, 256> pal{};
    EXPECT_EQ(kloadsprites(pal.data(), "pic.blk", t.data(), 0, 1), -1);
    EXPECT_EQ(kloadblock("pic.blk"), nullptr);
    r = expect_fatal([&] { kloadpalette("pic.blk", pal.data()); });
    EXPECT_EQ(r.out, "\nCannot find library file: " + lib + "\n");
    r = expect_fatal([] { lib2buf("pic.blk"); });
    EXPECT_EQ(r.out, "\nCannot find library file: " + lib + "\n");
}

TEST_F(Library, DamagedDirectoriesKeepTheEntriesBefore) {
    put("ONE", {1, 0, 1, 0, 11});
    put("TWO", {1, 0, 1, 0, 22});
    put("THREE", {1, 0, 1, 0, 33});
    make({dir.file("ONE"), dir.file("TWO"), dir.file("THREE")});
    Bytes good = read_bytes(lib);
    // The library header takes 21 bytes, the entry header of ONE 19 and its data 5, which gives
    // byte 45.
    size_t second = 21 + 19 + 5;  // where the entry header of TWO starts
    for (uint8_t bad_length : {0, 13, 255}) {
        Bytes f = good;
        // The first byte of an entry header is the length of the name, 1 to 12. The values tried
        // are the nearest ones outside that range and the largest a byte holds. The walk ends
        // there, so THREE is lost although its own bytes are intact.
        f[second] = bad_length;
        write_bytes(lib, f);
        setlib(lib.c_str());
        BlockPtr one(kloadblock("one"));
        ASSERT_NE(one.b, nullptr);
        EXPECT_EQ(one.pixels()[0], 11);
        EXPECT_EQ(expect_fatal([] { kloadblock("three"); }).out, "File not found in library: THREE");
    }
    // An absurd size on TWO: listed, and the walk ends there.
    Bytes f = good;
    // The last four of the 19 header bytes, here bytes 60 to 63 of the file, hold the size, which
    // becomes 4294967295. The next header would lie far past the end of the file, so THREE cannot
    // be reached.
    f[second + 15] = f[second + 16] = f[second + 17] = f[second + 18] = 0xFF;
    write_bytes(lib, f);
    setlib(lib.c_str());
    EXPECT_EQ(expect_fatal([] { lib2buf("two"); }).out, "Read Failed (lib2buf).\n");
    EXPECT_EQ(expect_fatal([] { kloadblock("three"); }).out, "File not found in library: THREE");
    // Only a header, or less: an empty directory.
    for (size_t len : {21, 20, 5, 0}) {
        write_bytes(lib, Bytes(good.begin(), good.begin() + static_cast<long>(len)));
        // setlib accepts even a file of 0 bytes and runs in this process; the failure shows only
        // when a name is looked up.
        setlib(lib.c_str());
        EXPECT_EQ(expect_fatal([] { kloadblock("one"); }).out, "File not found in library: ONE") << len;
    }
}

TEST_F(Library, CheckpasswordRightAfterSetlibAnswersForThatLibrary) {
    put("X", {0});
    make({dir.file("X")}, "owl");
    setlib(lib.c_str());
    // No loader has run since setlib, and the password in force is still empty, so the answer can
    // rest only on this library file and the argument.
    EXPECT_EQ(checkpassword("owl"), 1);
    EXPECT_EQ(checkpassword("ow"), 0);
}

#if !defined(_WIN32)
// What each loader gives for a file it cannot open, run in a child with an
// alarm, so that a load that waits shows as a hang: "null", "-1", "0", or
// the fatal message of kloadpalette.
std::string load_outcome(const char *loader, const std::string &name) {
    // A load that waits is ended by SIGALRM after ten seconds. That is not a normal exit, so
    // r.exited tells it apart from a returned result and from a fatal message, which both end the
    // child normally.
    ChildResult r = run_in_child([&] {
        ::alarm(10);
        std::array<palette_entry, 256> pal{};
        std::array<block, 4> table{};
        std::string l = loader;
        // The child's output is the only way the result gets back to the parent. One of these
        // lines matches the loader; an unknown loader name would print nothing and fail the
        // comparison.
        if (l == "kloadpak") std::printf("%s", kloadpak(name.c_str()) == nullptr ? "null" : "block");
        if (l == "kloadblock") std::printf("%s", kloadblock(name.c_str()) == nullptr ? "null" : "block");
        if (l == "kloadsprites") std::printf("%d", kloadsprites(pal.data(), name.c_str(), table.data(), 0, 3));
        // Prints nothing of its own: the outcome expected is the fatal message, and a load that
        // returned would leave the output empty.
        if (l == "kloadpalette") kloadpalette(name.c_str(), pal.data());
        if (l == "kloadfont") {
            kfont f = kloadfont(name.c_str());
            std::printf("%s", f == nullptr ? "null" : "font");
            kfreefont(f);
        }
    });
    EXPECT_TRUE(r.exited) << loader << " " << name << ": the load waited";
    return r.out;
}
#endif

TEST_F(Library, FoldersAndFifosAreFilesThatCannotBeOpened) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs FIFOs, fork and alarm";
#else
    // Opening a FIFO to read normally waits until something opens it to write. Nothing does so
    // here, so a loader that simply opened the path would hang.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.file("folder"));
    struct Case {
        const char *loader, *result;
    } cases[] = {{"kloadpak", "null"},
                 {"kloadblock", "null"},
                 {"kloadsprites", "-1"},
                 {"kloadfont", "null"},
                 {"kloadpalette", "\nCould not find palette file.\n"}};
    for (const char *special : {"fifo", "folder"})
        for (const Case &c : cases) EXPECT_EQ(load_outcome(c.loader, dir.file(special)), c.result) << c.loader << " " << special;

    // The same as the library file: setlib cannot open it, and a library
    // file that became one after setlib is a library file that cannot be
    // opened.
    for (const char *special : {"fifo", "folder"}) {
        // In a child with an alarm, since setlib is expected to be fatal and could otherwise wait
        // on the FIFO.
        std::string path = dir.file(special);
        ChildResult r = expect_fatal([&] {
            ::alarm(10);
            setlib(path.c_str());
        });
        EXPECT_EQ(r.out, "\nCannot find library file: " + path + "\n");
    }
    put("PIC.BLK", {1, 0, 1, 0, 42});
    make({dir.file("PIC.BLK")});
    setlib(lib.c_str());
    std::filesystem::remove(lib);
    for (const char *special : {"fifo", "folder"}) {
        // On the first pass nothing is there and remove just returns false; on the second it
        // clears away the FIFO, so that the folder can take the name.
        std::filesystem::remove(lib);
        if (std::string(special) == "fifo")
            ASSERT_EQ(::mkfifo(lib.c_str(), 0600), 0);
        else
            std::filesystem::create_directories(lib);
        for (const Case &c : cases) {
            // Only kloadpalette reports the library file. The others give the same result as for a
            // plain file that cannot be opened.
            std::string want = std::string(c.loader) == "kloadpalette" ? "\nCannot find library file: " + lib + "\n" : c.result;
            EXPECT_EQ(load_outcome(c.loader, "pic.blk"), want) << c.loader << " " << special;
        }
    }
#endif
}

TEST_F(Library, KlistlibListsTheFileAsInMemory) {
    put("a/DUP.DAT", {1, 2, 3});
    put("b/dup.dat", {9, 9});
    put("PICTURE.PCX", Bytes(300, 4));
    make({dir.file("a/DUP.DAT"), dir.file("b/dup.dat"), dir.file("PICTURE.PCX")}, "Key");
    Bytes bytes = read_bytes(lib);
    std::array<kel_lib_entry, 3> from_file{}, from_memory{};
    ASSERT_EQ(klistlib(lib.c_str(), "KEY", from_file.data(), 3), 3);
    ASSERT_EQ(klistlib_mem(bytes.data(), bytes.size(), "key", from_memory.data(), 3), 3);
    // Compares the structs whole, so the bytes of a name past its end must agree too; both arrays
    // start out zeroed.
    EXPECT_EQ(std::memcmp(from_file.data(), from_memory.data(), sizeof from_file), 0);
    EXPECT_STREQ(from_file[2].name, "PICTURE.PCX");
    EXPECT_EQ(from_file[2].size, 300u);
    // The offset is that of the data, behind the entry's own header: 21 + 57 + 5 = 83.
    EXPECT_EQ(from_file[2].offset, 21u + 3 * 19 + 3 + 2);
    // Together with the next check this leaves entries 0 and 2 findable; the second DUP.DAT is
    // listed but hidden by the first.
    EXPECT_EQ(from_file[0].findable + from_file[1].findable + from_file[2].findable, 2);
    EXPECT_EQ(from_file[1].findable, 0);

    // The listing changes nothing: no library file is set afterwards.
    EXPECT_EQ(lib2buf("dup.dat"), nullptr);
    std::string missing = dir.file("missing.lib");
    // A listing that fails is not fatal, unlike setlib with the same path: it returns -1 and
    // leaves the reason in kel_error.
    EXPECT_EQ(klistlib(missing.c_str(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(kel_error(), KEL_ERR_OPEN);
    EXPECT_EQ(std::string(kel_error_text()), missing + ": No such file or directory");
}

}  // namespace
