// The save path's temporaries: none with a name while a save runs where
// the file system has unnamed files; otherwise one pattern, locked while
// in use, and removed by the next save into the folder once its saver is
// gone.
#include <fcntl.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "io/save_file.h"
#include "kill_during.h"
#include "save_forms.h"
#include "temp_dir.h"

using kel_test::TempDir;
namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)
std::vector<std::string> names(const TempDir &dir) {
    std::vector<std::string> all;
    for (const auto &e : fs::directory_iterator(dir.path())) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
}

void make_file(const std::string &path, const std::string &text = "x") {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// True when name is ".TARGET.kelos2-" and 8 lower-case hexadecimal digits,
// followed by ".new" where provisional may be.
bool temp_of(const std::string &name, const std::string &target, bool provisional_too = false) {
    std::string head = "." + target + ".kelos2-";
    std::string rest = name.substr(0, head.size()) == head ? name.substr(head.size()) : "";
    if (provisional_too && rest.size() == 12 && rest.substr(8) == ".new") rest.resize(8);
    return rest.size() == 8 && rest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Sets the file's last change back by seconds.
void age(const std::string &path, int64_t seconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

bool save(const std::string &path, size_t bytes = 100) {
    kel::SaveFile out(path.c_str());
    std::vector<uint8_t> data(bytes, 7);
    out.write(data.data(), data.size());
    return out.commit();
}
#endif

// WebAssembly under node is one process, whose file system has neither
// unnamed files nor locks that another descriptor sees, and no other save
// there can be killed.
#ifdef __EMSCRIPTEN__
#define SKIP_IN_THE_BROWSER_FILE_SYSTEM(why) GTEST_SKIP() << "WebAssembly under node: " why
#else
#define SKIP_IN_THE_BROWSER_FILE_SYSTEM(why) static_cast<void>(0)
#endif

// Every save in these tests takes the path with named temporaries: as on a
// file system without unnamed files, and in the portable form of other
// systems.
class NamedTemporaries : public kel_test::SaveForms {};
INSTANTIATE_TEST_SUITE_P(Forms, NamedTemporaries, ::testing::Values(kel::SaveForm::named, kel::SaveForm::portable),
                         kel_test::save_form_name);

TEST(SavePath, UnnamedNewFileHasNoNameUntilItIsWhole) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs unnamed files (O_TMPFILE)";
#else
    SKIP_IN_THE_BROWSER_FILE_SYSTEM("no unnamed files");
    if (!kel::SaveFile::unnamed_files_possible()) GTEST_SKIP() << "SKIPPED: a build without unnamed files";
    TempDir dir;
    make_file(dir.file("old.dat"));
    kel::SaveFile out(dir.file("old.dat").c_str());
    ASSERT_TRUE(out);
    std::vector<uint8_t> data(1 << 20, 1);
    out.write(data.data(), data.size());
    EXPECT_EQ(names(dir), std::vector<std::string>{"old.dat"});
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(names(dir), std::vector<std::string>{"old.dat"});
    EXPECT_EQ(fs::file_size(dir.file("old.dat")), data.size());
#endif
}

TEST_P(NamedTemporaries, NewFileHasTheOnePatternAndIsLockedWhileInUse) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs flock (on Windows an open temporary cannot be deleted instead)";
#else
    SKIP_IN_THE_BROWSER_FILE_SYSTEM("no locks between descriptors");
    TempDir dir;
    kel::SaveFile out(dir.file("picture.pcx").c_str());
    ASSERT_TRUE(out);
    std::vector<std::string> now = names(dir);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_TRUE(temp_of(now[0], "picture.pcx")) << now[0];
    int fd = ::open(dir.file(now[0]).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the temporary is not locked";
    ::close(fd);
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(names(dir), std::vector<std::string>{"picture.pcx"});
#endif
}

// What the next save into the folder does with what is there.
TEST_P(NamedTemporaries, NextSaveRemovesOnlyTheLeftoversOfKilledSaves) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs flock and file times set through utimensat";
#else
    SKIP_IN_THE_BROWSER_FILE_SYSTEM("no locks between descriptors, no other process");
    struct Case {
        const char *what;
        const char *name;
        int64_t age_seconds;
        bool locked;  // held by a live save
        bool removed;
    } cases[] = {
        {"a temporary nobody holds", ".a.pcx.kelos2-0123abcd", 0, false, true},
        {"an old temporary nobody holds", ".a.pcx.kelos2-0123abcd", 86400, false, true},
        {"a temporary a save holds", ".a.pcx.kelos2-0123abcd", 86400, true, false},
        {"a fresh provisional temporary", ".a.pcx.kelos2-0123abcd.new", 0, false, false},
        {"a provisional temporary not quite stale", ".a.pcx.kelos2-0123abcd.new", kel::stale_temporary_seconds - 30, false,
         false},
        {"a stale provisional temporary", ".a.pcx.kelos2-0123abcd.new", kel::stale_temporary_seconds + 1, false, true},
        {"a stale provisional temporary a save holds", ".a.pcx.kelos2-0123abcd.new", 86400, true, false},
        {"seven digits", ".a.pcx.kelos2-0123abc", 86400, false, false},
        {"upper-case digits", ".a.pcx.kelos2-0123ABCD", 86400, false, false},
        {"no leading dot", "a.pcx.kelos2-0123abcd", 86400, false, false},
        {"no name before the marker", "..kelos2-0123abcd", 86400, false, false},
        {"another program's temporary", ".a.pcx.tmp0123abcd", 86400, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string left = dir.file(c.name);
        make_file(left);
        age(left, c.age_seconds);
        int holder = -1;
        if (c.locked) {
            holder = ::open(left.c_str(), O_RDONLY);
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
        ASSERT_TRUE(save(dir.file("b.pcx")));
        EXPECT_EQ(fs::exists(left), !c.removed);
        if (holder >= 0) ::close(holder);
    }
#endif
}

TEST_P(NamedTemporaries, NextSaveLeavesFoldersLinksAndOtherFoldersAlone) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs symbolic links";
#else
    TempDir dir, elsewhere;
    const std::string leftover = elsewhere.file(".a.pcx.kelos2-0123abcd");
    make_file(leftover);
    fs::create_directory(dir.file(".b.pcx.kelos2-0123abcd"));
    fs::create_symlink(leftover, dir.file(".c.pcx.kelos2-0123abcd"));
    ASSERT_TRUE(save(dir.file("d.pcx")));
    EXPECT_TRUE(fs::is_directory(dir.file(".b.pcx.kelos2-0123abcd")));
    EXPECT_TRUE(fs::is_symlink(dir.file(".c.pcx.kelos2-0123abcd")));
    EXPECT_TRUE(fs::exists(leftover));
#endif
}

TEST_P(NamedTemporaries, KilledSavesLeaveNothingOnceTheNextSaveHasRun) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs fork and SIGKILL";
#else
    TempDir dir;
    const std::string target = dir.file("big.dat");
    make_file(target, "old");
    int leaving = 0;  // kills after which a temporary was there
    kel_test::kill_repeatedly(
        kel_test::kill_rounds(12), std::chrono::milliseconds(30), [&] {
            for (;;) save(target, 16 << 20);
        },
        [&] { leaving += names(dir).size() > 1; });
    RecordProperty("kills_leaving_a_file", leaving);
    std::vector<std::string> left = names(dir);
    for (const std::string &name : left) {
        EXPECT_TRUE(name == "big.dat" || temp_of(name, "big.dat", true)) << name;
        // A kill between creating and locking leaves a provisional name,
        // removed once it is stale.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0)
            age(dir.file(name), kel::stale_temporary_seconds + 1);
    }
    ASSERT_TRUE(save(dir.file("other.dat")));
    EXPECT_EQ(names(dir), (std::vector<std::string>{"big.dat", "other.dat"}));
    EXPECT_TRUE(fs::file_size(target) == 3 || fs::file_size(target) == 16u << 20);
#endif
}

}  // namespace
