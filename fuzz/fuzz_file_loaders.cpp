// Every public loader on the input as a file: once as a plain file and once
// as an entry of a library file (with more bytes after it, into which a
// loader may read on), so that the loads go through open_load_file, the
// library look-up and seek, the reader's refills and direct reads, the
// palette loader and the pixel limit. The files live in an in-memory
// folder (fuzz_folder.h).
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "kelos2.h"
#include "library/library_format.h"

namespace {

constexpr uint32_t max_pixels = 1u << 16;  // a 320 x 200 screen and a little more

struct Files {
    kel_fuzz::Folder folder{"kelos2-fuzz"};
    std::string plain = folder.file("input.dat"), library = folder.file("input.lib");
    Files() {
        // Pictures larger than this are refused before they are allocated:
        // the decoders' work on large pictures is the memory targets' part;
        // here it would only make each run slow.
        kel_set_pixel_limit(max_pixels);
    }
};

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

// Releases a loaded block; one larger than the pixel limit is a fault.
void release(block b) {
    if (b != nullptr && uint64_t(kgetblockwidth(b)) * uint64_t(kgetblockheight(b)) > max_pixels) std::abort();
    std::free(b);
}

// Each loader once; whatever it returns is released.
void load_all(const char *name) {
    release(kloadpak(name));
    release(kloadblock(name));
    std::array<block, 64> table{};
    std::array<palette_entry, 256> palette{};
    if (kloadsprites(palette.data(), name, table.data(), 2, 40) != 0) {
        for (block b : table)
            if (b != nullptr) std::abort();  // nothing is loaded from a file that cannot be opened
    }
    for (size_t n = 0; n < table.size(); ++n) {
        if (table[n] != nullptr && (n < 2 || n > 40)) std::abort();
        release(table[n]);
        table[n] = nullptr;
    }
    kfreesprites(table.data(), 0, 63);
    kloadpalette(name, palette.data());
    kfreefont(kloadfont(name));
    release(kloadpcx(name, palette.data()));
    release(kloadbmp(name, palette.data()));
    release(kloadcel(name, palette.data()));
    release(kloadiff(name, palette.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Files files;
    std::vector<uint8_t> input(data, data + size);
    write_file(files.plain, input);

    const int32_t seed = 4711;
    auto header = kel::make_library_header(seed, "");
    std::vector<uint8_t> lib(header.begin(), header.end());
    auto entry = kel::make_entry_header(seed, "FUZZ.DAT", static_cast<uint32_t>(size));
    lib.insert(lib.end(), entry.begin(), entry.end());
    lib.insert(lib.end(), input.begin(), input.end());
    std::vector<uint8_t> after(40, 0x5A);
    auto next = kel::make_entry_header(seed, "NEXT", static_cast<uint32_t>(after.size()));
    lib.insert(lib.end(), next.begin(), next.end());
    lib.insert(lib.end(), after.begin(), after.end());
    write_file(files.library, lib);

    setlib(nullptr);
    load_all(files.plain.c_str());
    setlib(files.library.c_str());
    load_all("fuzz.dat");
    setlib(nullptr);
    return 0;
}
