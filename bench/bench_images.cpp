// Loading and saving a 320 x 200 picture in every picture format of the
// toolkit's table that kloadimage knows by content (PCX, BMP, CEL, IFF, in
// the table's order: the benchmarks' argument is that index), beside
// reading the same file with one fread, writing the same bytes with one
// fwrite, and a plain byte-at-a-time decoder over the file in memory.
// Loads go through kloadimage, from the file and from memory. Every figure
// is pixels per second (as bytes), so ratios read straight off the output.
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

// Times loading and saving one picture in each format that the toolkit recognises by content,
// beside raw file access and simple decoders. The benchmark argument is an index into formats(),
// and the same index selects the file's path and its contents in files().bytes, so these must stay
// in step. files() makes the picture and its files on first use: the toolkit writes the formats it
// can save, and make_ilbm supplies the IFF one. per_picture then reports each result in decoded
// pixels, with the file's size in the label.
constexpr int W = 320, H = 200;

// The formats measured: the table's rows that kloadimage knows by content.
const std::vector<const kel_image_format *> &formats() {
    // Built on the first call, which comes from every_format while the benchmarks are registered
    // before main; a function-local static is ready whenever it is asked for.
    static const std::vector<const kel_image_format *> list = [] {
        // Walks the table until kimageformat returns null. Rows without by_content are left out,
        // so an index into this list can be lower than the row's own k.
        std::vector<const kel_image_format *> v;
        for (int32_t k = 0; const kel_image_format *f = kimageformat(k); ++k)
            if (f->by_content) v.push_back(f);
        return v;
    }();
    return list;
}
int format_count() { return static_cast<int>(formats().size()); }
std::string format_name(int format) { return formats()[static_cast<size_t>(format)]->name; }
// The picture's file name: pic. and the format's first extension.
std::string file_name(int format) {
    // The extensions are separated by spaces. With a single one, find returns npos and substr
    // keeps the whole string.
    std::string e = formats()[static_cast<size_t>(format)]->extensions;
    return "pic." + e.substr(0, e.find(' '));
}

std::vector<uint8_t> slurp(const std::string &name) {
    // file_size throws if the file is missing, which is why the Files constructor tests for
    // existence first.
    std::vector<uint8_t> bytes(fs::file_size(name));
    std::FILE *f = std::fopen(name.c_str(), "rb");
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    bytes.resize(got);
    return bytes;
}

void put_be32(std::vector<uint8_t> &v, uint32_t x) {
    // Most significant byte first: 320 goes out as 0, 0, 1, 64.
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}
void put_id(std::vector<uint8_t> &v, const char *id) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(id[i]));
}

