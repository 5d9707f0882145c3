// Killing a program in the middle of its work: a child runs the body (which
// should not finish by itself, e.g. a save in a loop) and is ended with
// SIGKILL at a random moment, round after round.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

namespace kel_test {

// Rounds of a kill test: KELOS2_KILL_ROUNDS when set (for long runs by
// hand), otherwise the given number.
inline int kill_rounds(int rounds) {
    const char *s = std::getenv("KELOS2_KILL_ROUNDS");
    return s != nullptr && std::atoi(s) > 0 ? std::atoi(s) : rounds;
}

// Runs body in a child, rounds times, each killed after a random time below
// max_delay; after_each runs once each child is gone. Returns how many
// children ended otherwise than by the kill.
#if defined(_WIN32)
// No fork and no SIGKILL: every round counts as not killed (the tests
// skip first, through SKIP_WITHOUT_CHILD_PROCESSES).
template <class Body, class After>
int kill_repeatedly(int rounds, std::chrono::microseconds, Body, After, unsigned = 1) {
    return rounds;
}
#else
template <class Body, class After>
int kill_repeatedly(int rounds, std::chrono::microseconds max_delay, Body body, After after_each, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> delay(0, static_cast<long>(max_delay.count()));
    int not_killed = 0;
    for (int i = 0; i < rounds; ++i) {
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid < 0) return rounds;
        if (pid == 0) {
            body();
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) ++not_killed;
        after_each();
    }
    return not_killed;
}
#endif

}  // namespace kel_test
