// Writes the seed corpora of the fuzz targets with the toolkit's own
// savers: make_seeds DIR makes DIR/<target>/ for every target.
#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kelos2.h"
#include "library/library_format.h"

namespace fs = std::filesystem;

namespace {

std::mt19937 rng(1);

block picture(int w, int h, int runs) {
    block b = kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h));
    for (int i = 0; i < w * h; ++i) b[4 + i] = static_cast<uint8_t>(runs ? (i / runs) % 7 : rng());
    return b;
}

void write_file(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::FILE *f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    fs::path root = argv[1];
    for (const char *t : {"fuzz_pak", "fuzz_block", "fuzz_sprites", "fuzz_library_directory", "fuzz_font",
                          "fuzz_file_loaders", "fuzz_kellib"})
        fs::create_directories(root / t);
    const fs::path files = root / "fuzz_file_loaders";

    struct Size {
        int w, h, runs;
    } sizes[] = {{0, 0, 0}, {1, 1, 0}, {7, 3, 2}, {40, 20, 0}, {300, 2, 5}, {64, 64, 30}};
    int i = 0;
    for (Size s : sizes) {
        block b = picture(s.w, s.h, s.runs);
        std::string n = std::to_string(i++);
        ksavepak((root / "fuzz_pak" / ("seed" + n + ".pak")).c_str(), b);
        ksaveblock((root / "fuzz_block" / ("seed" + n + ".blk")).c_str(), b);
        ksavepak((files / ("seed" + n + ".pak")).c_str(), b);
        ksaveblock((files / ("seed" + n + ".blk")).c_str(), b);
        kfreeblock(b);
    }
    // Files larger than the reader's 16 KiB window, so that loads refill it
    // and read large pieces directly.
    for (Size s : {Size{320, 200, 0}, Size{320, 200, 40}, Size{200, 150, 0}}) {
        block b = picture(s.w, s.h, s.runs);
        std::string n = std::to_string(i++);
        ksavepak((files / ("large" + n + ".pak")).c_str(), b);
        ksaveblock((files / ("large" + n + ".blk")).c_str(), b);
        kfreeblock(b);
    }

    // Sprite seeds: the first byte is the range the target loads.
    std::array<palette_entry, 256> pal{};
    for (int c = 0; c < 256; ++c) pal[c] = {static_cast<uint8_t>(c / 4), static_cast<uint8_t>(c % 64), 9};
    std::array<block, 12> table{};
    table[0] = picture(3, 2, 0);
    table[3] = picture(5, 4, 2);
    table[7] = picture(1, 1, 0);
    fs::path tmp = root / "sprites.tmp";
    for (uint8_t range : {0x42, 0xF0, 0x35}) {
        ksavesprites(pal.data(), tmp.c_str(), table.data(), 0, 9);
        std::FILE *f = std::fopen(tmp.c_str(), "rb");
        std::vector<uint8_t> bytes{range};
        for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
        if (f != nullptr) std::fclose(f);
        write_file(root / "fuzz_sprites" / ("seed" + std::to_string(range) + ".spr"), bytes);
    }
    fs::remove(tmp);
    ksavesprites(pal.data(), (files / "seed.spr").c_str(), table.data(), 0, 9);
    ksavepalette((files / "seed.pal").c_str(), pal.data());
    kfreesprites(table.data(), 0, 11);
    std::array<block, 40> big{};
    for (int n : {2, 5, 39}) big[n] = picture(100, 90, n == 5 ? 3 : 0);
    ksavesprites(pal.data(), (files / "large.spr").c_str(), big.data(), 0, 39);
    kfreesprites(big.data(), 0, 39);

    // Library files, with and without a password.
    int k = 0;
    for (const char *password : {"", "DRAGON"}) {
        int32_t seed = k == 0 ? 4711 : -20;
        auto h = kel::make_library_header(seed, password);
        std::vector<uint8_t> bytes(h.begin(), h.end());
        for (const char *name : {"STREET.PAK", "RUN.SPR", "A", "TWELVE.CHARS"}) {
            std::vector<uint8_t> data(static_cast<size_t>(name[0] % 9));
            auto e = kel::make_entry_header(seed, name, static_cast<uint32_t>(data.size()));
            bytes.insert(bytes.end(), e.begin(), e.end());
            bytes.insert(bytes.end(), data.begin(), data.end());
        }
        write_file(root / "fuzz_library_directory" / ("seed" + std::to_string(k) + ".lib"), bytes);
        write_file(root / "fuzz_kellib" / ("seed" + std::to_string(k) + ".lib"), bytes);
        ++k;
    }

    // Font files: glyph table at 17, glyphs of widths 1 to 72 after it.
    for (int widths : {1, 9, 72}) {
        std::vector<uint8_t> font(17 + 256, 0);
        font[15] = 17;
        for (int c = 32; c < 40; ++c) {
            size_t at = font.size();
            int w = 1 + (c * 7) % widths, h = 3 + c % 5;
            font[17 + 2 * c] = static_cast<uint8_t>(at & 0xFF);
            font[18 + 2 * c] = static_cast<uint8_t>(at >> 8);
            font.push_back(static_cast<uint8_t>(w));
            font.push_back(0);
            font.push_back(static_cast<uint8_t>(h));
            font.push_back(0);
            for (int i = 0; i < h * (w <= 8 ? 1 : (w + 7) / 8); ++i) font.push_back(static_cast<uint8_t>(rng()));
        }
        write_file(root / "fuzz_font" / ("seed" + std::to_string(widths) + ".fnt"), font);
    }
    return 0;
}