// An 8-plane ILBM of the picture, ByteRun1-compressed as paint programs do.
std::vector<uint8_t> make_ilbm(const uint8_t *px, const palette_entry *pal) {
    // The body is packed first because its length has to stand in front of it; for the same reason
    // the FORM header is made after the chunks.
    std::vector<uint8_t> body;
    for (int y = 0; y < H; ++y) {
        // One scan line as 8 planes of 40 bytes each. It must start at zero for every line, as the
        // bits are only ever ORed in.
        uint8_t row[8 * 40] = {};
        // Bit p of the pixel goes to plane p, leftmost pixel in the highest bit: x = 10 lands in
        // byte 1 of the plane, mask 0x20.
        for (int x = 0; x < W; ++x)
            for (int p = 0; p < 8; ++p)
                if (px[y * W + x] >> p & 1) row[p * 40 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        for (int p = 0; p < 8; ++p) {
            const uint8_t *r = row + p * 40;
            // Each plane row is packed on its own, so no run crosses from one plane into the next.
            for (int i = 0; i < 40;) {
                int run = 1;
                while (i + run < 40 && run < 128 && r[i + run] == r[i]) ++run;
                // Only three or more equal bytes become a run; a pair would take two bytes either
                // way, so it is left to the literals.
                if (run > 2) {
                    // A run of 3 is written as 254, and the reader gets 257 - 254 = 3 back.
                    body.push_back(static_cast<uint8_t>(257 - run));
                    body.push_back(r[i]);
                    i += run;
                    continue;
                }
                // The literal grows until three equal bytes lie ahead. For 5 6 9 9 9 it stops at n
                // = 2 and writes 1 5 6; the next turn writes 254 9.
                int n = 1;
                while (i + n < 40 && n < 128 && !(i + n + 2 < 40 && r[i + n] == r[i + n + 1] && r[i + n] == r[i + n + 2])) ++n;
                body.push_back(static_cast<uint8_t>(n - 1));
                body.insert(body.end(), r + i, r + i + n);
                i += n;
            }
        }
    }
    std::vector<uint8_t> c;
    put_id(c, "BMHD");
    put_be32(c, 20);
    // Multi-byte fields are big-endian, so the width 320 is 1, 64. The 8 is the number of planes,
    // and the 1 two bytes later selects ByteRun1, which the body above uses.
    uint8_t bmhd[20] = {W >> 8, W & 255, H >> 8, H & 255, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 10, 11, W >> 8, W & 255, H >> 8, H & 255};
    for (uint8_t b : bmhd) c.push_back(b);
    put_id(c, "CMAP");
    put_be32(c, 768);
    // Reads the 256 entries as 768 consecutive bytes, which relies on palette_entry being three
    // bytes without padding.
    const auto *pb = reinterpret_cast<const uint8_t *>(pal);
    // Widens components of 0 to 63 to the byte range CMAP uses: 63 becomes 252.
    for (int i = 0; i < 768; ++i) c.push_back(static_cast<uint8_t>(pb[i] << 2));
    put_id(c, "BODY");
    put_be32(c, static_cast<uint32_t>(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    // IFF chunks start at even offsets. The pad byte is not in BODY's own length, but it does
    // count in FORM's, taken from c.size() below.
    if (body.size() % 2) c.push_back(0);
    std::vector<uint8_t> f;
    put_id(f, "FORM");
    // The 4 extra bytes are the ILBM identifier, which lies inside the FORM's length.
    put_be32(f, static_cast<uint32_t>(c.size() + 4));
    put_id(f, "ILBM");
    f.insert(f.end(), c.begin(), c.end());
    return f;
}

struct Files {
    fs::path dir = fs::temp_directory_path() / ("kelos2-bench-images-" + std::to_string(::getpid()));
    block picture = nullptr;  // runs of 1 to 40 pixels, like drawn scenery
    std::array<palette_entry, 256> palette{};
    std::vector<std::vector<uint8_t>> bytes;

    Files() {
        fs::create_directories(dir);
        std::mt19937 rng(3);
        picture = kallocblock(W, H);
        for (int i = 0; i < W * H;) {
            uint8_t v = static_cast<uint8_t>(rng());
            for (int k = 1 + static_cast<int>(rng() % 40); k > 0 && i < W * H; --k) picture[4 + i++] = v;
        }
        for (int i = 0; i < 256; ++i) palette[i] = {static_cast<uint8_t>(i / 4), static_cast<uint8_t>(i % 64), 20};
        for (int k = 0; k < format_count(); ++k) {
            if (formats()[static_cast<size_t>(k)]->can_save) {
                // No format is passed, so the extension in the name is all that tells the toolkit
                // which one to write.
                ksaveimage(path(k).c_str(), picture, palette.data());
            } else if (format_name(k) == "IFF") {
                // The toolkit writes no IFF: one as paint programs write it.
                std::vector<uint8_t> ilbm = make_ilbm(picture + 4, palette.data());
                std::FILE *f = std::fopen(path(k).c_str(), "wb");
                std::fwrite(ilbm.data(), 1, ilbm.size(), f);
                std::fclose(f);
            }
            // Pushes an entry even when no file was written, so that bytes[k] always belongs to
            // format k.
            bytes.push_back(fs::exists(path(k)) ? slurp(path(k)) : std::vector<uint8_t>{});
        }
    }
    ~Files() {
        kfreeblock(picture);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string path(int format) const { return (dir / file_name(format)).string(); }
};

Files &files() {
    static Files f;
    return f;
}

void per_picture(benchmark::State &state, int format) {
    // Counts the 64000 pixels of the picture whatever the file's size, so packed and unpacked
    // formats can be compared.
    state.SetBytesProcessed(state.iterations() * W * H);
    state.SetLabel(file_name(format) + ", " + std::to_string(files().bytes[format].size()) + " bytes");
}

// The floor of every loader: the whole file with one fread.
void BM_image_fread(benchmark::State &state) {
    int format = static_cast<int>(state.range(0));
    std::string name = files().path(format);
    std::vector<uint8_t> buffer(files().bytes[format].size());
    for (auto _ : state) {
        std::FILE *f = std::fopen(name.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
        std::fclose(f);
    }
    per_picture(state, format);
}

// The floor of every saver: the same bytes with one fwrite.
void BM_image_fwrite(benchmark::State &state) {
    int format = static_cast<int>(state.range(0));
    std::string name = (files().dir / "out.raw").string();
    const std::vector<uint8_t> &bytes = files().bytes[format];
    for (auto _ : state) {
        std::FILE *f = std::fopen(name.c_str(), "wb");
        benchmark::DoNotOptimize(std::fwrite(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    per_picture(state, format);
}

// Textbook decoders over the file already in memory: one byte at a time
// into a preallocated picture.
void plain_pcx(const uint8_t *p, uint8_t *out) {
    // Skips the 128-byte PCX header. A byte of 192 or more is a count with the value after it: 195
    // 7 gives three pixels of 7. A colour of 192 or more therefore has to be stored as a run, even
    // when it occurs once.
    p += 128;
    for (int y = 0; y < H; ++y) {
        int i = 0;
        while (i < W) {
            uint8_t b = *p++;
            if (b >= 192) {
                int n = b - 192;
                uint8_t v = *p++;
                for (int k = 0; k < n && i < W; ++k) out[y * W + i++] = v;
            } else {
                out[y * W + i++] = b;
            }
        }
    }
}

void plain_bmp(const uint8_t *p, uint8_t *out) {
    // The start of the pixels is stored little-endian in bytes 10 to 13. BMP rows run bottom to
    // top, so file row 0 becomes row 199; at 320 bytes a row is a multiple of 4 and has no
    // padding.
    const uint8_t *data = p + (p[10] | p[11] << 8 | p[12] << 16 | p[13] << 24);
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x) out[(H - 1 - r) * W + x] = data[r * W + x];
}

void plain_cel(const uint8_t *p, uint8_t *out) {
    for (int i = 0; i < W * H; ++i) out[i] = p[800 + i];
}

void plain_iff(const uint8_t *p, const uint8_t *end, uint8_t *out) {
    // Skips FORM, its length and ILBM, then steps from chunk to chunk. Odd lengths carry a pad
    // byte, so a chunk of length 5 takes 8 + 5 + 1 = 14 bytes.
    p += 12;
    while (p + 8 <= end && std::memcmp(p, "BODY", 4) != 0) {
        uint32_t len = static_cast<uint32_t>(p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7]);
        p += 8 + len + (len & 1);
    }
    p += 8;
    uint8_t row[320];
    for (int y = 0; y < H; ++y) {
        int i = 0;
        // The inverse of the packing in make_ilbm: n below 128 is followed by n + 1 literals, n
        // above 128 by one byte to repeat 257 - n times, and 128 does nothing. Runs there end with
        // each plane row, so i stops at exactly 320.
        while (i < 320) {
            int n = *p++;
            if (n < 128) {
                for (int k = 0; k <= n; ++k) row[i++] = *p++;
            } else if (n > 128) {
                uint8_t v = *p++;
                for (int k = 0; k < 257 - n; ++k) row[i++] = v;
            }
        }
        for (int x = 0; x < W; ++x) {
            int c = 0;
            // Gathers one bit from each plane, with plane pl supplying bit pl of the colour.
            for (int pl = 0; pl < 8; ++pl) c |= (row[pl * 40 + x / 8] >> (7 - x % 8) & 1) << pl;
            out[y * W + x] = static_cast<uint8_t>(c);
        }
    }
}

void BM_image_plain_decode_in_memory(benchmark::State &state) {
    int format = static_cast<int>(state.range(0));
    const std::vector<uint8_t> &file = files().bytes[format];
    const std::string name = format_name(format);
    // A format added to the toolkit's table shows up here by itself and is reported as skipped
    // until it has a decoder in this file.
    if (name != "PCX" && name != "BMP" && name != "CEL" && name != "IFF") {
        state.SkipWithError("no plain decoder of this format here");
        return;
    }
    std::vector<uint8_t> out(W * H);
    for (auto _ : state) {
        if (name == "PCX")
            plain_pcx(file.data(), out.data());
        else if (name == "BMP")
            plain_bmp(file.data(), out.data());
        else if (name == "CEL")
            plain_cel(file.data(), out.data());
        else
            plain_iff(file.data(), file.data() + file.size(), out.data());
        benchmark::ClobberMemory();
    }
    // Checked once, after the timing: a decoder that got the pixels wrong must not leave a figure
    // to compare with.
    if (std::memcmp(out.data(), files().picture + 4, W * H) != 0) state.SkipWithError("the plain decoder disagrees");
    per_picture(state, format);
}

void BM_image_load(benchmark::State &state) {
    int format = static_cast<int>(state.range(0));
    std::string name = files().path(format);
    // A local palette, so that loading does not overwrite the one BM_image_save writes out.
    std::array<palette_entry, 256> pal{};
    for (auto _ : state) {
        block b = kloadimage(name.c_str(), pal.data());
        benchmark::DoNotOptimize(b);
        kfreeblock(b);
    }
    per_picture(state, format);
}

// The same load from the file's bytes in memory: the decoder without the
// file's open and reads.
void BM_image_load_mem(benchmark::State &state) {
    int format = static_cast<int>(state.range(0));
    const std::vector<uint8_t> &bytes = files().bytes[format];
    std::array<palette_entry, 256> pal{};
    for (auto _ : state) {
        block b = kloadimage_mem(bytes.data(), bytes.size(), pal.data());
        benchmark::DoNotOptimize(b);
        kfreeblock(b);
    }
    per_picture(state, format);
}

void BM_image_save(benchmark::State &state) {
    int format = static_cast<int>(state.range(0));
    // The prefix protects the file that the load benchmarks read, while the extension stays the
    // same and still selects the format.
    std::string name = (files().dir / ("out-" + file_name(format))).string();
    for (auto _ : state) benchmark::DoNotOptimize(ksaveimage(name.c_str(), files().picture, files().palette.data()));
    per_picture(state, format);
}

// Every format, or those the toolkit writes.
void every_format(benchmark::internal::Benchmark *b) {
    for (int k = 0; k < format_count(); ++k) b->Arg(k);
}
void every_saved_format(benchmark::internal::Benchmark *b) {
    // Passes the index in the full list, not a count of the savable formats, because path() and
    // bytes are looked up by it.
    for (int k = 0; k < format_count(); ++k)
        if (formats()[static_cast<size_t>(k)]->can_save) b->Arg(k);
}

}  // namespace

BENCHMARK(BM_image_fread)->Apply(every_format);
BENCHMARK(BM_image_plain_decode_in_memory)->Apply(every_format);
BENCHMARK(BM_image_load)->Apply(every_format);
BENCHMARK(BM_image_load_mem)->Apply(every_format);
BENCHMARK(BM_image_fwrite)->Apply(every_saved_format);
BENCHMARK(BM_image_save)->Apply(every_saved_format);
