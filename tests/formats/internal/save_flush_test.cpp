// The flushes of a save: the new file is flushed to the disk before it has
// the target's name and the folder after the rename; KEL_SAVE_NO_SYNC
// flushes neither. Seen through an fsync of this test program's own,
// which notes each call (and can make it fail) and then forwards to the
// system; the save path in the program's static library calls it.
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../image_support.h"
#include "save_forms.h"

using namespace kel_test;
namespace fs = std::filesystem;

namespace {

// One fsync: of a folder or a file, and what the target's name held then.
struct Flush {
    bool folder;
    Bytes target;  // {} when absent

    bool operator==(const Flush &o) const { return folder == o.folder && target == o.target; }
};

struct Watch {
    std::string target;
    std::vector<Flush> flushes;
    int fail_file_with = 0;    // the errno of a failed fsync of a file
    int fail_folder_with = 0;  // of a folder
};
Watch *watch = nullptr;

}  // namespace

extern "C" int fsync(int fd) {
    if (watch != nullptr) {
        struct stat st {};
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        watch->flushes.push_back({folder, fs::exists(watch->target) ? read_bytes(watch->target) : Bytes{}});
        const int fail = folder ? watch->fail_folder_with : watch->fail_file_with;
        if (fail != 0) {
            errno = fail;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

class SaveFlush : public SaveForms {
protected:
    void TearDown() override {
        watch = nullptr;
        SaveForms::TearDown();
    }
};
KEL_TEST_EVERY_SAVE_FORM(SaveFlush);

const Bytes old_bytes = text("old");

TEST_P(SaveFlush, TheFileBeforeItIsNamedAndTheFolderAfter) {
    TempDir dir;
    const std::string target = dir.file("t.dat");
    Palette palette{};
    BlockPtr picture(kallocblock(8, 8));
    struct Case {
        const char *what;
        bool exists;  // the target, holding old_bytes
        std::function<int32_t()> save;
        bool flushed;
    } cases[] = {
        {"ksavefile over a file", true, [&] { return ksavefile(target.c_str(), "new", 3); }, true},
        {"ksavefile of a new file", false, [&] { return ksavefile(target.c_str(), "new", 3); }, true},
        {"a saver", true, [&] { return ksavepcx(target.c_str(), picture, palette.data()); }, true},
        {"kcreatelib", true, [&] { return kcloselib(kcreatelib(target.c_str(), "", 0), 0); }, true},
        {"keeping what exists", false,
         [&] { return ksavefile_flags(target.c_str(), "new", 3, KEL_SAVE_KEEP_EXISTING); }, true},
        {"not following links", true, [&] { return ksavefile_flags(target.c_str(), "new", 3, KEL_SAVE_NO_FOLLOW); },
         true},
        {"KEL_SAVE_NO_SYNC", true, [&] { return ksavefile_flags(target.c_str(), "new", 3, KEL_SAVE_NO_SYNC); }, false},
        {"KEL_SAVE_NO_SYNC, not following links", true,
         [&] { return ksavefile_flags(target.c_str(), "new", 3, KEL_SAVE_NO_SYNC | KEL_SAVE_NO_FOLLOW); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(target);
        if (c.exists) write_bytes(target, old_bytes);
        Watch w{target, {}, 0, 0};
        watch = &w;
        ASSERT_EQ(c.save(), 0) << kel_error_text();
        watch = nullptr;
        // The new file is flushed while the name still holds the old one
        // (or nothing); the folder once the name holds the new file.
        std::vector<Flush> expected;
        if (c.flushed) expected = {{false, c.exists ? old_bytes : Bytes{}}, {true, read_bytes(target)}};
        EXPECT_EQ(w.flushes, expected);
        EXPECT_NE(read_bytes(target), old_bytes);
    }
}

// A file that cannot be flushed is not named: the save fails as a failed
// write does and the old file stays. A folder that cannot be flushed does
// not undo a save that is done.
TEST_P(SaveFlush, AFailedFlushOfTheFileFailsTheSaveAndOfTheFolderDoesNot) {
    TempDir dir;
    const std::string target = dir.file("t.dat");
    write_bytes(target, old_bytes);
    Watch w{target, {}, EIO, 0};
    watch = &w;
    kel_clear_error();
    EXPECT_EQ(ksavefile(target.c_str(), "new", 3), 1);
    EXPECT_EQ(kel_error(), KEL_ERR_IO);
    EXPECT_EQ(std::string(kel_error_text()), target + ": cannot be written: " + std::strerror(EIO));
    EXPECT_EQ(read_bytes(target), old_bytes);
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"t.dat"});

    w = Watch{target, {}, 0, EIO};
    EXPECT_EQ(ksavefile(target.c_str(), "new", 3), 0);
    EXPECT_EQ(read_bytes(target), text("new"));
    EXPECT_EQ(w.flushes.size(), 2u);
}

}  // namespace
#endif
