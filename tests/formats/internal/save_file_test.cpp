// Saving over a file: a save that cannot be written whole reports it and
// leaves the old file as it was; a new file gets the permissions of any new
// file; links are followed; folders, FIFOs and missing folders cannot be
// created.
#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <array>
#include <cstring>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "kill_during.h"
#include "save_forms.h"
#include "temp_dir.h"
#include "test_support.h"

using kel_test::BlockPtr;
using kel_test::read_bytes;
using kel_test::run_in_child;
using kel_test::TempDir;
using kel_test::write_bytes;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Each saver, with what it gives for a file that cannot be created; a large
// enough picture that every file is over 1000 bytes.
struct Saver {
    const char *name;
    int cannot_create;  // ksavepalette returns nothing: 0 here
    std::function<int(const char *)> save;
};

// A small picture to save.
[[maybe_unused]] block savers_picture() {
    static BlockPtr picture(kallocblock(60, 40));
    return picture;
}

std::vector<Saver> savers() {
    static std::mt19937 rng(12);
    static BlockPtr picture(kallocblock(60, 40));
    kel_test::fill_random(picture, rng, 0.1);
    static std::array<palette_entry, 256> palette{};
    static std::array<block, 3> table{};
    table[1] = picture;
    return {
        {"ksavepak", 1, [](const char *n) { return ksavepak(n, picture); }},
        {"ksaveblock", 1, [](const char *n) { return ksaveblock(n, picture); }},
        {"ksavesprites", -1, [](const char *n) { return ksavesprites(palette.data(), n, table.data(), 0, 2); }},
        {"ksavepalette", 0, [](const char *n) { ksavepalette(n, palette.data()); return 0; }},
        {"ksavepcx", 1, [](const char *n) { return ksavepcx(n, picture, palette.data()); }},
        {"ksavebmp", 1, [](const char *n) { return ksavebmp(n, picture, palette.data()); }},
        {"ksavecel", 1, [](const char *n) { return ksavecel(n, picture, palette.data()); }},
    };
}

std::vector<std::string> folder_names(const TempDir &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every test here runs in each form of the save path.
class SaveFile : public kel_test::SaveForms {};
KEL_TEST_EVERY_SAVE_FORM(SaveFile);

#if !defined(_WIN32)
int xfsz_handled = 0;
void count_xfsz(int) { ++xfsz_handled; }
#endif

TEST_P(SaveFile, SaveBeyondTheFileSizeLimitFailsAndKeepsTheOldFileWhole) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs a file-size limit (setrlimit, SIGXFSZ), which Windows lacks";
#else
    SKIP_WITHOUT_CHILD_PROCESSES();
    // Whatever the program does with SIGXFSZ, the save only fails: the
    // signal does not end the program, reach its handler or stay pending,
    // and the program's signal mask is as it was.
    struct Disposition {
        const char *what;
        void (*set)();
    } dispositions[] = {
        {"SIGXFSZ at its default", [] { std::signal(SIGXFSZ, SIG_DFL); }},
        {"SIGXFSZ ignored", [] { std::signal(SIGXFSZ, SIG_IGN); }},
        {"SIGXFSZ handled", [] { std::signal(SIGXFSZ, count_xfsz); }},
        {"SIGXFSZ blocked", [] {
             sigset_t s;
             sigemptyset(&s);
             sigaddset(&s, SIGXFSZ);
             ::sigprocmask(SIG_BLOCK, &s, nullptr);
         }},
    };
    for (const Disposition &d : dispositions) {
        for (const Saver &s : savers()) {
            SCOPED_TRACE(std::string(s.name) + ", " + d.what);
            TempDir dir;
            const std::string target = dir.file("old.dat");
            Bytes old(5000);
            for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i * 7);
            write_bytes(target, old);
            // In a child: the limit makes every write past 500 bytes fail
            // with EFBIG, as a full disk would.
            kel_test::ChildResult r = run_in_child([&] {
                d.set();
                sigset_t before, after, pending;
                ::sigprocmask(SIG_BLOCK, nullptr, &before);
                rlimit limit{500, 500};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(98);
                std::printf("%d", s.save(target.c_str()));
                ::sigprocmask(SIG_BLOCK, nullptr, &after);
                ::sigpending(&pending);
                if (sigismember(&before, SIGXFSZ) != sigismember(&after, SIGXFSZ)) ::_exit(97);
                if (sigismember(&pending, SIGXFSZ) || xfsz_handled != 0) ::_exit(96);
            });
            ASSERT_EQ(r.exit_code, 99) << r.err;
            if (s.cannot_create != 0) {
                EXPECT_EQ(r.out, std::to_string(s.cannot_create));
            }
            EXPECT_EQ(read_bytes(target), old);
            EXPECT_EQ(folder_names(dir), std::vector<std::string>{"old.dat"}) << "the new file was left behind";

            // Without the limit the same save replaces the file.
            EXPECT_EQ(s.save(target.c_str()), 0);
            EXPECT_NE(read_bytes(target), old);
            EXPECT_EQ(folder_names(dir), std::vector<std::string>{"old.dat"});
        }
    }
