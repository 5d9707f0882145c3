// kcreatelib, kaddlib and kcloselib: library files written through the
// public calls, read back by klistlib, setlib and the loaders.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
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

// A failed listing, -1, becomes an empty vector, so the size check in the test catches it and can
// show kel_error_text. There is room for 16 entries; the tests here list at most five.
std::vector<kel_lib_entry> listing(const std::string &lib, const char *password) {
    std::vector<kel_lib_entry> entries(16);
    int32_t n = klistlib(lib.c_str(), password, entries.data(), 16);
    entries.resize(static_cast<size_t>(n < 0 ? 0 : n));
    return entries;
}

// The names in folder that begin with a dot (the save path's temporaries).
int hidden_files(const TempDir &dir) {
    // Called after a library is closed or a save has failed, to show that no temporary was left
    // beside the target.
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) n += e.path().filename().string()[0] == '.';
    return n;
}

// The library files are made in this process by the public calls, so these tests need no child
// process. The library file and password are process-wide, and TearDown resets them before dir
// goes away.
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
    // Fifteen different values from 0 to 238, so a shifted or swapped pixel would show.
    for (int i = 0; i < 15; ++i) picture.pixels()[i] = static_cast<uint8_t>(i * 17);
    const std::string blk = dir.file("pic.blk");
    ASSERT_EQ(ksaveblock(blk.c_str(), picture), 0);
    const Bytes block_file = read_bytes(blk);
    const Bytes first{1, 2, 3}, second{9, 9};

    kel_lib_writer *w = kcreatelib(lib.c_str(), "Owl", -4711);
    ASSERT_NE(w, nullptr) << kel_error_text();
    EXPECT_EQ(kaddlib(w, "pic.blk", block_file.data(), static_cast<uint32_t>(block_file.size())), 0);
    EXPECT_EQ(kaddlib(w, "Data.Bin", first.data(), 3), 0);
    // Null data is accepted for a size of 0. With any other size it is refused, as the bad entries
    // in the next test show.
    EXPECT_EQ(kaddlib(w, "empty", nullptr, 0), 0);
    EXPECT_EQ(kaddlib(w, "DATA.BIN", second.data(), 2), 0);  // stored, never found
    EXPECT_EQ(kaddlib(w, "twelve.chars", first.data(), 1), 0);
    // A second argument of 0 writes the file; 1 would discard it. Either way this ends the writer,
    // and w is used again only for a new one.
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
    // Follows the layout by hand: a header of 21 bytes, then for each entry 19 bytes of header and
    // its data. The first data thus begins at byte 40, and the empty entry moves the offset on by
    // just 19.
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
    // After the loop offset is the end of the last entry's data, so this shows that nothing
    // follows it in the file.
    EXPECT_EQ(std::filesystem::file_size(lib), offset);
    EXPECT_EQ(klistlib(lib.c_str(), "OW", nullptr, 0), -1) << "the password is stored";
    EXPECT_EQ(kel_error(), KEL_ERR_PASSWORD);

    setlib(lib.c_str());
    setpassword("owl");
    BlockPtr loaded(kloadblock("PIC.BLK"));
    ASSERT_NE(loaded.b, nullptr) << kel_error_text();
    // A block in memory is 4 bytes of dimensions and then its pixels: 4 + 5 x 3 = 19.
    EXPECT_EQ(Bytes(loaded.b, loaded.b + 19), Bytes(picture.b, picture.b + 19));
    // Two entries have this name, and the first one stored must be found. The buffer belongs to
    // the caller, who frees it.
    uint8_t *data = lib2buf("data.bin");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + 3), first);
    std::free(data);

    // A library file without a password opens with any.
    w = kcreatelib(lib.c_str(), nullptr, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(kcloselib(w, 0), 0);
    // Here 0 is the number of entries in an empty library, not a failure, which would be -1.
    EXPECT_EQ(klistlib(lib.c_str(), "anything", nullptr, 0), 0);
}

