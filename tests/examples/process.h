// Starting the programs under test: a child process with its own working
// folder (a TempDir in the tests), extra environment, standard input from
// /dev/null and its output kept in files, waited for with a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "display_env.h"
#include "temp_dir.h"

namespace kel_test {

// Full path of a program on PATH, or "".
inline std::string find_program(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// How many times longer a program may take: under an emulator (the arm64
// build's programs under qemu-user, KEL_TEST_EMULATED) many times.
#ifdef KEL_TEST_EMULATED
constexpr int slowness = 8;
#else
constexpr int slowness = 1;
#endif

class Child {
public:
    // Starts argv[0] (a path) in folder cwd with env added to this process's
    // environment. Output goes to files in out_dir; extra_fd, when given, is
    // handed to the child as descriptor 3.
    Child(const std::vector<std::string> &argv, const std::string &cwd, const std::vector<std::string> &env,
          const std::string &out_dir, int extra_fd = -1)
        : out_path_(out_dir + "/stdout." + std::to_string(counter())), err_path_(out_dir + "/stderr." + std::to_string(counter())) {
        ++counter();
        pid_ = ::fork();
        if (pid_ == 0) {
            int in = ::open("/dev/null", O_RDONLY);
            int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) ::_exit(126);
            if (extra_fd >= 0 && extra_fd != 3) ::dup2(extra_fd, 3);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::setpgid(0, 0);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            for (const std::string &e : env) ::putenv(const_cast<char *>(e.c_str()));
            std::vector<char *> args;
            for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() { kill(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return pid_ > 0; }

    // Waits up to timeout for the end; true when it ended.
    bool wait(std::chrono::milliseconds timeout) {
        if (pid_ <= 0) return true;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int st = 0;
            pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    bool running() { return !wait(std::chrono::milliseconds(0)); }

    // Ends the child (and anything it started) if it still runs.
    void kill(int sig = SIGKILL) {
        if (pid_ <= 0) return;
        ::kill(-pid_, sig);
        ::kill(pid_, sig);
        wait(std::chrono::seconds(5));
    }

    int status() const { return status_; }
    std::string out() const { return slurp(out_path_); }
    std::string err() const { return slurp(err_path_); }

private:
    static int &counter() {
        static int n = 0;
        return n;
    }
    static std::string slurp(const std::string &path) {
        std::vector<uint8_t> d = read_bytes(path);
        return std::string(d.begin(), d.end());
    }
    pid_t pid_ = -1;
    int status_ = -1;
    std::string out_path_, err_path_;
};

// What a program run headless gave.
struct Outcome {
    bool ended = false;  // false: still running after two minutes (then ended)
    int status = -1;
    std::string out, err;
};

// Runs program with args in dir without a display (SDL's offscreen driver),
// env changing the environment further: NAME=VALUE, or NAME alone to remove it.
inline Outcome run_headless(const std::string &program, const std::vector<std::string> &args, const TempDir &dir,
                            const std::vector<std::string> &env = {}) {
    use_offscreen_display();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c(argv, dir.path().string(), env, dir.path().string());
    Outcome r;
    r.ended = c.wait(std::chrono::seconds(120 * slowness));
    r.status = c.status();
    r.out = c.out();
    r.err = c.err();
    return r;
}

}  // namespace kel_test
