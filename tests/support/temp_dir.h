// A fresh temporary folder per test, removed with everything in it at the
// end, so that tests that write files can run in parallel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace kel_test {

class TempDir {
public:
    TempDir() {
#if defined(_WIN32)
        // Windows has no mkdtemp: a random name, created or tried again.
        std::random_device seed;
        std::mt19937_64 rng((static_cast<uint64_t>(seed()) << 32) ^ seed());
        for (int tries = 0;; ++tries) {
            char name[32];
            std::snprintf(name, sizeof name, "kelos2-test-%012llx",
                          static_cast<unsigned long long>(rng() & 0xffffffffffffull));
            std::filesystem::path p = std::filesystem::temp_directory_path() / name;
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) {
                path_ = p;
                break;
            }
            if (tries == 100) throw std::runtime_error("no temporary folder");
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "kelos2-test-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = buf.data();
#endif
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // The full name of a file in the folder.
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> read_bytes(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kel_test
