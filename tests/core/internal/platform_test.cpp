// The platform hooks behind the key test and the sleep.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>

#include "child_process.h"
#include "core/platform.h"
#include "kelos2.h"

namespace {

// Plain globals because the hooks carry no context argument; nothing resets the two totals, so
// another use of a hook adds to the counts checked below.
int hook_answer = 0;
int hook_calls = 0;
uint32_t slept = 0;

int counting_keyhit() {
    ++hook_calls;
    return hook_answer;
}
void counting_sleep(uint32_t ms) { slept += ms; }

TEST(PlatformHooks, KeyTestGoesThroughTheInstalledHookUntilReset) {
    kel_set_keyhit(counting_keyhit);
    hook_answer = 0;
    EXPECT_FALSE(kel::key_waiting());
    // Any nonzero answer counts as a key, not just 1.
    hook_answer = 7;
    EXPECT_TRUE(kel::key_waiting());
    EXPECT_EQ(hook_calls, 2);
    kel_set_keyhit(nullptr);
    // The result is ignored since it now depends on the real terminal; only the unchanged count
    // matters.
    kel::key_waiting();
    EXPECT_EQ(hook_calls, 2);
}

TEST(PlatformHooks, WithoutATerminalNoKeyIsWaiting) {
#if defined(_WIN32)
    GTEST_SKIP() << "SKIPPED: needs fork and setsid";
#else
    SKIP_WITHOUT_CHILD_PROCESSES();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A forked child is not a process group leader, which setsid requires.
        setsid();  // leaves the controlling terminal behind
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(kel::key_waiting() ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(PlatformHooks, SleepGoesThroughTheHookOrReallySleeps) {
    kel_set_sleep(counting_sleep);
    kel::sleep_ms(40);
    kel::sleep_ms(2);
    EXPECT_EQ(slept, 42u);
    kel_set_sleep(nullptr);
    auto start = std::chrono::steady_clock::now();
    kel::sleep_ms(25);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 25);
    // Still 42, not 67: the real sleep bypassed the removed hook.
    EXPECT_EQ(slept, 42u);
}

}  // namespace
