// Runs a piece of a test in a child process and collects its standard
// output and exit code: the way to test the calls that end the process.
#pragma once

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kel_test {

// Why the tests that start child processes (or run kellib and the image
// tools) cannot run in this build, or null where they can. WebAssembly
// under node has no fork or exec.
inline const char *no_child_processes() {
#ifdef __EMSCRIPTEN__
    return "WebAssembly under node starts no child processes";
#elif defined(_WIN32)
    return "Windows has no fork: the child processes of these tests are POSIX only";
#else
    return nullptr;
#endif
}

// The first line of a test, or of a fixture's SetUp, that needs child
// processes: skips it, with the reason, where there are none.
#define SKIP_WITHOUT_CHILD_PROCESSES()                            \
    if (const char *no_children = kel_test::no_child_processes()) \
    GTEST_SKIP() << no_children

struct ChildResult {
    bool exited = false;  // ended through exit (not a signal)
    int exit_code = -1;
    std::string out;      // everything it wrote to standard output
    std::string err;      // and to standard error
};

#if defined(_WIN32)
// No child processes (the tests that need them skip first).
template <class Body>
ChildResult run_in_child(Body) {
    return {};
}
#else
// A child that returns from body exits with code 99.
template <class Body>
ChildResult run_in_child(Body body) {
    std::fflush(nullptr);
    int out[2], err[2];
    if (::pipe(out) != 0) return {};
    if (::pipe(err) != 0) return {};
    pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        ::close(out[0]);
        ::close(err[0]);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[1]);
        ::close(err[1]);
        body();
        std::fflush(nullptr);
        ::_exit(99);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The children of the tests write little: one pipe after the other.
    ChildResult r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    while ((n = ::read(err[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exited = WIFEXITED(status);
    r.exit_code = r.exited ? WEXITSTATUS(status) : -1;
    return r;
}
#endif

// Runs the program at path with args (no shell) and collects its output.
inline ChildResult run_program(const std::string &path, std::vector<std::string> args) {
    return run_in_child([&] {
        std::vector<char *> argv{const_cast<char *>(path.c_str())};
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
#if !defined(_WIN32)
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
#endif
    });
}

}  // namespace kel_test
