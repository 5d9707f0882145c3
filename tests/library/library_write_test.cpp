// kcreatelib, kaddlib and kcloselib: library files written through the
// public calls, read back by klistlib, setlib and the loaders.
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_support.h"

using kel_test::BlockPtr;
using kel_test::read_bytes;
using kel_test::TempDir;
using kel_test::write_bytes;

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<kel_lib_entry> listing(const std::string &lib, const char *password) {
    std::vector<kel_lib_entry> entries(16);
    int32_t n = klistlib(lib.c_str(), password, entries.data(), 16);
    entries.resize(static_cast<size_t>(n < 0 ? 0 : n));
    return entries;
}

// The names in folder that begin with a dot (the save path's temporaries).
int hidden_files(const TempDir &dir) {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) n += e.path().filename().string()[0] == '.';
    return n;
}

struct LibraryWriter : ::testing::Test {
    TempDir dir;
    std::string lib = dir.file("game.lib");
    void TearDown() override {
        setlib(nullptr);
        setpassword("");
    }
};

TEST_F(LibraryWriter, WritesWhatSetlibAndTheLoadersRead) {
    BlockPtr picture(kallocblock(5, 3));
    for (int i = 0; i < 15; ++i) picture.pixels()[i] = static_cast<uint8_t>(i * 17);
    const std::string blk = dir.file("pic.blk");
    ASSERT_EQ(ksaveblock(blk.c_str(), picture), 0);
    const Bytes block_file = read_bytes(blk);
    const Bytes first{1, 2, 3}, second{9, 9};

    kel_lib_writer *w = kcreatelib(lib.c_str(), "Owl", -4711);
    ASSERT_NE(w, nullptr) << kel_error_text();
    EXPECT_EQ(kaddlib(w, "pic.blk", block_file.data(), static_cast<uint32_t>(block_file.size())), 0);
    EXPECT_EQ(kaddlib(w, "Data.Bin", first.data(), 3), 0);
    EXPECT_EQ(kaddlib(w, "empty", nullptr, 0), 0);
    EXPECT_EQ(kaddlib(w, "DATA.BIN", second.data(), 2), 0);  // stored, never found
    EXPECT_EQ(kaddlib(w, "twelve.chars", first.data(), 1), 0);
    ASSERT_EQ(kcloselib(w, 0), 0) << kel_error_text();
    EXPECT_EQ(hidden_files(dir), 0);

    const std::vector<kel_lib_entry> entries = listing(lib, "OWL");
    ASSERT_EQ(entries.size(), 5u) << kel_error_text();
    struct Want {
        const char *name;
        uint32_t size;
        int32_t findable;
    } want[] = {{"PIC.BLK", static_cast<uint32_t>(block_file.size()), 1},
                {"DATA.BIN", 3, 1},
                {"EMPTY", 0, 1},
                {"DATA.BIN", 2, 0},
                {"TWELVE.CHARS", 1, 1}};
    uint64_t offset = 21;
    for (size_t i = 0; i < entries.size(); ++i) {
        offset += 19;
        EXPECT_STREQ(entries[i].name, want[i].name);
        EXPECT_EQ(entries[i].name_length, static_cast<int32_t>(std::strlen(want[i].name)));
        EXPECT_EQ(entries[i].size, want[i].size);
        EXPECT_EQ(entries[i].offset, offset);
        EXPECT_EQ(entries[i].findable, want[i].findable);
        EXPECT_EQ(entries[i].complete, 1);
        offset += want[i].size;
    }
    EXPECT_EQ(std::filesystem::file_size(lib), offset);
    EXPECT_EQ(klistlib(lib.c_str(), "OW", nullptr, 0), -1) << "the password is stored";
    EXPECT_EQ(kel_error(), KEL_ERR_PASSWORD);

    setlib(lib.c_str());
    setpassword("owl");
    BlockPtr loaded(kloadblock("PIC.BLK"));
    ASSERT_NE(loaded.b, nullptr) << kel_error_text();
    EXPECT_EQ(Bytes(loaded.b, loaded.b + 19), Bytes(picture.b, picture.b + 19));
    uint8_t *data = lib2buf("data.bin");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + 3), first);
    std::free(data);

    // A library file without a password opens with any.
    w = kcreatelib(lib.c_str(), nullptr, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(kcloselib(w, 0), 0);
    EXPECT_EQ(klistlib(lib.c_str(), "anything", nullptr, 0), 0);
}

