// kellib's list, check and extract on the input as a library file,
// extracting into a temporary folder (in memory, fuzz_folder.h): nothing
// may be written outside it, and everything written there is a plain file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "kellib_run.h"

namespace fs = std::filesystem;

namespace {

struct Files {
    kel_fuzz::Folder folder{"kelos2-fuzz-kellib"};
    std::string library = folder.file("input.lib"), out = folder.file("out");
    std::FILE *quiet = nullptr;  // kellib's output goes nowhere
    Files() {
        quiet = std::fopen("/dev/null", "w");
        if (quiet == nullptr) std::abort();
    }
    ~Files() { std::fclose(quiet); }
};

int run_kellib(Files &f, std::vector<std::string> args) {
    args.insert(args.begin(), "kellib");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return kellib::run(static_cast<int>(args.size()), argv.data(), f.quiet, f.quiet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Files files;
    std::FILE *lib = std::fopen(files.library.c_str(), "wb");
    if (lib == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, lib) != size) std::abort();
    if (std::fclose(lib) != 0) std::abort();

    run_kellib(files, {"list", files.library});
    run_kellib(files, {"check", files.library, "--password", ""});
    run_kellib(files, {"extract", files.library, "-C", files.out});
    run_kellib(files, {"extract", files.library, "-C", files.out, "--overwrite"});

    // Only the library and the folder are in the temporary folder, and the
    // folder holds plain files only.
    for (const auto &e : fs::directory_iterator(files.folder.path())) {
        std::string name = e.path().filename().string();
        if (name != "input.lib" && name != "out") std::abort();
    }
    if (fs::exists(files.out)) {
        for (const auto &e : fs::directory_iterator(files.out))
            if (!e.is_regular_file() || e.is_symlink()) std::abort();
        fs::remove_all(files.out);
    }
    return 0;
}
