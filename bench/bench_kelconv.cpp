// kelconv's cost beside the decode: a 320 x 200 paletted PNG read and
// written as a PAK file, against the toolkit's libspng decoding of the same PNG
// alone (kelconv reads PNGs through it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "convert.h"
#include "png_io.h"

namespace {

namespace fs = std::filesystem;

// Times the reading of one PNG alone and its conversion to a PAK file, both on the same generated
// picture. The fixture writes that picture into a directory of its own under the temporary
// directory, and its destructor removes the directory with whatever it holds. Both benchmarks
// reach it through fixture(), so the picture is written once per process.
struct PngFixture {
    fs::path dir = fs::temp_directory_path() / ("kelos2-bench-kelconv-" + std::to_string(::getpid()));
    // dir must stay declared before png: members are initialised in declaration order, and png is
    // built from dir.
    std::string png = (dir / "street.png").string();

    PngFixture() {
        fs::create_directories(dir);
        std::mt19937 rng(5);
        kelconv::Picture pic;
        pic.width = 320, pic.height = 200;
        pic.has_palette = true;
        for (auto &e : pic.palette) e = {static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64)};
        // Runs of 1 to 40 pixels, like drawn scenery.
        while (pic.pixels.size() < 320 * 200) pic.pixels.resize(std::min<size_t>(320 * 200, pic.pixels.size() + 1 + rng() % 40), static_cast<uint8_t>(rng()));
        kelconv::write_png(png, pic, false);
    }
    ~PngFixture() { fs::remove_all(dir); }
};

PngFixture &fixture() {
    static PngFixture f;
    return f;
}

void BM_SpngDecode320x200(benchmark::State &state) {
    palette_entry pal[256];
    for (auto _ : state) kfreeblock(kloadpng(fixture().png.c_str(), pal));
    state.SetBytesProcessed(state.iterations() * 320 * 200);
}
BENCHMARK(BM_SpngDecode320x200);

void BM_KelconvPngToPak320x200(benchmark::State &state) {
    kelconv::Options o;
    o.inputs = {fixture().png};
    o.output = (fixture().dir / "street.pak").string();
    for (auto _ : state) kelconv::convert(o);
    state.SetBytesProcessed(state.iterations() * 320 * 200);
}
BENCHMARK(BM_KelconvPngToPak320x200);

}  // namespace