#endif
}

// A saver killed at random moments of large saves leaves nothing in the
// folder but the old file, whole, or the new one, whole, once the next save
// there has removed the temporary name a kill between naming the new file
// and renaming it over the target leaves (the test's properties count the
// kills that left one). With named temporaries, a kill between creating
// the new file and locking it leaves a provisional name, which the next
// save removes once it is stale: such names are aged here.
TEST_P(SaveFile, KilledSavesLeaveNothingBehind) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs fork and SIGKILL, which Windows lacks";
#else
    SKIP_WITHOUT_CHILD_PROCESSES();
    static BlockPtr big(kallocblock(4096, 4096));
    std::mt19937 rng(5);
    kel_test::fill_random(big, rng, 0.3);
    static std::array<palette_entry, 256> palette{};
    static std::array<block, 3> table{big, nullptr, big};
    struct Large {
        const char *name;
        std::function<int(const char *)> save;
    } large[] = {
        {"ksavepak", [](const char *n) { return ksavepak(n, big); }},
        {"ksaveblock", [](const char *n) { return ksaveblock(n, big); }},
        {"ksavesprites", [](const char *n) { return ksavesprites(palette.data(), n, table.data(), 0, 2); }},
        {"ksavepalette", [](const char *n) { ksavepalette(n, palette.data()); return 0; }},
        {"ksavepcx", [](const char *n) { return ksavepcx(n, big, palette.data()); }},
        {"ksavebmp", [](const char *n) { return ksavebmp(n, big, palette.data()); }},
        {"ksavecel", [](const char *n) { return ksavecel(n, big, palette.data()); }},
    };
    for (const Large &s : large) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        const std::string target = dir.file("saved.dat");
        ASSERT_EQ(s.save(target.c_str()), 0);
        const Bytes whole = read_bytes(target);
        write_bytes(target, {1, 2, 3});
        // Kills after which something besides the target was left.
        int leaving = 0;
        kel_test::kill_repeatedly(
            kel_test::kill_rounds(12), std::chrono::milliseconds(40), [&] {
                for (;;) s.save(target.c_str());
            },
            [&] { leaving += folder_names(dir).size() > 1; });
        Bytes now = read_bytes(target);
        EXPECT_TRUE(now == whole || now == (Bytes{1, 2, 3})) << "a file of " << now.size() << " bytes";
        RecordProperty(std::string(s.name) + "_kills_leaving_a_file", leaving);
        for (const std::string &name : folder_names(dir)) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0) {
                const std::string path = dir.file(name);
                timespec times[2] = {};
                times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - kel::stale_temporary_seconds - 1;
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
            }
        }
        ASSERT_EQ(s.save(dir.file("other.dat").c_str()), 0);
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"other.dat", "saved.dat"}));
    }
#endif
}

TEST_P(SaveFile, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirPermissions) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs POSIX permission bits and the umask";
#else
    SKIP_WITHOUT_CHILD_PROCESSES();
    for (const Saver &s : savers()) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        kel_test::ChildResult r = run_in_child([&] {
            ::umask(027);
            s.save(dir.file("new.dat").c_str());
            write_bytes(dir.file("kept.dat"), {1});
            ::chmod(dir.file("kept.dat").c_str(), 0604);
            s.save(dir.file("kept.dat").c_str());
        });
        ASSERT_EQ(r.exit_code, 99);
        EXPECT_EQ(fs::status(dir.file("new.dat")).permissions(), static_cast<fs::perms>(0640));
        EXPECT_EQ(fs::status(dir.file("kept.dat")).permissions(), static_cast<fs::perms>(0604));
        EXPECT_GT(fs::file_size(dir.file("kept.dat")), 1u);
    }
#endif
}

TEST_P(SaveFile, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs symbolic links, which Windows programs do not make";
#else
    for (const Saver &s : savers()) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        fs::create_directories(dir.file("real"));
        write_bytes(dir.file("real/file.dat"), {1, 2, 3});
        fs::create_symlink("real/file.dat", dir.file("link.dat"));
        fs::create_symlink("real/absent.dat", dir.file("dangling.dat"));
        EXPECT_EQ(s.save(dir.file("link.dat").c_str()), 0);
        EXPECT_EQ(s.save(dir.file("dangling.dat").c_str()), 0);
        EXPECT_TRUE(fs::is_symlink(dir.file("link.dat")));
        EXPECT_TRUE(fs::is_symlink(dir.file("dangling.dat")));
        EXPECT_GT(fs::file_size(dir.file("real/file.dat")), 3u);
        EXPECT_TRUE(fs::is_regular_file(dir.file("real/absent.dat")));
        // The new file was made beside the file, not beside the link.
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"dangling.dat", "link.dat", "real"}));
    }
