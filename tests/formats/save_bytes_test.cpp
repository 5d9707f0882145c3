// ksavefile: any bytes through the savers' save path, with its rules for
// what the name already is.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "image_support.h"

using namespace kel_test;

namespace {

// The steps share one file and depend on their order. plain.dat is created, emptied, given mode
// 0640 and saved again, then replaced through link.dat, so each check builds on the state the step
// before left behind.
TEST(SaveBytes, WritesTheBytesAndKeepsWhatTheSaversKeep) {
    TempDir dir;
    const Bytes data = text("some bytes of a format of our own");
    const std::string plain = dir.file("plain.dat");
    ASSERT_EQ(ksavefile(plain.c_str(), data.data(), data.size()), 0);
    EXPECT_EQ(read_bytes(plain), data);
    // Nothing at all is a file of 0 bytes.
    ASSERT_EQ(ksavefile(plain.c_str(), nullptr, 0), 0);
    EXPECT_EQ(read_bytes(plain).size(), 0u);

    // A 640 file stays 640; a link is followed and stays a link.
    ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
    ASSERT_EQ(ksavefile(plain.c_str(), data.data(), data.size()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(plain.c_str(), &st), 0);
    // The mask 07777 drops the file type bits from st_mode and keeps the permissions with the
    // setuid, setgid and sticky bits, so 0640 is compared exactly.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const std::string link = dir.file("link.dat");
    // The link text is relative, so it resolves against the folder holding the link, not against
    // the current folder.
    std::filesystem::create_symlink("plain.dat", link);
    ASSERT_EQ(ksavefile(link.c_str(), "new", 3), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Reading by the plain name, not by the link, proves that the bytes reached the file the link
    // names.
    EXPECT_EQ(read_bytes(plain), text("new"));
}

TEST(SaveBytes, RefusesFifosDevicesAndFolders) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "WebAssembly under node sees a FIFO or a device as a plain file";
#endif
    TempDir dir;
    // A FIFO, a device and a folder are refused and left as they were.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &target : {fifo, std::string("/dev/null"), dir.path().string()}) {
        kel_clear_error();
        EXPECT_EQ(ksavefile(target.c_str(), "x", 1), 1) << target;
        EXPECT_EQ(kel_error(), KEL_ERR_OPEN) << target;
        EXPECT_EQ(std::string(kel_error_text()).rfind(target + ": cannot be created: ", 0), 0u) << kel_error_text();
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // No temporary file is left behind.
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) files += e.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0);
}

}  // namespace
