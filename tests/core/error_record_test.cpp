// The failure record itself: its fixed buffer, one record per thread, and
// the fatal hook's view of it (a hook that fails calls of its own, or jumps
// away out of the failing call). The jumps out of every call that reaches
// the hook, and what they leave of the library state, are tested with the
// library file calls.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kelos2.h"
#include "temp_dir.h"

namespace {

// The longest message kept, in bytes: the buffer less its terminating zero.
constexpr size_t longest_message = 1023;

// Threads need a build with them: the WebAssembly build of the suite has
// none.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define SKIP_WITHOUT_THREADS()                                      \
    std::printf("SKIPPED: this WebAssembly build has no threads\n"); \
    GTEST_SKIP()
#else
#define SKIP_WITHOUT_THREADS()
#endif

// True when the text is whole UTF-8: no sequence cut or malformed.
bool whole_utf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(ErrorRecord, AMessageLongerThanTheBufferIsCutAtItsEndNeverInsideACharacter) {
    struct Case {
        const char *what;
        std::string name;
        size_t length;  // of the message kept
    };
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC";
    std::string acutes, euros;
    for (int i = 0; i < 700; ++i) acutes += e_acute;
    for (int i = 0; i < 500; ++i) euros += euro;
    const std::vector<Case> cases{
        {"ASCII", std::string(3000, 'a'), longest_message},
        // 511 whole two-byte characters and the first byte of the 512th.
        {"two-byte characters", acutes, 1022},
        // 341 whole three-byte characters: 1023 bytes exactly.
        {"three-byte characters", euros, 1023},
        // 1021 bytes and two of a three-byte character.
        {"a three-byte character at the end", std::string(1021, 'n') + euro + "n", 1021},
        // The name and the colon of ": ".
        {"cut inside the separator", std::string(1022, 'n'), 1023},
    };
    for (const Case &c : cases) {
        kel_clear_error();
        palette_entry palette[256];
        EXPECT_EQ(kloadpcx(c.name.c_str(), palette), nullptr) << c.what;
        EXPECT_EQ(kel_error(), KEL_ERR_OPEN) << c.what;
        const std::string message = kel_error_text();
        EXPECT_EQ(message.size(), c.length) << c.what;
        EXPECT_TRUE(whole_utf8(message)) << c.what;
        EXPECT_EQ(message, (c.name + ": ").substr(0, c.length)) << c.what;
    }
    // The next failure is whole again.
    EXPECT_EQ(kallocblock(-1, 5), nullptr);
    EXPECT_STREQ(kel_error_text(), "a block cannot be -1 x 5 pixels");
}

TEST(ErrorRecord, AThreadThatNeverFailedReadsNoFailureWhileAnotherFails) {
    SKIP_WITHOUT_THREADS();
    std::atomic<int> failed{0};
    std::atomic<bool> done{false};
    std::thread failing([&] {
        for (int i = 0; i < 2000; ++i) {
            EXPECT_EQ(kallocblock(-1, 5), nullptr);
            failed.store(i + 1);
        }
        done = true;
    });
    int reads = 0;
    std::thread quiet([&] {
        while (failed.load() == 0) std::this_thread::yield();
        while (!done.load() || reads == 0) {
            EXPECT_EQ(kel_error(), KEL_OK);
            EXPECT_STREQ(kel_error_text(), "");
            // Clearing a record that was never made changes nothing.
            kel_clear_error();
            ++reads;
        }
        EXPECT_EQ(kel_error(), KEL_OK);
        EXPECT_STREQ(kel_error_text(), "");
    });
    failing.join();
    quiet.join();
    EXPECT_GT(reads, 0);
}

TEST(ErrorRecord, EachThreadReadsItsOwnFailure) {
    SKIP_WITHOUT_THREADS();
    constexpr int threads = 8, rounds = 3000;
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t, &ready] {
            ++ready;
            while (ready.load() < threads) std::this_thread::yield();
            const int16_t width = static_cast<int16_t>(-1 - t);
            const std::string own = "a block cannot be " + std::to_string(width) + " x 5 pixels";
            const std::string damaged = "memory: not a PCX file, or damaged";
            const uint8_t junk[10] = {10, 5, 1, 8};
            for (int i = 0; i < rounds; ++i) {
                // Alternately a failure that names no file and one that does.
                palette_entry palette[256];
                const bool named = (i + t) % 2 == 0;
                if (named)
                    EXPECT_EQ(kloadpcx_mem(junk, sizeof junk, palette), nullptr);
                else
                    EXPECT_EQ(kallocblock(width, 5), nullptr);
                const std::string message = kel_error_text();
                const int32_t code = kel_error();
                if (named ? message != damaged || code != KEL_ERR_FORMAT : message != own || code != KEL_ERR_ARGUMENT) {
                    ADD_FAILURE() << "thread " << t << " round " << i << " reads " << code << " \"" << message << "\"";
                    return;
                }
            }
            kel_clear_error();
            EXPECT_EQ(kel_error(), KEL_OK);
        });
    }
    for (std::thread &t : pool) t.join();
}