TEST_F(LibraryWriter, RefusalsAndDiscardsLeaveTheOldFileWhole) {
    write_bytes(lib, {7, 7, 7});
    // The mode is set explicitly so that the end of the test can check that the replacing file
    // takes it over.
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
        // Clears the last error so that the code and message checked below must come from this
        // call.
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
        // A refused entry does not spoil the writer: the good entry after the loop is still
        // accepted.
        EXPECT_EQ(kaddlib(w, c.name, c.data, c.size), 1) << c.message;
        EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
        EXPECT_EQ(std::string(kel_error_text()), c.message);
    }
    EXPECT_EQ(kaddlib(w, "good", &byte, 1), 0);
    // Discarded: the old file stays, nothing is left beside it.
    EXPECT_EQ(kcloselib(w, 1), 0);
    // Covers the refused kcreatelib calls on this path as well as the discarded writer: none of
    // them touched the file.
    EXPECT_EQ(read_bytes(lib), (Bytes{7, 7, 7}));
    EXPECT_EQ(hidden_files(dir), 0);

    // Written: it replaces the old file and keeps its permissions.
    w = kcreatelib(lib.c_str(), "", 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(kaddlib(w, "good", &byte, 1), 0);
    EXPECT_EQ(kcloselib(w, 0), 0);
    const std::vector<kel_lib_entry> entries = listing(lib, nullptr);
    // Exactly one entry: what was added to the discarded writer does not turn up in the new file.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0].name, "GOOD");
#if !defined(_WIN32)  // POSIX permission bits
    struct stat st {};
    ASSERT_EQ(::stat(lib.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif

    kel_clear_error();
    // A null writer is refused with the return value 1, by kaddlib and kcloselib alike.
    EXPECT_EQ(kaddlib(nullptr, "x", &byte, 1), 1);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    EXPECT_EQ(kcloselib(nullptr, 0), 1);
}

// An entry written in pieces gives the same file, byte for byte, as
// kaddlib with the whole data; the writer's state is checked at each step,
// a refusal leaving it as it was, and an entry left unfinished or ended
// short keeps the file from being written.
TEST_F(LibraryWriter, EntriesInPiecesGiveTheBytesOfKaddlib) {
    Bytes data(200000);
    // i * 7 alone would repeat every 256 bytes; adding i / 251 shifts the later runs, so misplaced
    // pieces show. Byte 0 is 0, while byte 256 is 1793 cut to 8 bits, which is 1.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::string whole = dir.file("whole.lib"), pieces = dir.file("pieces.lib");
    kel_lib_writer *w = kcreatelib(whole.c_str(), "owl", 99);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(kaddlib(w, "big.dat", data.data(), static_cast<uint32_t>(data.size())), 0);
    ASSERT_EQ(kaddlib(w, "empty", nullptr, 0), 0);
    ASSERT_EQ(kcloselib(w, 0), 0);

    // The same password and number as for the first file, so that only the way the entries are
    // written differs.
    w = kcreatelib(pieces.c_str(), "owl", 99);
    ASSERT_NE(w, nullptr);
    // Checks a refusal by its return value, error code and a part of its message. The error is not
    // cleared beforehand, so it is the message that ties the failure to this call.
    auto refused = [&](int32_t rc, const char *says) {
        EXPECT_EQ(rc, 1) << says;
        EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT) << says;
        EXPECT_NE(std::string(kel_error_text()).find(says), std::string::npos) << kel_error_text();
    };
    refused(kaddlib_piece(w, data.data(), 1), "no entry begun");
    refused(kaddlib_end(w), "no entry begun");
    refused(kaddlib_begin(w, "", 1), "an entry name of 0 bytes");
    refused(kaddlib_begin(w, "thirteen.char", 1), "an entry name of 13 bytes");
    // Succeeds because the two refused calls above began no entry. From here until kaddlib_end no
    // other entry can be begun or added.
    ASSERT_EQ(kaddlib_begin(w, "big.dat", static_cast<uint32_t>(data.size())), 0);
    refused(kaddlib_begin(w, "other", 1), "the entry BIG.DAT is not ended");
    refused(kaddlib(w, "other", data.data(), 1), "the entry BIG.DAT is not ended");
    refused(kaddlib_piece(w, nullptr, 5), "no data (null)");
    // Pieces of uneven sizes, one of them empty; one too many is refused.
    size_t done = 0;
    for (size_t n : {size_t{1}, size_t{65536}, size_t{0}, size_t{99999}}) {
        ASSERT_EQ(kaddlib_piece(w, data.data() + done, n), 0) << kel_error_text();
        done += n;
    }
    // The loop has given 165536 bytes, so 34464 remain and this piece offers 34465. It must be
    // refused before it is copied, since its last byte lies past the end of data. The next line
    // shows that none of it was taken.
    refused(kaddlib_piece(w, data.data() + done, data.size() - done + 1), "which has room for");
    ASSERT_EQ(kaddlib_piece(w, data.data() + done, data.size() - done), 0);
    ASSERT_EQ(kaddlib_end(w), 0);
    // An empty entry needs no piece between begin and end. The name is in upper case here and in
    // lower case in the other file; both are stored in upper case, so the bytes still agree.
    ASSERT_EQ(kaddlib_begin(w, "EMPTY", 0), 0);
    ASSERT_EQ(kaddlib_end(w), 0);
    ASSERT_EQ(kcloselib(w, 0), 0);
    EXPECT_EQ(read_bytes(pieces), read_bytes(whole));

    // Not ended, or ended short: the file is not written, an old one stays.
    for (bool end_short : {false, true}) {
        write_bytes(lib, {'o', 'l', 'd'});
        w = kcreatelib(lib.c_str(), nullptr, 1);
        ASSERT_NE(w, nullptr);
        // Ten bytes are announced and four given. One pass leaves the entry open; the other ends
        // it 6 bytes short, after which the writer refuses further entries too.
        ASSERT_EQ(kaddlib_begin(w, "part", 10), 0);
        ASSERT_EQ(kaddlib_piece(w, data.data(), 4), 0);
        if (end_short) {
            refused(kaddlib_end(w), "ended 6 bytes short");
            refused(kaddlib(w, "more", data.data(), 1), "cannot be whole");
        }
        // Asked to write, kcloselib refuses, but it still ends the writer and clears away its
        // temporary file.
        EXPECT_EQ(kcloselib(w, 0), 1);
        EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
        EXPECT_EQ(read_bytes(lib), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(hidden_files(dir), 0);
    }
    EXPECT_EQ(kaddlib_begin(nullptr, "x", 1), 1);
    EXPECT_EQ(kaddlib_piece(nullptr, data.data(), 1), 1);
    EXPECT_EQ(kaddlib_end(nullptr), 1);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
}

// ksavefile_pieces writes the bytes its source gives, piece by piece, as
// ksavefile writes them whole; a source that gives up leaves no file.
TEST_F(LibraryWriter, SavingInPiecesGivesTheBytesOfKsavefile) {
    // The state behind give: at is the next byte to hand out, largest the biggest piece asked for,
    // and fail_at the end beyond which the source gives up. The default, SIZE_MAX, lets it run to
    // the end.
    struct Source {
        const Bytes *data;
        size_t at = 0, largest = 0, fail_at = SIZE_MAX;
    };
    // Fills the buffer and returns 0, or returns 1 to give up. It captures nothing, so it can be
    // passed as a plain function pointer, with its state coming in through user.
    auto give = [](void *user, void *buffer, size_t size) -> int32_t {
        Source &s = *static_cast<Source *>(user);
        if (s.at + size > s.fail_at) return 1;
        std::memcpy(buffer, s.data->data() + s.at, size);
        s.at += size;
        s.largest = std::max(s.largest, size);
        return 0;
    };
    // Not a multiple of the piece size of 65536: four full pieces and a last one of 37857 bytes.
    Bytes data(300001);
    // Mixing in i >> 9 makes pieces differ from one another: byte 0 is 0, while byte 65536 is 128.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ (i >> 9));
    for (uint32_t flags : {0u, KEL_SAVE_KEEP_EXISTING, KEL_SAVE_NO_FOLLOW}) {
        SCOPED_TRACE(flags);
        // A new name for each flag, so that the first save does not meet a file from an earlier
        // pass.
        const std::string file = dir.file("out" + std::to_string(flags));
        Source s{&data};
        ASSERT_EQ(ksavefile_pieces(file.c_str(), data.size(), give, &s, flags), 0) << kel_error_text();
        EXPECT_EQ(read_bytes(file), data);
        EXPECT_EQ(s.largest, size_t{KEL_SAVE_PIECE_BYTES});
        // A source that gives up: the old file stays.
        write_bytes(file, {'o', 'l', 'd'});
        Source broken{&data};
        // The first piece ends at byte 65536 and passes. The second would end at 131072, beyond
        // 100000, so the source gives up and the message names byte 65536.
        broken.fail_at = 100000;
        kel_clear_error();
        // The mask drops KEL_SAVE_KEEP_EXISTING: the old file is there by now, and the failure
        // wanted is that of the source.
        EXPECT_EQ(ksavefile_pieces(file.c_str(), data.size(), give, &broken, flags & KEL_SAVE_NO_FOLLOW), 1);
        EXPECT_EQ(kel_error(), KEL_ERR_IO);
        EXPECT_EQ(std::string(kel_error_text()), file + ": the data to save could not be read (at byte 65536 of 300001)");
        EXPECT_EQ(read_bytes(file), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(hidden_files(dir), 0);
    }
    kel_clear_error();
    EXPECT_EQ(ksavefile_pieces(dir.file("x").c_str(), 1, nullptr, nullptr, 0), 1);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    // 8 is not among the flags used above. It has to be refused before the source is called, since
    // give would dereference the null user.
    EXPECT_EQ(ksavefile_pieces(dir.file("x").c_str(), 1, give, nullptr, 8), 1);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
}

}  // namespace