#endif
}

TEST_P(SaveFile, FoldersFifosLoopsAndMissingFoldersCannotBeCreated) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs FIFOs, symbolic links, fork and alarm (the Windows form has its own test)";
#else
    SKIP_WITHOUT_CHILD_PROCESSES();
    for (const Saver &s : savers()) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        fs::create_directories(dir.file("folder"));
        ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
        fs::create_symlink("loop2", dir.file("loop1"));
        fs::create_symlink("loop1", dir.file("loop2"));
        for (const char *name : {"folder", "fifo", "loop1", "missing/x.dat", "folder/"}) {
            SCOPED_TRACE(name);
            // In a child, so that a save that waits on the FIFO shows as a hang.
            kel_test::ChildResult r = run_in_child([&] {
                ::alarm(10);
                std::printf("%d", s.save(dir.file(name).c_str()));
            });
            ASSERT_EQ(r.exit_code, 99) << "the save did not return";
            if (s.cannot_create != 0) {
                EXPECT_EQ(r.out, std::to_string(s.cannot_create));
            }
        }
        EXPECT_TRUE(fs::is_directory(dir.file("folder")));
        EXPECT_TRUE(fs::is_empty(dir.file("folder")));
        EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"fifo", "folder", "loop1", "loop2"}));
    }
#endif
}

// A folder the process may not write takes no save, also of a file there
// that it may write: the new file is made beside the old one. The message
// names the folder the new file goes into (through a link, the folder of
// the file it names) and says why. As root, which no permission stops,
// the saves run as the user nobody.
TEST_P(SaveFile, AFolderThatCannotBeWrittenTakesNoSaveAndTheMessageSaysWhy) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs POSIX folder permissions and setuid";
#else
    SKIP_WITHOUT_CHILD_PROCESSES();
    TempDir dir;
    fs::permissions(dir.path(), static_cast<fs::perms>(0755));
    const std::string locked = dir.file("locked");
    const std::string file = locked + "/writable.dat";
    fs::create_directory(locked);
    write_bytes(file, {1, 2, 3});
    fs::create_symlink("locked/writable.dat", dir.file("link.dat"));
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const std::string why =
        " is not writable (a save writes the new file beside the old one and renames it over it, so the folder must be "
        "writable as well as the file)";
    struct Case {
        const char *what;
        std::function<int32_t()> save;
        std::string message;
    } cases[] = {
        {"a saver", [&] { return ksavepak(file.c_str(), savers_picture()); },
         file + ": cannot be created: the folder " + locked + why},
        {"ksavefile", [&] { return ksavefile(file.c_str(), "x", 1); }, file + ": cannot be created: the folder " + locked + why},
        {"ksavefile_flags", [&] { return ksavefile_flags(file.c_str(), "x", 1, KEL_SAVE_NO_FOLLOW); },
         file + ": cannot be created: the folder " + locked + why},
        {"a new file", [&] { return ksavefile((locked + "/new.dat").c_str(), "x", 1); },
         locked + "/new.dat: cannot be created: the folder " + locked + " is not writable"},
        {"through a link", [&] { return ksavefile(dir.file("link.dat").c_str(), "x", 1); },
         dir.file("link.dat") + ": cannot be created: the folder " + dir.file("locked") + why},
        {"the current folder", [&] {
             return ::chdir(locked.c_str()) == 0 ? ksavefile("writable.dat", "x", 1) : -2;
         },
         "writable.dat: cannot be created: the current folder" + why},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kel_test::ChildResult r = run_in_child([&] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0) ::_exit(91);
            kel_clear_error();
            const int32_t result = c.save();
            std::printf("%d %d %s", result, kel_error(), kel_error_text());
        });
        if (r.exit_code == 90) GTEST_SKIP() << "running as root, and the user nobody (65534) cannot be taken";
        if (r.exit_code == 91) GTEST_SKIP() << "the user nobody (65534) cannot reach the temporary folder";
        ASSERT_EQ(r.exit_code, 99) << r.err;
        EXPECT_EQ(r.out, "1 " + std::to_string(KEL_ERR_OPEN) + " " + c.message);
    }
    EXPECT_EQ(read_bytes(file), (Bytes{1, 2, 3}));
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0666));
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(locked)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"writable.dat"});
#endif
}

