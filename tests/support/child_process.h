// Runs a piece of a test in a child process and collects its standard
// output and exit code: the way to test the calls that end the process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kel_test {

struct ChildResult {
    bool exited = false;  // ended through exit (not a signal)
    int exit_code = -1;
    std::string out;      // everything it wrote to standard output
};

// A child that returns from body exits with code 99.
template <class Body>
ChildResult run_in_child(Body body) {
    std::fflush(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        body();
        std::fflush(stdout);
        ::_exit(99);
    }
    ::close(fds[1]);
    ChildResult r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exited = WIFEXITED(status);
    r.exit_code = r.exited ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace kel_test
