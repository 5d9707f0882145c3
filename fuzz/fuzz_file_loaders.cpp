// Every public loader on the input as a file: once as a plain file and once
// as an entry of a library file (with more bytes after it, into which a
// loader may read on), so that the loads go through LoadInput's open, the
// library look-up and seek, the reader's refills and direct reads, the
// palette loader and the pixel limit. Then the memory forms, which must
// give exactly what the plain file gave, and the library file again, set
// from memory. The files live in an in-memory folder (fuzz_folder.h).
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    release(kloadimage(name, palette.data()));
}

// Both loads failed, or gave the same sizes and pixels; frees both.
void same_block(block a, block b) {
    if ((a == nullptr) != (b == nullptr)) std::abort();
    if (a != nullptr) {
        size_t n = 4 + static_cast<size_t>(kgetblockwidth(a)) * static_cast<size_t>(kgetblockheight(a));
        if (std::memcmp(a, b, 4) != 0 || std::memcmp(a, b, n) != 0) std::abort();
    }
    std::free(a);
    std::free(b);
}

using Palette = std::array<palette_entry, 256>;
void same_palette(const Palette &a, const Palette &b) {
    if (std::memcmp(a.data(), b.data(), sizeof a) != 0) std::abort();
}

// Each loader's memory form against its file form (no library file set).
void compare_forms(const char *name, const uint8_t *data, size_t size) {
    same_block(kloadpak(name), kloadpak_mem(data, size));
    same_block(kloadblock(name), kloadblock_mem(data, size));
    block (*const file_forms[])(const char *, palette_entry *) = {kloadpcx, kloadbmp, kloadcel, kloadiff, kloadimage};
    block (*const memory_forms[])(const void *, size_t, palette_entry *) = {kloadpcx_mem, kloadbmp_mem, kloadcel_mem,
                                                                            kloadiff_mem, kloadimage_mem};
    for (size_t i = 0; i < 5; ++i) {
        Palette a{}, b{};
        same_block(file_forms[i](name, a.data()), memory_forms[i](data, size, b.data()));
        same_palette(a, b);
    }
    Palette a{}, b{};
    std::array<block, 64> ta{}, tb{};
    if (kloadsprites(a.data(), name, ta.data(), 0, 63) != kloadsprites_mem(b.data(), data, size, tb.data(), 0, 63))
        std::abort();
    same_palette(a, b);
    for (size_t n = 0; n < ta.size(); ++n) same_block(ta[n], tb[n]);
    kloadpalette(name, a.data());
    if (kloadpalette_mem(data, size, b.data()) != 0) std::abort();
    same_palette(a, b);
    kfont fa = kloadfont(name), fb = kloadfont_mem(data, size);
    if ((fa == nullptr) != (fb == nullptr) || (fa != nullptr && size != 0 && std::memcmp(fa, fb, size) != 0)) std::abort();
    kfreefont(fa);
    kfreefont(fb);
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
    compare_forms(files.plain.c_str(), input.data(), input.size());
    setlib(files.library.c_str());
    load_all("fuzz.dat");
    if (setlib_mem(lib.data(), lib.size()) != 0) std::abort();
    load_all("fuzz.dat");
    setlib(nullptr);
    return 0;
}
