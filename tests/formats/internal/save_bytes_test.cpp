// ksavefile and ksavefile_flags: any bytes through the savers' save path,
// with their rules for what the name already is.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../image_support.h"
#include "save_forms.h"

using namespace kel_test;

namespace {

// Every test here runs in each form of the save path.
class SaveBytes : public SaveForms {};
KEL_TEST_EVERY_SAVE_FORM(SaveBytes);

TEST_P(SaveBytes, WritesTheBytesAndKeepsWhatTheSaversKeep) {
    TempDir dir;
    const Bytes data = text("some bytes of a format of our own");
    const std::string plain = dir.file("plain.dat");
    ASSERT_EQ(ksavefile(plain.c_str(), data.data(), data.size()), 0);
    EXPECT_EQ(read_bytes(plain), data);
    // Nothing at all is a file of 0 bytes.
    ASSERT_EQ(ksavefile(plain.c_str(), nullptr, 0), 0);
    EXPECT_EQ(read_bytes(plain).size(), 0u);

#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: the rest needs POSIX permission bits and symbolic links";
#endif
    // A 640 file stays 640; a link is followed and stays a link.
    ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
    ASSERT_EQ(ksavefile(plain.c_str(), data.data(), data.size()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const std::string link = dir.file("link.dat");
    std::filesystem::create_symlink("plain.dat", link);
    ASSERT_EQ(ksavefile(link.c_str(), "new", 3), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_bytes(plain), text("new"));
}

TEST_P(SaveBytes, RefusesFifosDevicesAndFolders) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs FIFOs and /dev/null (the Windows form has its own test)";
#else
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "WebAssembly under node sees a FIFO or a device as a plain file";
#endif
    TempDir dir;
    // A FIFO, a device and a folder are refused and left as they were.
    // (WebAssembly under node makes no FIFOs: mkfifo gives a plain file, so
    // the FIFO is tried in the native builds only.)
    const std::string fifo = dir.file("fifo");
    std::vector<std::string> targets{std::string("/dev/null"), dir.path().string()};
#ifndef __EMSCRIPTEN__
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    targets.insert(targets.begin(), fifo);
#endif
    for (const std::string &target : targets) {
        kel_clear_error();
        EXPECT_EQ(ksavefile(target.c_str(), "x", 1), 1) << target;
        EXPECT_EQ(kel_error(), KEL_ERR_OPEN) << target;
        EXPECT_EQ(std::string(kel_error_text()).rfind(target + ": cannot be created: ", 0), 0u) << kel_error_text();
    }
#ifndef __EMSCRIPTEN__
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
#endif
    // No temporary file is left behind.
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) files += e.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0);
#endif
}

