// Loading and saving the toolkit's own files, beside the floor of reading
// the same file's bytes with fread and a plain byte-at-a-time PAK decoder
// over bytes already in memory. Every figure is pixels per second (as
// bytes), so the ratios read straight off the output.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kelos2.h"

namespace {

namespace fs = std::filesystem;

constexpr int W = 320, H = 200;

// Fixture shared by all the benchmarks. Its constructor builds the pictures in memory and saves
// them once, so the load benchmarks read ready files and the save benchmarks reuse the blocks. It
// owns every block and the directory, and gives both up in its destructor.
struct Files {
    // The process id in the name keeps two runs at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("kelos2-bench-" + std::to_string(::getpid()));
    block street = nullptr;  // runs of 1 to 40 pixels, like drawn scenery
    block noise = nullptr;   // no two neighbours alike
    std::array<block, 30> sprites{};
    std::array<palette_entry, 256> palette{};

    Files() {
        fs::create_directories(dir);
        std::mt19937 rng(3);
        street = kallocblock(W, H);
        noise = kallocblock(W, H);
        // The inner loop alone advances i. Each pass draws one value and a length of 1 + (0 to
        // 39), and the i < W * H test cuts the last run at the end of the picture. Pixels start at
        // index 4, behind the block's header.
        for (int i = 0; i < W * H;) {
            uint8_t v = static_cast<uint8_t>(rng());
            for (int k = 1 + static_cast<int>(rng() % 40); k > 0 && i < W * H; --k) street[4 + i++] = v;
        }
        // The ramp runs 0 to 250 and wraps to 0, so neighbours differ even at the wrap. This
        // leaves a run-length coder no runs to shorten.
        for (int i = 0; i < W * H; ++i) noise[4 + i] = static_cast<uint8_t>(i % 251);
        for (block &s : sprites) {
            s = kallocblock(40, 50);
            // About two thirds of the pixels are 0; the others take a second draw, which may
            // itself give 0.
            for (int i = 0; i < 40 * 50; ++i) s[4 + i] = static_cast<uint8_t>(rng() % 3 ? 0 : rng());
        }
        ksavepak(path("street.pak").c_str(), street);
        ksavepak(path("noise.pak").c_str(), noise);
        ksaveblock(path("street.blk").c_str(), street);
        // The last index is inclusive: 0 to 29 covers all 30 sprites.
        ksavesprites(palette.data(), path("run.spr").c_str(), sprites.data(), 0, 29);
    }
    ~Files() {
        kfreeblock(street);
        kfreeblock(noise);
        kfreesprites(sprites.data(), 0, 29);
        std::error_code ec;
        // The error_code overload reports a failed removal in ec instead of throwing out of a
        // destructor.
        fs::remove_all(dir, ec);
    }
    std::string path(const char *name) const { return (dir / name).string(); }
};

Files &files() {
    // Built on the first call and destroyed at normal program exit. Each benchmark calls files()
    // before its timed loop, so the setup is never timed.
    static Files f;
    return f;
}

const char *pak_name(int which) { return which == 0 ? "street.pak" : "noise.pak"; }

std::vector<uint8_t> slurp(const std::string &name) {
    std::vector<uint8_t> bytes(fs::file_size(name));
    std::FILE *f = std::fopen(name.c_str(), "rb");
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    bytes.resize(got);
    return bytes;
}

// The textbook decoder: one byte at a time into a preallocated buffer.
void plain_pak_decode(const uint8_t *p, const uint8_t *end, uint8_t *out) {
    p += 4;
    // Data comes in pairs n, v. A nonzero n means n copies of v, so 5, 7 gives five 7s. With n =
    // 0, v = 1 ends the picture, v of 2 or more announces v literal bytes, and v = 0 writes
    // nothing. So 0, 3, 10, 11, 12 copies 10, 11, 12, with no padding after the odd count.
    while (end - p >= 2) {
        uint8_t n = p[0], v = p[1];
        p += 2;
        if (n != 0) {
            for (int i = 0; i < n; ++i) *out++ = v;
        } else if (v == 1) {
            return;
        } else if (v >= 2) {
            for (int i = 0; i < v; ++i) *out++ = *p++;
        }
    }
}

void BM_fread_file(benchmark::State &state) {
    const char *names[] = {"street.pak", "noise.pak", "street.blk", "run.spr"};
    std::string name = files().path(names[state.range(0)]);
    // Allocated once outside the loop, so only open, read and close are timed.
    std::vector<uint8_t> buffer(fs::file_size(name));
    for (auto _ : state) {
        std::FILE *f = std::fopen(name.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
        std::fclose(f);
    }
    // Counts decoded pixels, not file bytes, so a packed file's rate compares with its loader's:
    // 30 * 40 * 50 = 60000 for the sprites, 320 * 200 = 64000 for a picture.
    int64_t pixels = state.range(0) == 3 ? 30 * 40 * 50 : W * H;
    state.SetBytesProcessed(state.iterations() * pixels);
    state.SetLabel(names[state.range(0)]);
}

// The floor of every loader: a new block-sized heap area filled by fread.
void BM_fread_into_new_block(benchmark::State &state) {
    std::string name = files().path("street.blk");
    for (auto _ : state) {
        std::FILE *f = std::fopen(name.c_str(), "rb");
        // Allocation and release stay inside the loop because a loader pays for them too. The read
        // takes 64004 bytes: the 4-byte header and 64000 pixels.
        auto *b = static_cast<uint8_t *>(std::malloc(W * H + 5));
        benchmark::DoNotOptimize(std::fread(b, 1, W * H + 4, f));
        std::fclose(f);
        std::free(b);
    }
    state.SetBytesProcessed(state.iterations() * W * H);
}

// The floor of the savers: creating a file and writing a screen's bytes.
void BM_fwrite_file(benchmark::State &state) {
    std::string name = files().path("out.raw");
    for (auto _ : state) {
        std::FILE *f = std::fopen(name.c_str(), "wb");
        benchmark::DoNotOptimize(std::fwrite(files().street + 4, 1, W * H, f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * W * H);
}

void BM_plain_pak_decode_in_memory(benchmark::State &state) {
    // The file is read before timing starts, leaving only the decoding in the loop.
    std::vector<uint8_t> file = slurp(files().path(pak_name(static_cast<int>(state.range(0)))));
    std::vector<uint8_t> out(W * H + 5);
    for (auto _ : state) {
        plain_pak_decode(file.data(), file.data() + file.size(), out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * W * H);
    state.SetLabel(pak_name(static_cast<int>(state.range(0))));
}

void BM_kloadpak(benchmark::State &state) {
    std::string name = files().path(pak_name(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        block b = kloadpak(name.c_str());
        benchmark::DoNotOptimize(b);
        // Each pass frees its block, so the figure includes the release and memory doesn't grow
        // with the iteration count.
        kfreeblock(b);
    }
    state.SetBytesProcessed(state.iterations() * W * H);
    state.SetLabel(pak_name(static_cast<int>(state.range(0))));
}

void BM_ksavepak(benchmark::State &state) {
    // Borrowed from the fixture, which frees it; it must not be freed here.
    block b = state.range(0) == 0 ? files().street : files().noise;
    std::string name = files().path("out.pak");
    for (auto _ : state) benchmark::DoNotOptimize(ksavepak(name.c_str(), b));
    state.SetBytesProcessed(state.iterations() * W * H);
    state.SetLabel(pak_name(static_cast<int>(state.range(0))));
}

// A screen's bytes through the save path, flushed to the disk as every
// save is by default, and without the flushes (KEL_SAVE_NO_SYNC): the
// price of a save that survives a power loss.
void BM_ksavefile(benchmark::State &state) {
    // Argument 0 is the flushed save, 1 the one without flushes.
    const bool flushed = state.range(0) == 0;
    std::string name = files().path("out.raw");
    for (auto _ : state)
        benchmark::DoNotOptimize(ksavefile_flags(name.c_str(), files().street + 4, W * H, flushed ? 0 : KEL_SAVE_NO_SYNC));
    state.SetBytesProcessed(state.iterations() * W * H);
    state.SetLabel(flushed ? "flushed" : "KEL_SAVE_NO_SYNC");
}

void BM_kloadblock(benchmark::State &state) {
    std::string name = files().path("street.blk");
    for (auto _ : state) {
        block b = kloadblock(name.c_str());
        benchmark::DoNotOptimize(b);
        kfreeblock(b);
    }
    state.SetBytesProcessed(state.iterations() * W * H);
}

void BM_kloadsprites(benchmark::State &state) {
    std::string name = files().path("run.spr");
    std::array<block, 30> table{};
    std::array<palette_entry, 256> palette{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kloadsprites(palette.data(), name.c_str(), table.data(), 0, 29));
        // Releases all 30 blocks before the next pass overwrites their pointers in the table.
        kfreesprites(table.data(), 0, 29);
    }
    state.SetBytesProcessed(state.iterations() * 30 * 40 * 50);
}

}  // namespace

// DenseRange includes both ends, so 0 to 3 must match the indexes of the names array in
// BM_fread_file.
BENCHMARK(BM_fread_file)->DenseRange(0, 3);
BENCHMARK(BM_fread_into_new_block);
BENCHMARK(BM_fwrite_file);
BENCHMARK(BM_plain_pak_decode_in_memory)->DenseRange(0, 1);
BENCHMARK(BM_kloadpak)->DenseRange(0, 1);
BENCHMARK(BM_ksavepak)->DenseRange(0, 1);
BENCHMARK(BM_ksavefile)->DenseRange(0, 1);
BENCHMARK(BM_kloadblock);
BENCHMARK(BM_kloadsprites);
