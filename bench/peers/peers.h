// The peers benchmark: each row runs the same seeded work on the toolkit,
// on every peer library that has the operation (Allegro 4.4, SDL2) and as a
// plain loop, after checking that the outputs agree wherever the libraries
// define the same result. A family of rows is one rows_*.cpp file that adds
// its rows with a static AddRows; main.cpp runs the checks, then the rows.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace peers {

constexpr int W = 320, H = 200;

// Who runs an entry: the physical limit (memcpy or memset of the bytes the
// row writes), the plain textbook loop, the toolkit, or a peer.
enum class Kind { limit, plain, kelos2, peer };

struct Entry {
    Kind kind;
    std::string who;  // "kelos2", "memcpy", "allegro masked_blit", ...
    std::function<void(benchmark::State &)> run;  // one pass of the row's work per iteration
};

struct Row {
    std::string name;   // benchmark name, no spaces or slashes: copy_320x200
    std::string title;  // for the table: "opaque copy 320 x 200"
    // The agreement check: "" when every library that defines the same
    // result gave the same bytes, otherwise what differs. Empty function:
    // the libraries define different pixels (their own line or circle rule).
    std::function<std::string()> check;
    std::vector<Entry> entries;
    // The pixels one pass of the row's work writes (0: not counted), for
    // the time per pixel.
    long pixels = 0;
};

std::vector<Row> &rows();

struct AddRows {
    explicit AddRows(std::vector<Row> (*make)()) {
        for (Row &r : make()) rows().push_back(std::move(r));
    }
};

// "" when the n bytes agree, else "<who> differs from kelos2 at byte i".
std::string compare(const std::string &who, const uint8_t *kelos2, const uint8_t *other, size_t n);

// The C library's memset, called as a function: the compiler would
// otherwise expand a memset of unknown size in a plain loop into a string
// instruction that is slow for short rows.
extern void *(*volatile libc_memset)(void *, int, size_t);

// The limit entry of a row that writes bytes bytes: memcpy of them from a
// buffer of their own into another, or memset of them.
Entry memcpy_limit(size_t bytes);
Entry memset_limit(size_t bytes);

// A deterministic generator for every scene.
uint32_t next_random(uint32_t &state);
// Fills picture with runs of 1 to 40 pixels of one random colour each, like
// drawn scenery, drawing on the generator's state.
void fill_scenery(std::vector<uint8_t> &picture, uint32_t &state);

// The fastest blend loop this machine runs (AVX2 where the processor has
// it, SSE2 otherwise): rows of n bytes, skipping source bytes of 0.
void plain_blend(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride, int n, int rows);
const char *plain_blend_name();

}  // namespace peers