// ksavefile_flags against each thing a name can already be: what it
// returns, records and leaves there.
TEST_P(SaveBytes, FlagsDecideWhatAnExistingNameGets) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs symbolic links and FIFOs";
#else
    TempDir dir;
    const std::string outside = dir.file("outside.dat");
    enum class Was { nothing, file, link, dangling_link, folder, fifo };
    struct Case {
        Was was;
        uint32_t flags;
        int32_t result;
        const char *message;  // after "NAME: "; "" for none
    } cases[] = {
        {Was::nothing, KEL_SAVE_KEEP_EXISTING, 0, ""},
        {Was::file, KEL_SAVE_KEEP_EXISTING, 1, "exists: not replaced"},
        {Was::link, KEL_SAVE_KEEP_EXISTING, 1, "exists: not replaced"},
        {Was::dangling_link, KEL_SAVE_KEEP_EXISTING, 1, "exists: not replaced"},
        {Was::folder, KEL_SAVE_KEEP_EXISTING, 1, "exists: not replaced"},
        {Was::nothing, KEL_SAVE_NO_FOLLOW, 0, ""},
        {Was::file, KEL_SAVE_NO_FOLLOW, 0, ""},
        {Was::link, KEL_SAVE_NO_FOLLOW, 0, ""},
        {Was::dangling_link, KEL_SAVE_NO_FOLLOW, 0, ""},
        {Was::folder, KEL_SAVE_NO_FOLLOW, 1, "cannot be created: it is a folder"},
        {Was::fifo, KEL_SAVE_NO_FOLLOW, 1, "cannot be created: it is not a regular file (a FIFO, a device or a socket)"},
        {Was::file, KEL_SAVE_KEEP_EXISTING | KEL_SAVE_NO_FOLLOW, 1, "exists: not replaced"},
        // Without the flush, the same.
        {Was::nothing, KEL_SAVE_KEEP_EXISTING | KEL_SAVE_NO_SYNC, 0, ""},
        {Was::file, KEL_SAVE_KEEP_EXISTING | KEL_SAVE_NO_SYNC, 1, "exists: not replaced"},
        {Was::file, KEL_SAVE_NO_FOLLOW | KEL_SAVE_NO_SYNC, 0, ""},
        {Was::link, KEL_SAVE_NO_FOLLOW | KEL_SAVE_NO_SYNC, 0, ""},
    };
    int k = 0;
    for (const Case &c : cases) {
#ifdef __EMSCRIPTEN__
        if (c.was == Was::fifo) continue;  // no FIFOs there (see above)
#endif
        const std::string name = dir.file("target" + std::to_string(k++));
        write_bytes(outside, text("outside"));
        switch (c.was) {
            case Was::nothing: break;
            case Was::file:
                write_bytes(name, text("old"));
                ASSERT_EQ(::chmod(name.c_str(), 0604), 0);
                break;
            case Was::link: std::filesystem::create_symlink(outside, name); break;
            case Was::dangling_link: std::filesystem::create_symlink(dir.file("nowhere"), name); break;
            case Was::folder: std::filesystem::create_directory(name); break;
            case Was::fifo: ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); break;
        }
        SCOPED_TRACE(name + " flags " + std::to_string(c.flags));
        kel_clear_error();
        EXPECT_EQ(ksavefile_flags(name.c_str(), "new", 3, c.flags), c.result);
        EXPECT_EQ(std::string(kel_error_text()), *c.message ? name + ": " + c.message : "");
        EXPECT_EQ(kel_error(), *c.message ? KEL_ERR_OPEN : KEL_OK);
        // A link is never written through.
        EXPECT_EQ(read_bytes(outside), text("outside"));
        struct stat st {};
        ASSERT_EQ(::lstat(name.c_str(), &st), c.was == Was::nothing && c.result != 0 ? -1 : 0);
        if (c.result == 0) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(read_bytes(name), text("new"));
            if (c.was == Was::file) {
                EXPECT_EQ(st.st_mode & 07777, 0604u) << "the replaced file's permissions";
            }
        } else if (c.was == Was::file) {
            EXPECT_EQ(read_bytes(name), text("old"));
        }
    }
    // Flags 0 is ksavefile: a link is followed; so it is with
    // KEL_SAVE_NO_SYNC alone.
    const std::string link = dir.file("followed");
    std::filesystem::create_symlink(outside, link);
    ASSERT_EQ(ksavefile_flags(link.c_str(), "via", 3, 0), 0);
    EXPECT_EQ(read_bytes(outside), text("via"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_EQ(ksavefile_flags(link.c_str(), "fast", 4, KEL_SAVE_NO_SYNC), 0);
    EXPECT_EQ(read_bytes(outside), text("fast"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // No temporary file is left behind.
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
#endif
}

TEST_P(SaveBytes, FlagsRefuseWhatNamesNoFile) {
    TempDir dir;
    struct Case {
        std::string name;
        uint32_t flags;
        int32_t code;
        std::string message;
    } cases[] = {
        {dir.file("x.dat"), 8, KEL_ERR_ARGUMENT, dir.file("x.dat") + ": unknown save flags 0x8"},
        {dir.file("x.dat"), KEL_SAVE_NO_SYNC | 0x100, KEL_ERR_ARGUMENT, dir.file("x.dat") + ": unknown save flags 0x104"},
        {dir.file("sub/"), KEL_SAVE_KEEP_EXISTING, KEL_ERR_ARGUMENT, dir.file("sub/") + ": names a folder, not a file"},
        {dir.file(".."), KEL_SAVE_NO_FOLLOW, KEL_ERR_ARGUMENT, dir.file("..") + ": names a folder, not a file"},
        {dir.file("none/x.dat"), KEL_SAVE_NO_FOLLOW, KEL_ERR_OPEN,
         dir.file("none/x.dat") + ": cannot be created: No such file or directory"},
    };
    for (const Case &c : cases) {
        kel_clear_error();
        EXPECT_EQ(ksavefile_flags(c.name.c_str(), "x", 1, c.flags), 1) << c.name;
        EXPECT_EQ(kel_error(), c.code) << c.name;
        EXPECT_EQ(std::string(kel_error_text()), c.message);
    }
    kel_clear_error();
    EXPECT_EQ(ksavefile_flags(dir.file("y.dat").c_str(), nullptr, 2, KEL_SAVE_KEEP_EXISTING), 1);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    // A relative name lands in the current folder (a name per form: the
    // forms' tests may run at once).
    const std::string relative = "kelos2-flags-test-" + save_form_name({GetParam(), 0}) + ".dat";
    EXPECT_EQ(std::filesystem::exists(relative), false);
    ASSERT_EQ(ksavefile_flags(relative.c_str(), "z", 1, KEL_SAVE_KEEP_EXISTING), 0);
    EXPECT_EQ(read_bytes(relative), text("z"));
    std::filesystem::remove(relative);
}

}  // namespace