// The hook that jumps back to jump_back, and what it was told.
std::jmp_buf jump_back;
int32_t told_code = KEL_OK;
std::array<char, 2048> told{};
[[noreturn]] void jumping_hook(int32_t code, const char *message) {
    told_code = code;
    std::snprintf(told.data(), told.size(), "%s", message);
    std::longjmp(jump_back, 1);
}

// A hook that returns, and fails a call of its own on the way.
std::string failure_in_hook;
void failing_hook(int32_t, const char *) {
    kallocblock(-3, 5);
    failure_in_hook = kel_error_text();
}

// A library file locked with a password, with one entry.
struct FatalHook : ::testing::Test {
    kel_test::TempDir dir;
    std::string library = dir.file("game.lib");
    void SetUp() override {
        kel_lib_writer *w = kcreatelib(library.c_str(), "SECRET", 5);
        ASSERT_NE(w, nullptr);
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(kaddlib(w, "TITLE.PCX", bytes, sizeof bytes), 0);
        ASSERT_EQ(kcloselib(w, 0), 0);
        setlib(library.c_str());
        setpassword("SECRET");
    }
    void TearDown() override {
        kel_set_fatal(nullptr);
        setlib(nullptr);
        setpassword("");
    }
};

// Loads name with the jumping hook set; true when the hook jumped. Nothing
// here has a destructor for the jump to skip.
bool load_jumps_out(const char *name) {
    kel_set_fatal(jumping_hook);
    if (setjmp(jump_back) == 0) {
        palette_entry palette[256];
        kloadpcx(name, palette);
        kel_set_fatal(nullptr);
        return false;
    }
    kel_set_fatal(nullptr);
    return true;
}

// A load of an entry with the wrong password: the name of the abandoned
// load is freed after the jump; the record keeps the failure, and the next
// failures name no file of it (the sanitizer build sees a read of the freed
// name).
TEST_F(FatalHook, AJumpOutOfAFailingLoadLeavesNoFileNameBehind) {
    setpassword("WRONG");
    kel_clear_error();
    char *name = strdup("title.pcx");
    ASSERT_TRUE(load_jumps_out(name));
    std::memset(name, 'X', std::strlen(name));
    std::free(name);
    const std::string wrong = library + ": the password does not open the library file";
    EXPECT_EQ(told_code, KEL_ERR_PASSWORD);
    EXPECT_EQ(std::string(told.data()), wrong);
    EXPECT_EQ(kel_error(), KEL_ERR_PASSWORD);
    EXPECT_EQ(kel_error_text(), wrong);

    EXPECT_EQ(kallocblock(-1, 5), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    EXPECT_STREQ(kel_error_text(), "a block cannot be -1 x 5 pixels");
    // A later load names its own input.
    const uint8_t junk[10] = {10, 5, 1, 8};
    palette_entry palette[256];
    EXPECT_EQ(kloadpcx_mem(junk, sizeof junk, palette), nullptr);
    EXPECT_STREQ(kel_error_text(), "memory: not a PCX file, or damaged");
}

// While the hook runs, the failing call's file is not the subject of the
// hook's own failures; when the hook returns, the call fails as it says.
TEST_F(FatalHook, AHookThatReturnsFailsUnderNoSubject) {
    failure_in_hook.clear();
    kel_set_fatal(failing_hook);
    palette_entry palette[256];
    EXPECT_EQ(kloadpcx("missing.pcx", palette), nullptr);
    kel_set_fatal(nullptr);
    EXPECT_EQ(failure_in_hook, "a block cannot be -3 x 5 pixels");
    EXPECT_EQ(kallocblock(-1, 5), nullptr);
    EXPECT_STREQ(kel_error_text(), "a block cannot be -1 x 5 pixels");
}

}  // namespace