TEST_F(LibraryWriter, RefusalsAndDiscardsLeaveTheOldFileWhole) {
    write_bytes(lib, {7, 7, 7});
    ASSERT_EQ(::chmod(lib.c_str(), 0640), 0);
    const std::string none = dir.file("none/x.lib");
    struct Refused {
        const char *what;
        std::string library;
        const char *password;
        int32_t code;
        std::string message;
    } refused[] = {
        {"16-byte password", lib, "sixteen-letters!", KEL_ERR_ARGUMENT, lib + ": a password of 16 bytes: at most 15 are stored"},
        {"password with a space", lib, "two words", KEL_ERR_ARGUMENT, lib + ": a password with a space cannot be stored"},
        {"missing folder", none, "", KEL_ERR_OPEN, none + ": cannot be created: No such file or directory"},
        {"a folder", dir.path().string(), "", KEL_ERR_OPEN, dir.path().string() + ": cannot be created: it is a folder"},
    };
    for (const Refused &c : refused) {
        kel_clear_error();
        EXPECT_EQ(kcreatelib(c.library.c_str(), c.password, 1), nullptr) << c.what;
        EXPECT_EQ(kel_error(), c.code) << c.what;
        EXPECT_EQ(std::string(kel_error_text()), c.message) << c.what;
    }

    // Bad entries are refused one by one; the writer goes on with the good.
    kel_lib_writer *w = kcreatelib(lib.c_str(), "", 3);
    ASSERT_NE(w, nullptr);
    const uint8_t byte = 5;
    struct BadEntry {
        const char *name;
        const void *data;
        uint32_t size;
        std::string message;
    } bad[] = {
        {"", &byte, 1, lib + ": an entry name of 0 bytes: 1 to 12 are stored"},
        {nullptr, &byte, 1, lib + ": an entry name of 0 bytes: 1 to 12 are stored"},
        {"thirteen.char", &byte, 1, lib + ": an entry name of 13 bytes: 1 to 12 are stored"},
        {"A", nullptr, 4, lib + ": no data (null) for the 4 bytes of A"},
    };
    for (const BadEntry &c : bad) {
        kel_clear_error();
        EXPECT_EQ(kaddlib(w, c.name, c.data, c.size), 1) << c.message;
        EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
        EXPECT_EQ(std::string(kel_error_text()), c.message);
    }
    EXPECT_EQ(kaddlib(w, "good", &byte, 1), 0);
    // Discarded: the old file stays, nothing is left beside it.
    EXPECT_EQ(kcloselib(w, 1), 0);
    EXPECT_EQ(read_bytes(lib), (Bytes{7, 7, 7}));
    EXPECT_EQ(hidden_files(dir), 0);

    // Written: it replaces the old file and keeps its permissions.
    w = kcreatelib(lib.c_str(), "", 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(kaddlib(w, "good", &byte, 1), 0);
    EXPECT_EQ(kcloselib(w, 0), 0);
    const std::vector<kel_lib_entry> entries = listing(lib, nullptr);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0].name, "GOOD");
#if !defined(_WIN32)  // POSIX permission bits
    struct stat st {};
    ASSERT_EQ(::stat(lib.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif

    kel_clear_error();
    EXPECT_EQ(kaddlib(nullptr, "x", &byte, 1), 1);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    EXPECT_EQ(kcloselib(nullptr, 0), 1);
}

}  // namespace