// The Windows form: a folder, a device (NUL), a read-only file, a missing
// folder and a name ending in a separator cannot be created, and leave the
// folder as it was; a file is replaced whole, and a name in UTF-8 reaches
// the file of that name.
TEST_P(SaveFile, OnWindowsFoldersDevicesReadOnlyFilesAndMissingFoldersCannotBeCreated) {
#if !defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: the Windows form's refusals (this system's are tested above)";
#else
    const Bytes old{1, 2, 3};
    for (const Saver &s : savers()) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        fs::create_directories(dir.file("folder"));
        const std::string readonly = dir.file("readonly.dat");
        write_bytes(readonly, old);
        ASSERT_TRUE(SetFileAttributesW(fs::path(readonly).c_str(), FILE_ATTRIBUTE_READONLY));
        for (const std::string &name : {dir.file("folder"), readonly, dir.file("missing\\x.dat"), dir.file("folder\\"),
                                        dir.file("folder/"), std::string("NUL")}) {
            SCOPED_TRACE(name);
            const int result = s.save(name.c_str());
            if (s.cannot_create != 0) {
                EXPECT_EQ(result, s.cannot_create);
            }
        }
        EXPECT_TRUE(fs::is_empty(dir.file("folder")));
        EXPECT_EQ(read_bytes(readonly), old);
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"folder", "readonly.dat"}));
        ASSERT_TRUE(SetFileAttributesW(fs::path(readonly).c_str(), FILE_ATTRIBUTE_NORMAL));

        // Replaced whole, with nothing left beside it.
        const std::string target = dir.file("target.dat");
        write_bytes(target, old);
        ASSERT_EQ(s.save(target.c_str()), 0);
        EXPECT_GT(fs::file_size(target), old.size());
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"folder", "readonly.dat", "target.dat"}));

        // "\u00e9t\u00e9.dat" in UTF-8, opened through the wide calls.
        const std::string utf8 = dir.path().string() + "\\\xc3\xa9t\xc3\xa9.dat";
        ASSERT_EQ(s.save(utf8.c_str()), 0);
        const fs::path wide = dir.path() / fs::path(L"\u00e9t\u00e9.dat");
        EXPECT_TRUE(fs::is_regular_file(wide));
        EXPECT_EQ(fs::file_size(wide), fs::file_size(target));
    }

    // A save whose data gives out half-way (after two pieces written)
    // leaves the old file whole and no temporary beside it.
    TempDir dir;
    const std::string kept = dir.file("kept.dat");
    write_bytes(kept, old);
    int pieces = 0;
    auto give_up_at_the_third = [](void *user, void *buffer, size_t size) -> int32_t {
        std::memset(buffer, 9, size);
        return ++*static_cast<int *>(user) > 2 ? 1 : 0;
    };
    EXPECT_EQ(ksavefile_pieces(kept.c_str(), 4 * KEL_SAVE_PIECE_BYTES, give_up_at_the_third, &pieces, 0), 1);
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(read_bytes(kept), old);
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"kept.dat"});
#endif
}

// The name of thread t's file. Appended piece by piece: GCC 12 warns
// (-Wrestrict, wrongly) about "f" + std::to_string(t) at -O3.
std::string thread_file(int t) {
    std::string name = "f";
    name += std::to_string(t);
    name += ".dat";
    return name;
}

// Saves in several threads at once into one folder, each of its own file,
// flushed or not: each file ends whole, and nothing else is left (each
// save's temporary name is its own).
TEST_P(SaveFile, SavesInSeveralThreadsIntoOneFolderEachMakeTheirOwnFile) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "WebAssembly under node: no threads in this build";
#endif
    TempDir dir;
    constexpr int threads = 8, rounds = 30;
    std::atomic<int> failures{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            Bytes bytes(3000 + static_cast<size_t>(t) * 100, static_cast<uint8_t>(t));
            const std::string name = dir.file(thread_file(t));
            for (int r = 0; r < rounds; ++r) {
                bytes[0] = static_cast<uint8_t>(r);
                const uint32_t flags = t % 2 == 0 ? 0 : KEL_SAVE_NO_SYNC;
                if (ksavefile_flags(name.c_str(), bytes.data(), bytes.size(), flags) != 0) ++failures;
            }
        });
    }
    for (std::thread &t : running) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::vector<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        Bytes bytes(3000 + static_cast<size_t>(t) * 100, static_cast<uint8_t>(t));
        bytes[0] = rounds - 1;
        EXPECT_EQ(read_bytes(dir.file(thread_file(t))), bytes) << t;
        expected.push_back(thread_file(t));
    }
    EXPECT_EQ(folder_names(dir), expected);
}

}  // namespace
