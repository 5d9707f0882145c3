// The plain output file of the savers. Savers never write into a library
// file: they always create (or truncate) the file of the given name.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kel {

class SaveFile {
public:
    // Creates or truncates name for writing raw bytes.
    explicit SaveFile(const char *name) : file_(name != nullptr ? std::fopen(name, "wb") : nullptr) {}
    ~SaveFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;

    // False when the file could not be created.
    explicit operator bool() const { return file_ != nullptr; }
    // Writes n bytes; write errors go unnoticed, as the savers promise.
    void write(const void *data, size_t n) {
        if (n != 0) (void)std::fwrite(data, 1, n, file_);
    }

private:
    std::FILE *file_;
};

}  // namespace kel
