// Files written by the tools people use (netpbm, ImageMagick, Pillow),
// made at test time, load to the picture that the same tool decodes them
// to. A tool that is not installed skips its tests with the reason.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "compiler_quirks.h"
#include "child_process.h"
#include "image_support.h"

using namespace kel_test;

namespace {

namespace fs = std::filesystem;

// Has netpbm, ImageMagick or Pillow turn generated pictures into PCX, BMP, PNG and ILBM files in a
// temporary directory, and compares what the loaders read with what a tool decodes from the same
// file. The tool's decoding comes back as a PNM, which read_pnm parses into a Picture.
// expect_loads_as then checks each pixel through its index and the palette, and has the memory
// form repeat the load. Some BMPs are altered or built here byte by byte to reach further layouts.
// Files that must be refused go through expect_refused, which reads the recorded error before the
// memory form replaces it.
struct Rgb {
    uint8_t r, g, b;
};

// A picture as a tool decodes it: 8-bit components, rows from the top.
struct Picture {
    // Pixel (x, y) is px[y x width + x], with no padding between rows.
    int width = 0, height = 0;
    std::vector<Rgb> px;
};

// A program in PATH, or "".
std::string find_program(const std::string &name) {
#if defined(_WIN32)
    // The image tools are the build machine's programs, which a Windows
    // program cannot start.
    (void)name;
    // The empty result makes the REQUIRE macros skip the tests that need a tool.
    return "";
#else
    // getenv gives null when PATH is not set; the empty string in its place has no directories, so
    // nothing is found.
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    // An empty entry in PATH stands for the current directory, hence the "." below. The first
    // directory with a match wins, as in a shell.
    for (std::string d; std::getline(dirs, d, ':');) {
        fs::path p = fs::path(d.empty() ? "." : d) / name;
        if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
    return "";
#endif
}

// A Python that has Pillow: the one in PATH, else the system's own.
std::string python_with_pillow() {
    // A static local is worked out once per process, so the tests that ask for Pillow do not start
    // Python again each time just to try the import.
    static const std::string found = [] {
        // The second candidate also serves when the python3 in PATH exists but cannot import PIL.
        // An empty path is passed over, as there is nothing to run.
        for (std::string p : {find_program("python3"), std::string("/usr/bin/python3")})
            if (!p.empty() && run_program(p, {"-c", "import PIL"}).exit_code == 0) return p;
        return std::string();
    }();
    return found;
}

// Declares var in the caller's scope and leaves the test when the program is missing. It expands
// to several statements and GTEST_SKIP returns, so it belongs directly in the body of a test and
// cannot be the single statement of an if or a loop.
#define REQUIRE_PROGRAM(var, name)                                                           \
    std::string var = find_program(name);                                                     \
    if (var.empty()) GTEST_SKIP() << name << " is not installed (scripts/common.sh lists it)"
#define REQUIRE_PILLOW(var)          \
    std::string var = python_with_pillow(); \
    if (var.empty()) GTEST_SKIP() << "no python3 with Pillow (python3-pil) is installed"

// Reads a binary PBM, PGM or PPM (P4, P5, P6, maxval 255).
bool read_pnm(const std::string &bytes, Picture *out, std::string *why) {
    // A string stream suits the mix of text header and binary raster: the fields are read as
    // numbers, the raster later as raw bytes.
    std::istringstream in(bytes);
    std::string magic;
    in >> magic;
    // The comma expression stores the reason and then yields false, which is what the function
    // returns. Only the first 40 bytes are quoted, as the input may be a whole picture.
    if (magic != "P4" && magic != "P5" && magic != "P6") return *why = "not a binary PNM: " + bytes.substr(0, 40), false;
    // A P4 header has no maxval, since its samples are single bits; reading one would swallow
    // raster bytes.
    int maxval = 1;
    in >> out->width >> out->height;
    if (magic != "P4") in >> maxval;
    // Exactly one whitespace byte separates the header from the raster. Skipping more would lose
    // pixels whose value happens to equal a space or a line end.
    in.get();
    if (!in || (maxval != 255 && magic != "P4")) return *why = "bad PNM header", false;
    size_t n = static_cast<size_t>(out->width) * out->height;
    out->px.resize(n);
    // Reading through the buffer iterator takes each byte as it is, where >> would drop those that
    // look like whitespace.
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // char may be signed, so the cast is needed to get 0 to 255.
    auto at = [&](size_t i) { return static_cast<uint8_t>(rest[i]); };
    // P4 rows are padded to whole bytes: a row of 17 pixels takes 3 bytes, so five such rows need
    // 15.
    size_t need = magic == "P6" ? 3 * n : magic == "P5" ? n : static_cast<size_t>((out->width + 7) / 8) * out->height;
    // The lambda above indexes without a check, so the length has to be established before the
    // loop. Extra bytes after the raster are accepted.
    if (rest.size() < need) return *why = "PNM cut short", false;
    for (size_t i = 0; i < n; ++i) {
        if (magic == "P6") {
            out->px[i] = {at(3 * i), at(3 * i + 1), at(3 * i + 2)};
        } else if (magic == "P5") {
            out->px[i] = {at(i), at(i), at(i)};
        } else {
            size_t y = i / out->width, x = i % out->width;
            // The leftmost pixel is the highest bit and a set bit is black, the reverse of PGM.
            // For x = 10 this reads the row's byte 1 and shifts it right by 7 - 2 = 5.
            bool black = at(y * ((out->width + 7) / 8) + x / 8) >> (7 - x % 8) & 1;
            uint8_t v = black ? 0 : 255;
            out->px[i] = {v, v, v};
        }
    }
    return true;
}

// Writes a PPM of w x h pixels in the colours pal, in a pattern that puts
// every colour in several rows.
void write_pattern(const std::string &path, int w, int h, const std::vector<Rgb> &pal) {
    const int colours = static_cast<int>(pal.size());
    std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The product term changes the step from one block of pixels to the next, so rows are
            // not plain shifted copies of each other. At x = 10, y = 4 the sum is 70 + 12 + 2 x 2
            // = 86, which with 12 colours picks colour 2.
            const Rgb &c = pal[static_cast<size_t>((x * 7 + y * 3 + (x / 5) * (y / 2)) % colours)];
            out.append({static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)});
        }
    write_bytes(path, Bytes(out.begin(), out.end()));
}

// Writes a PPM of w x h pixels using `colours` random colours (two: black
// and white) in the pattern of write_pattern.
void write_source(const std::string &path, int w, int h, int colours, unsigned seed) {
    // The pattern and the seeded generator depend only on the arguments, so the same call writes
    // the same file in every run.
    std::mt19937 rng(seed);
    std::vector<Rgb> pal(static_cast<size_t>(colours));
    // Values in braces are evaluated from left to right, so red, green and blue take successive
    // numbers in a fixed order.
    for (Rgb &c : pal) c = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    // Two colours serve the 1-bit formats, whose tests expect pure black and white.
    if (colours == 2) pal = {{0, 0, 0}, {255, 255, 255}};
    write_pattern(path, w, h, pal);
}

// Runs a program; its standard output, or a test failure.
std::string run(const std::string &program, std::vector<std::string> args) {
    ChildResult r = run_program(program, args);
    // This text is only for the failure message; the program gets its arguments as a list.
    std::string line = program;
    for (const std::string &a : args) line += " " + a;
    // An EXPECT, since a function that returns a value cannot use ASSERT. After a failure the
    // output is still returned, and the caller's own checks may fail as well.
    EXPECT_EQ(r.exit_code, 0) << line << "\n" << r.err;
    return r.out;
}

// Runs a netpbm program that writes its result to standard output into file.
void run_to_file(const std::string &program, std::vector<std::string> args, const std::string &file) {
    // The output is a binary picture held in a string, which keeps zero bytes because its length
    // is stored apart.
    std::string out = run(program, std::move(args));
    write_bytes(file, Bytes(out.begin(), out.end()));
}

// How a pixel must relate to the tool's colour. With colours, the palette entry it names has that
// colour in 6 bits; with grey, the index itself is the weighted brightness; with black_and_white,
// the index must also be 0 or 1.
enum class Expect { colours, grey, black_and_white };

using Loader = block (*)(const char *, palette_entry *);
using MemoryLoader = block (*)(const void *, size_t, palette_entry *);

// Pairs are found by comparing function pointers. A loader that is not in the table gives null,
// and expect_same_from_memory calls the result without a test, so a new loader has to be added
// here before the helpers can use it.
MemoryLoader memory_form(Loader loader) {
    const std::pair<Loader, MemoryLoader> forms[] = {
        {kloadpcx, kloadpcx_mem}, {kloadbmp, kloadbmp_mem}, {kloadcel, kloadcel_mem}, {kloadiff, kloadiff_mem}, {kloadpng, kloadpng_mem}};
    for (auto [file_form, memory] : forms)
        if (file_form == loader) return memory;
    return nullptr;
}

// The memory form of loader, starting from palette start, gives what loader
// gave for file (block b, null or not, palette pal), and records the same
// failure.
void expect_same_from_memory(Loader loader, const std::string &file, block b, const Palette &pal, const std::string &what,
                             const Palette &start = filled_palette(99)) {
    // Taken first, because clearing the error and loading again below would replace the text left
    // by the file form.
    std::string recorded = kel_error_text();
    Bytes bytes = read_bytes(file);
    // The loader may leave some entries as they were, so the memory form has to start from the
    // very palette the file form started from.
    Palette mem_pal = start;
    kel_clear_error();
    BlockPtr m(memory_form(loader)(bytes.data(), bytes.size(), mem_pal.data()));
    // ASSERT leaves only this helper; the test that called it goes on with its next statement.
    ASSERT_EQ(m.b == nullptr, b == nullptr) << what << " from memory";
    if (b != nullptr) {
        EXPECT_EQ(pixels_of(m.b), pixels_of(b)) << what << " from memory";
    } else {
        // The same reason, with "memory" for the file's name.
        EXPECT_EQ("memory" + recorded.substr(file.size()), kel_error_text()) << what;
    }
    EXPECT_TRUE(same_palette(mem_pal, pal)) << what << " from memory";
}

// A refused file: null, with code and the reason recorded, from the file
// and from memory.
void expect_refused(Loader loader, const std::string &file, int32_t code, const std::string &reason, const std::string &what) {
    // The value 99 is above 63 and so cannot be mistaken for a register loaded from a file. It
    // must stay the same as the default start palette of expect_same_from_memory, which the last
    // line relies on.
    Palette pal = filled_palette(99);
    kel_clear_error();
    EXPECT_EQ(loader(file.c_str(), pal.data()), nullptr) << what;
    EXPECT_EQ(kel_error(), code) << what;
    EXPECT_EQ(std::string(kel_error_text()), file + ": " + reason) << what;
    expect_same_from_memory(loader, file, nullptr, pal, what);
}

// Loads file with loader, starting from palette pal, and compares it with
// the tool's decoding; the memory form gives the same.
void expect_loads_as(Loader loader, const std::string &file, const Picture &want, Expect how, const std::string &what,
                     Palette pal = filled_palette(99)) {
    // The load changes pal, and the memory form needs the palette as it was before.
    const Palette start = pal;
    BlockPtr b(loader(file.c_str(), pal.data()));
    ASSERT_NE(b.b, nullptr) << what;
    expect_same_from_memory(loader, file, b.b, pal, what, start);
    // The sizes must agree before the loop, which takes its bounds from the tool's picture and
    // uses them to index the block.
    ASSERT_EQ(b.width(), want.width) << what;
    ASSERT_EQ(b.height(), want.height) << what;
    int wrong = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const Rgb &c = want.px[static_cast<size_t>(y * want.width + x)];
            uint8_t idx = b.at(x, y);
            bool ok;
            if (how == Expect::grey) {
                // Each share is cut to a whole number by itself, so the sum can fall short: white
                // gives 76 + 150 + 28 = 254, not 255. The palette must then be a grey ramp, with
                // 254 >> 2 = 63 in the entry.
                ok = idx == c.r * 30 / 100 + c.g * 59 / 100 + c.b * 11 / 100 && pal[idx].red == idx >> 2;
            } else {
                const palette_entry &e = pal[idx];
                // Compared through the palette, not by index, because a tool may number the
                // colours differently. Two components that differ only in their lowest two bits
                // count as equal here.
                ok = e.red == c.r >> 2 && e.green == c.g >> 2 && e.blue == c.b >> 2;
                if (how == Expect::black_and_white) ok = ok && idx <= 1;
            }
            // Only the first three wrong pixels are described, while the count goes on, so one
            // mistake in a large picture does not flood the log.
            if (!ok && ++wrong <= 3)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") index " << int(idx) << " palette " << int(pal[idx].red) << ","
                              << int(pal[idx].green) << "," << int(pal[idx].blue) << " but the tool decodes " << int(c.r) << ","
                              << int(c.g) << "," << int(c.b);
        }
    EXPECT_EQ(wrong, 0) << what;
}

// On input that cannot be parsed the test fails here, but the partly filled picture is still
// returned and compared by the caller.
Picture decode_pnm_output(const std::string &bytes, const std::string &what) {
    Picture p;
    std::string why;
    EXPECT_TRUE(read_pnm(bytes, &p, &why)) << what << ": " << why;
    return p;
}

// Decodes file with ImageMagick into a PPM file beside it.
Picture convert_decode(const std::string &convert, const std::string &file) {
    // The name depends only on the picture's, so a second decoding of the same file overwrites the
    // first. Each is read back before another can be made.
    std::string ppm = file + ".ppm";
    // read_pnm accepts only a maxval of 255, which -depth 8 provides even for 16-bit pictures. The
    // PPM: prefix sets the output format without regard to the file's name.
    run(convert, {file, "-depth", "8", "PPM:" + ppm});
    Bytes b = read_bytes(ppm);
    return decode_pnm_output(std::string(b.begin(), b.end()), file);
}

Picture pillow_decode(const std::string &python, const std::string &file) {
    std::string ppm = file + ".ppm";
    // Converting to RGB first means the PPM is a P6 for all modes; a grey picture would otherwise
    // be saved as a P5, and Pillow would write alpha or palettes differently.
    run(python, {"-c", "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], 'PPM')", file, ppm});
    Bytes b = read_bytes(ppm);
    return decode_pnm_output(std::string(b.begin(), b.end()), file);
}

// For mode P the quantized picture is rebuilt with a palette cut after the highest index in use:
// if the pixels use 0 to 5, the new palette has 18 values. Files saved from it can then have fewer
// than 256 entries. Other modes are plain conversions, and RGB is saved as it was read.
const char pillow_save[] =
    "import sys\n"
    "from PIL import Image\n"
    "src, dst, mode, colours = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])\n"
    "im = Image.open(src)\n"
    "if mode == 'P':\n"
    "    q = im.quantize(colors=colours)\n"
    "    used = sorted(set(q.getdata()))\n"
    "    pal = q.getpalette()[:3 * (max(used) + 1)]\n"
    "    im = Image.new('P', im.size)\n"
    "    im.putpalette(pal)\n"
    "    im.putdata(list(q.getdata()))\n"
    "elif mode != 'RGB':\n"
    "    im = im.convert(mode)\n"
    "im.save(dst)\n";

// The colour count matters only for mode P but is passed in all cases, since the script reads four
// arguments before it looks at the mode.
void pillow_write(const std::string &python, const std::string &src, const std::string &dst, const char *mode, int colours) {
    run(python, {"-c", pillow_save, src, dst, mode, std::to_string(colours)});
}

struct RealFiles : ::testing::Test {
    TempDir dir;
    void SetUp() override { SKIP_WITHOUT_CHILD_PROCESSES(); }  // the files are written by other programs
    // The file's name and its seed both follow from the arguments, so asking twice for the same
    // source just writes the same file again. For 17, 5 and 12 the seed is 17000 + 50 + 12 =
    // 17062.
    std::string source(int w, int h, int colours) {
        std::string p = dir.file("src" + std::to_string(w) + "x" + std::to_string(h) + "c" + std::to_string(colours) + ".ppm");
        write_source(p, w, h, colours, static_cast<unsigned>(w * 1000 + h * 10 + colours));
        return p;
    }
};

// The top byte is made unsigned before its shift, because a byte of 128 or more moved up by 24
// does not fit an int. The caller makes sure that four bytes are there.
uint32_t le32_at(const Bytes &f, size_t at) { return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24; }
void put_le32_at(Bytes &f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The same BMP with its rows stored top row first (a negative height).
Bytes make_top_down(const Bytes &f) {
    // Height and width are at these offsets only in headers of 40 bytes or more, and the rows must
    // be stored bottom first, with a positive height, for the loop below to run.
    int32_t h = static_cast<int32_t>(le32_at(f, 22)), w = static_cast<int32_t>(le32_at(f, 18));
    int bits = f[28] | f[29] << 8;
    // Rows are padded to a multiple of four bytes: 19 pixels of 24 bits are 456 bits, (456 + 31) /
    // 32 = 15 words, so 60 bytes. Finding rows by a fixed size works for uncompressed data only.
    size_t row = ((static_cast<size_t>(w) * bits + 31) / 32) * 4, off = le32_at(f, 10);
    Bytes out = f;
    // Row r moves to h - 1 - r, so of six rows the first becomes the last. The headers and the
    // palette stay where they are, having been copied with the whole file.
    for (int r = 0; r < h; ++r)
        std::copy(f.begin() + static_cast<long>(off + row * r), f.begin() + static_cast<long>(off + row * (r + 1)),
                  out.begin() + static_cast<long>(off + row * (h - 1 - r)));
    // The sign of the height is what tells a reader the row order; -6 is stored as FA FF FF FF.
    put_le32_at(out, 22, static_cast<uint32_t>(-h));
    return out;
}

// A 124-byte-header BMP cut down to the 108-byte header of the same kind.
Bytes make_108(const Bytes &f) {
    // Keeps the 14-byte file header and 108 bytes of the next one, skips its last 16 and takes the
    // rest. The longer header begins with the same fields as the shorter, so none of the kept ones
    // has to move.
    Bytes out(f.begin(), f.begin() + 14 + 108);
    out.insert(out.end(), f.begin() + 14 + 124, f.end());
    // Three stored numbers have to follow the cut: the header's own size here, then the offset of
    // the pixels, which now lie 16 bytes earlier, and the size of the file.
    put_le32_at(out, 14, 108);
    put_le32_at(out, 10, le32_at(f, 10) - 16);
    put_le32_at(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

TEST_F(RealFiles, NetpbmPcx) {
    REQUIRE_PROGRAM(ppmtopcx, "ppmtopcx");
    REQUIRE_PROGRAM(pcxtoppm, "pcxtoppm");
    // The sizes include odd widths, a single pixel, a width over 256 and a picture that can use
    // all 256 colours.
    for (auto [w, h, colours] : {std::tuple{17, 5, 12}, {21, 7, 200}, {1, 1, 1}, {321, 3, 40}, {320, 200, 256}}) {
        std::string pcx = dir.file("n" + std::to_string(w) + ".pcx");
        run_to_file(ppmtopcx, {"-8bit", source(w, h, colours)}, pcx);
        Picture want = decode_pnm_output(run(pcxtoppm, {pcx}), pcx);
        expect_loads_as(kloadpcx, pcx, want, Expect::colours, "ppmtopcx -8bit " + std::to_string(w) + " wide");
    }
    // A true-colour PCX (three planes of 8 bits) is refused, palette unchanged.
    std::string pcx = dir.file("n24.pcx");
    run_to_file(ppmtopcx, {"-24bit", source(17, 5, 12)}, pcx);
    // Checked here against a known fill, as expect_refused only compares the palettes of the two
    // forms with each other.
    Palette pal = filled_palette(9);
    EXPECT_EQ(kloadpcx(pcx.c_str(), pal.data()), nullptr);
    EXPECT_TRUE(same_palette(pal, filled_palette(9)));
    expect_refused(kloadpcx, pcx, KEL_ERR_UNSUPPORTED, "8 bits per pixel in 3 planes are not read (only 8 bits in 1 plane)",
                   "ppmtopcx -24bit");
}

TEST_F(RealFiles, ImageMagickPcx) {
    REQUIRE_PROGRAM(convert, "convert");
    for (auto [w, h, colours] : {std::tuple{17, 5, 12}, {33, 9, 100}, {2, 2, 3}}) {
        std::string pcx = dir.file("c" + std::to_string(w) + ".pcx");
        // Without -type Palette the choice between one plane and three would be left to
        // ImageMagick, and the loader reads only the first kind.
        run(convert, {source(w, h, colours), "-type", "Palette", "PCX:" + pcx});
        expect_loads_as(kloadpcx, pcx, convert_decode(convert, pcx), Expect::colours, "convert PCX " + std::to_string(w) + " wide");
    }
    std::string pcx = dir.file("c24.pcx");
    // Asks for three planes although twelve colours would fit a palette, to get a file the loader
    // must refuse.
    run(convert, {source(17, 5, 12), "-type", "TrueColor", "PCX:" + pcx});
    Palette pal = filled_palette(9);
    EXPECT_EQ(kloadpcx(pcx.c_str(), pal.data()), nullptr);
    EXPECT_TRUE(same_palette(pal, filled_palette(9)));
    expect_refused(kloadpcx, pcx, KEL_ERR_UNSUPPORTED, "8 bits per pixel in 3 planes are not read (only 8 bits in 1 plane)",
                   "convert TrueColor PCX");
}

TEST_F(RealFiles, PillowPcxWithEvenBytesPerLine) {
    REQUIRE_PILLOW(python);
    for (auto [w, h, colours] : {std::tuple{17, 5, 12}, {21, 7, 60}, {1, 3, 2}, {320, 200, 256}}) {
        std::string pcx = dir.file("p" + std::to_string(w) + ".pcx");
        pillow_write(python, source(w, h, colours), pcx, "P", colours);
        Bytes f = read_bytes(pcx);
        // The fixed PCX header is 128 bytes long; the fields read next lie inside it.
        ASSERT_GE(f.size(), 128u);
        // Bytes 66 and 67 hold the stored length of a row. A picture 17 wide is kept as 18 bytes
        // per row, so the loader must drop the last one; this line makes sure the file really has
        // that form.
        EXPECT_EQ((f[66] | f[67] << 8) % 2, 0) << "Pillow pads rows to an even length";
        expect_loads_as(kloadpcx, pcx, pillow_decode(python, pcx), Expect::colours, "Pillow PCX " + std::to_string(w) + " wide");
    }
}

TEST_F(RealFiles, NetpbmBmp) {
    REQUIRE_PROGRAM(ppmtobmp, "ppmtobmp");
    REQUIRE_PROGRAM(bmptopnm, "bmptopnm");
    struct Case {
        // The true-colour cases expect grey because the BMP loader does not match colours but
        // turns each pixel into its brightness.
        std::vector<std::string> options;
        int colours;
        Expect how;
    } cases[] = {
        {{"-bpp", "8"}, 40, Expect::colours},      {{"-bpp", "4"}, 12, Expect::colours},
        {{"-bpp", "1"}, 2, Expect::black_and_white}, {{"-bpp", "24"}, 300, Expect::grey},
        {{"-os2", "-bpp", "8"}, 40, Expect::colours}, {{"-os2", "-bpp", "4"}, 16, Expect::colours},
        {{"-os2", "-bpp", "1"}, 2, Expect::black_and_white}, {{"-os2", "-bpp", "24"}, 300, Expect::grey},
    };
    // One counter over both loops gives every file a name of its own.
    int k = 0;
    for (const Case &c : cases)
        for (auto [w, h] : {std::pair{17, 5}, {22, 3}}) {
            std::string bmp = dir.file("n" + std::to_string(k++) + ".bmp");
            std::vector<std::string> args = c.options;
            // The source's name comes after the options, as netpbm programs expect.
            args.push_back(source(w, h, c.colours));
            run_to_file(ppmtobmp, args, bmp);
            std::string what = "ppmtobmp";
            for (const std::string &o : c.options) what += " " + o;
            expect_loads_as(kloadbmp, bmp, decode_pnm_output(run(bmptopnm, {bmp}), bmp), c.how, what + " " + std::to_string(w) + " wide");
        }
}

TEST_F(RealFiles, ImageMagickBmpHeaderSizes) {
    REQUIRE_PROGRAM(convert, "convert");
    struct Case {
        const char *prefix;  // BMP3: 40-byte header; BMP: 124
        // The options stand between the input and the output on the command line, so ImageMagick
        // applies them to the picture it has already read.
        std::vector<std::string> options;
        int colours;
        Expect how;
    } cases[] = {
        {"BMP3", {"-type", "Palette", "-compress", "None"}, 40, Expect::colours},
        {"BMP3", {"-type", "Palette"}, 12, Expect::colours},
        {"BMP3", {"-monochrome"}, 2, Expect::black_and_white},
        {"BMP3", {"-type", "TrueColor"}, 300, Expect::grey},
        {"BMP", {"-type", "Palette", "-compress", "None"}, 40, Expect::colours},
        {"BMP", {"-type", "Palette"}, 12, Expect::colours},
        {"BMP", {"-type", "TrueColor"}, 300, Expect::grey},
    };
    int k = 0;
    for (const Case &c : cases) {
        std::string bmp = dir.file("c" + std::to_string(k++) + ".bmp");
        std::vector<std::string> args{source(19, 6, c.colours)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(std::string(c.prefix) + ":" + bmp);
        run(convert, args);
        Bytes f = read_bytes(bmp);
        ASSERT_GE(f.size(), 54u);
        // The header's size is read from the file instead of being taken from the prefix, and it
        // decides below whether the 108-byte variant can be made.
        uint32_t header = le32_at(f, 14);
        std::string what = std::string("convert ") + c.prefix + " " + c.options[0] + " (" + std::to_string(header) + "-byte header, " +
                           std::to_string(f[28]) + " bits)";
        expect_loads_as(kloadbmp, bmp, convert_decode(convert, bmp), c.how, what);
        // The same file with a 108-byte header, and stored top row first.
        if (header == 124) {
            std::string v4 = bmp + ".v4.bmp";
            write_bytes(v4, make_108(f));
            expect_loads_as(kloadbmp, v4, convert_decode(convert, v4), c.how, what + " cut to 108 bytes");
        }
        std::string top = bmp + ".top.bmp";
        // make_top_down moves rows of a fixed size, so every case here has to give an uncompressed
        // file. With more than 16 palette colours that takes "-compress None".
        write_bytes(top, make_top_down(f));
        expect_loads_as(kloadbmp, top, convert_decode(convert, top), c.how, what + " top-down");
    }
}

// Writes a PPM of w x h pixels in horizontal bands of `run` pixels of one
// colour, so that run-length coders make long runs.
void write_banded_source(const std::string &path, int w, int h, int run, int colours) {
    std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Adding y moves the bands on by one colour in each row, so neighbouring rows start
            // differently even when a run fills half the width.
            int c = (x / run + y) % colours;
            // As 37 is odd, c x 37 modulo 256 is different for every c below 256, so the bands
            // never share a colour by accident. The other two components only wrap around in the
            // cast.
            out.append({static_cast<char>(c * 37), static_cast<char>(255 - c * 11), static_cast<char>(c * 5)});
        }
    write_bytes(path, Bytes(out.begin(), out.end()));
}

// ImageMagick's default for a palette of more than 16 colours is an 8-bit
// run-length coded BMP: it loads as ImageMagick and Pillow decode it.
TEST_F(RealFiles, ImageMagickRunLengthBmp) {
    REQUIRE_PROGRAM(convert, "convert");
    // Pillow is a second opinion here and not a requirement: without it the path is empty and the
    // test still runs against ImageMagick.
    std::string python = python_with_pillow();
    struct Case {
        // The 600-wide picture has runs of 300, more than the 255 that one run code can count, so
        // they must be split. A run of 1 leaves no two neighbours in a row alike, and the width of
        // 257 is again over 255.
        int w, h, run, colours;  // run 0: the mixed pattern of source()
    } cases[] = {{19, 6, 0, 40}, {320, 200, 0, 256}, {600, 20, 300, 30}, {257, 3, 1, 200}, {40, 20, 7, 20}};
    int k = 0;
    for (const Case &c : cases) {
        std::string src = dir.file("band" + std::to_string(k) + ".ppm");
        if (c.run == 0)
            src = source(c.w, c.h, c.colours);
        else
            write_banded_source(src, c.w, c.h, c.run, c.colours);
        std::string bmp = dir.file("rle" + std::to_string(k++) + ".bmp");
        run(convert, {src, "-type", "Palette", "BMP3:" + bmp});
        Bytes f = read_bytes(bmp);
        ASSERT_GE(f.size(), 54u);
        std::string what = "convert BMP3 " + std::to_string(c.w) + " x " + std::to_string(c.h) + ", " + std::to_string(c.colours) +
                           " colours";
        if (c.colours > 16) {
            // Offset 30 is the compression field, where 1 means 8-bit run lengths. Without this
            // check the test could pass on plain files and never reach the run-length decoder.
            ASSERT_EQ(le32_at(f, 30), 1u) << what << ": convert writes RLE8 here";
        }
        expect_loads_as(kloadbmp, bmp, convert_decode(convert, bmp), Expect::colours, what + " by ImageMagick");
        if (!python.empty()) expect_loads_as(kloadbmp, bmp, pillow_decode(python, bmp), Expect::colours, what + " by Pillow");
    }
}

// Run-length BMPs as Windows writes them, with deltas, literals of odd
// lengths and 4-bit runs, made here byte by byte. ImageMagick decodes each;
// Pillow (as Debian ships it) skips deltas and drops the last pixel of an
// odd 4-bit literal, so it checks only the files without those.
TEST_F(RealFiles, HandMadeRunLengthBmp) {
    REQUIRE_PROGRAM(convert, "convert");
    std::string python = python_with_pillow();
    // A zero count byte introduces a special code: 0 ends the row, 1 ends the picture, 2 is a
    // delta with its steps right and up, and 3 or more is the number of literal pixels, padded to
    // an even number of bytes.
    const Bytes eol{0, 0}, end{0, 1};
    struct Case {
        const char *what;
        int bits, w, h;
        // In the first case 2, 5 is two pixels of 5, then 0, 3 announces the literals 7, 8, 9 with
        // one byte of padding, and 1, 4 adds a 4: six pixels, the full width. With 4 bits a run
        // alternates two colours, so 7, 0x1F is 1, 15, 1, 15, 1, 15, 1.
        Bytes data;  // every row ends with an end of line, as the tools expect
        bool pillow_reads_it;
    } cases[] = {
        {"8 bits: runs, literals of odd and even length", 8, 6, 3,
         cat({{2, 5, 0, 3, 7, 8, 9, 0, 1, 4}, eol, {0, 6, 10, 11, 12, 13, 14, 15}, eol, {6, 200}, eol, end}), true},
        {"8 bits: deltas inside rows and across them", 8, 6, 4,
         cat({{2, 5, 0, 2, 2, 0, 2, 6}, eol, {0, 2, 3, 1, 0, 3, 7, 8, 9, 0}, eol, {1, 1}, eol, end}), false},
        {"4 bits: runs and literals of even length", 4, 7, 2, cat({{7, 0x1F}, eol, {0, 4, 0x23, 0x45, 3, 0x67}, eol, end}), true},
        {"4 bits: a literal of odd length and a delta", 4, 7, 2,
         cat({{0, 5, 0x12, 0x34, 0x50, 0, 2, 0x67}, eol, {0, 2, 2, 0, 3, 0x89}, eol, end}), false},
    };
    int k = 0;
    for (const Case &c : cases) {
        // Entries are stored as blue, green, red and a zero byte. The components use different
        // formulas, so a wrong order or a wrong index gives a wrong colour.
        Bytes pal;
        for (int i = 0; i < (1 << c.bits); ++i)
            pal.insert(pal.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 13), 0});
        // The pixels follow the two headers and the palette: 54 + 1024 = 1078 for 8 bits and 54 +
        // 64 = 118 for 4 bits.
        const int64_t offset = 14 + 40 + static_cast<int64_t>(pal.size());
        // The compression field is 1 for 8-bit run lengths and 2 for 4-bit ones. The height is
        // positive, so the first coded row is the bottom one, and a zero count of used colours
        // means the palette has all 2 to the power of bits entries.
        Bytes f = cat({text("BM"), le32(offset + static_cast<int64_t>(c.data.size())), le32(0), le32(offset), le32(40), le32(c.w),
                       le32(c.h), le16(1), le16(c.bits), le32(c.bits == 8 ? 1 : 2), le32(static_cast<int64_t>(c.data.size())),
                       le32(0), le32(0), le32(0), le32(0), pal, c.data});
        std::string bmp = dir.file("hand" + std::to_string(k++) + ".bmp");
        write_bytes(bmp, f);
        expect_loads_as(kloadbmp, bmp, convert_decode(convert, bmp), Expect::colours, std::string(c.what) + " by ImageMagick");
        if (c.pillow_reads_it && !python.empty())
            expect_loads_as(kloadbmp, bmp, pillow_decode(python, bmp), Expect::colours, std::string(c.what) + " by Pillow");
    }
}

TEST_F(RealFiles, PillowBmpWithTheUsedColoursOnly) {
    REQUIRE_PILLOW(python);
    struct Case {
        const char *mode;
        int colours;
        Expect how;
    } cases[] = {{"P", 3, Expect::colours}, {"P", 40, Expect::colours}, {"L", 256, Expect::colours},
                 {"1", 2, Expect::black_and_white}, {"RGB", 300, Expect::grey}};
    int k = 0;
    for (const Case &c : cases) {
        std::string bmp = dir.file("p" + std::to_string(k++) + ".bmp");
        pillow_write(python, source(23, 7, c.colours), bmp, c.mode, c.colours);
        Bytes f = read_bytes(bmp);
        ASSERT_GE(f.size(), 54u);
        // Offset 46 is the number of palette entries the file says it holds.
        std::string what = std::string("Pillow ") + c.mode + " " + std::to_string(c.colours) + " colours (colours used " +
                           std::to_string(le32_at(f, 46)) + ")";
        if (std::string(c.mode) == "P") {
            // Confirms that the palette was really stored short; the pixels then begin earlier
            // than after a full table, and the loader has to find them.
            EXPECT_LT(le32_at(f, 46), 256u) << what;
        }
        expect_loads_as(kloadbmp, bmp, pillow_decode(python, bmp), c.how, what);
        std::string top = bmp + ".top.bmp";
        // The reversed copy is decoded by the tool again, so both sides see the negative height.
        write_bytes(top, make_top_down(f));
        expect_loads_as(kloadbmp, top, pillow_decode(python, top), c.how, what + " top-down");
    }
}

// The colours of the registers: n of them (6-bit values v shown as
// v x 255 / 63 rounded), written as a PPM in the pattern of write_pattern.
// palette receives them as entries 0 to n - 1 (the rest repeat entry 0).
void write_register_source(const std::string &path, int w, int h, int colours, Palette *palette) {
    std::mt19937 rng(static_cast<unsigned>(w * 31 + colours));
    // Entries that the loop below does not reach stay black.
    palette->fill({0, 0, 0});
    std::vector<Rgb> pal(static_cast<size_t>(colours));
    // Rounds to the nearest 8-bit value: 32 becomes (8160 + 31) / 63 = 130. Shifting that right by
    // two gives 32 again, so a colour shown this way can be found exactly in its register.
    auto show = [](uint8_t v) { return static_cast<uint8_t>((v * 255 + 31) / 63); };
    for (int i = 0; i < colours; ++i) {
        (*palette)[i] = {static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64)};
        if (i == 1) (*palette)[i] = {63, 63, 63};
        pal[i] = {show((*palette)[i].red), show((*palette)[i].green), show((*palette)[i].blue)};
    }
    write_pattern(path, w, h, pal);
}

// ImageMagick's PNGs of every colour type and depth, interlaced or not. A
// paletted or grey one loads its colours; a true-colour one, loaded onto
// a palette that holds its colours, finds each of them.
TEST_F(RealFiles, ImageMagickPngEveryColourTypeAndDepth) {
    REQUIRE_PNG();
    REQUIRE_PROGRAM(convert, "convert");
    Palette registers;
    std::string src = dir.file("registers.ppm");
    write_register_source(src, 23, 9, 40, &registers);
    struct Case {
        std::vector<std::string> options;
        std::string prefix;
        // ImageMagick may choose another colour type or depth than the options suggest, so the
        // values found in the file are asserted against these.
        int type, depth;  // what the file must be
        bool from_grey = false;
    } cases[] = {
        {{"-define", "png:color-type=3", "-colors", "2", "-depth", "1"}, "PNG:", 3, 1},
        {{"-define", "png:color-type=3", "-colors", "12", "-depth", "4"}, "PNG:", 3, 4},
        {{}, "PNG8:", 3, 8},
        {{"-colorspace", "Gray", "-threshold", "50%", "-define", "png:bit-depth=1", "-define", "png:color-type=0"}, "PNG:", 0, 1},
        {{"-colorspace", "Gray", "-depth", "2", "-define", "png:bit-depth=2", "-define", "png:color-type=0"}, "PNG:", 0, 2},
        {{"-colorspace", "Gray", "-depth", "4", "-define", "png:bit-depth=4", "-define", "png:color-type=0"}, "PNG:", 0, 4},
        {{"-colorspace", "Gray", "-define", "png:color-type=0", "-depth", "8"}, "PNG:", 0, 8},
        // From 8-bit grey levels, each stored as v x 257: its high byte is v.
        {{"-depth", "16", "-define", "png:bit-depth=16", "-define", "png:color-type=0"}, "PNG:", 0, 16, true},
        {{"-colorspace", "Gray", "-alpha", "on", "-define", "png:color-type=4"}, "PNG:", 4, 8},
        {{}, "PNG24:", 2, 8},
        {{}, "PNG32:", 6, 8},
        {{"-depth", "16"}, "PNG48:", 2, 16},
        {{"-depth", "16"}, "PNG64:", 6, 16},
        {{"-interlace", "PNG", "-define", "png:color-type=3", "-colors", "12", "-depth", "4"}, "PNG:", 3, 4},
        {{"-interlace", "PNG"}, "PNG8:", 3, 8},
        {{"-interlace", "PNG", "-colorspace", "Gray", "-depth", "2", "-define", "png:bit-depth=2", "-define", "png:color-type=0"}, "PNG:", 0, 2},
        {{"-interlace", "PNG"}, "PNG24:", 2, 8},
    };
    std::string grey = dir.file("grey.pgm");
    // Reducing to 8 bits first makes the 16-bit case exact: a level of 200 is stored as 200 x 257
    // = 51400 = 0xC8C8, and its high byte is 200 whether a reader rounds it or cuts it.
    run(convert, {src, "-colorspace", "Gray", "-depth", "8", "PGM:" + grey});
    int k = 0;
    for (const Case &c : cases) {
        std::string png = dir.file("m" + std::to_string(k++) + ".png");
        std::vector<std::string> args{c.from_grey ? grey : src};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.prefix + png);
        run(convert, args);
        Bytes f = read_bytes(png);
        // The signature and IHDR take 33 bytes; the depth, colour type and interlace method read
        // below are bytes 24, 25 and 28 of them.
        ASSERT_GE(f.size(), 33u);
        std::string what = "convert " + c.prefix + " colour type " + std::to_string(f[25]) + ", depth " + std::to_string(f[24]) +
                           (f[28] ? ", interlaced" : "");
        ASSERT_EQ(f[25], c.type) << what;
        ASSERT_EQ(f[24], c.depth) << what;
        bool true_colour = c.type == 2 || c.type == 4 || c.type == 6;
        // Grey with alpha is mapped, so its grey levels must be registers.
        if (c.type == 4) continue;
        // A true-colour file needs the registers as its palette, because the loader only looks
        // colours up. The others bring their own palette and start from the 99 fill, which shows
        // any entry that was used but not written.
        expect_loads_as(kloadpng, png, convert_decode(convert, png), Expect::colours, what,
                        true_colour ? registers : filled_palette(99));
    }
}

// Pillow's PNGs: 1-bit, grey, paletted of 2 to 8 bits, with transparency,
// grey with alpha, RGB and RGBA.
TEST_F(RealFiles, PillowPngEveryMode) {
    REQUIRE_PNG();
    REQUIRE_PILLOW(python);
    Palette registers;
    std::string src = dir.file("registers.ppm");
    write_register_source(src, 21, 8, 40, &registers);
    // Mode P passes the wanted bit depth to the PNG writer. Pt marks entry 3 as transparent; a
    // paletted picture must keep its indices all the same, so it is compared like the others.
    const char script[] =
        "import sys\n"
        "from PIL import Image\n"
        "src, dst, mode, bits = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])\n"
        "im = Image.open(src)\n"
        "if mode == 'P':\n"
        "    im.quantize(colors=1 << bits).save(dst, bits=bits)\n"
        "elif mode == 'Pt':\n"
        "    im.quantize(colors=16).save(dst, transparency=3)\n"
        "else:\n"
        "    im.convert(mode).save(dst)\n";
    struct Case {
        const char *mode;
        int bits, type, depth;
    } cases[] = {{"1", 0, 0, 1}, {"L", 0, 0, 8}, {"P", 1, 3, 1}, {"P", 2, 3, 2}, {"P", 4, 3, 4}, {"P", 8, 3, 8},
                 {"Pt", 0, 3, 4}, {"LA", 0, 4, 8}, {"RGB", 0, 2, 8}, {"RGBA", 0, 6, 8}};
    int k = 0;
    for (const Case &c : cases) {
        std::string png = dir.file("p" + std::to_string(k++) + ".png");
        run(python, {"-c", script, src, png, c.mode, std::to_string(c.bits)});
        Bytes f = read_bytes(png);
        ASSERT_GE(f.size(), 33u);
        std::string what = std::string("Pillow ") + c.mode + " " + std::to_string(c.bits) + " bits (colour type " +
                           std::to_string(f[25]) + ", depth " + std::to_string(f[24]) + ")";
        // Pillow picks type and depth from the mode, so both are confirmed before the loader is
        // tried; otherwise a case might test a different layout from the one it names.
        ASSERT_EQ(f[25], c.type) << what;
        ASSERT_EQ(f[24], c.depth) << what;
        if (c.type == 4) {
            // Grey levels mapped onto the 64 greys of the registers (each
            // four times): each pixel finds the register shown nearest its
            // level, the lowest entry of it.
            Palette pal;
            for (int i = 0; i < 256; ++i) pal[i] = {static_cast<uint8_t>(i >> 2), static_cast<uint8_t>(i >> 2), static_cast<uint8_t>(i >> 2)};
            BlockPtr b(kloadpng(png.c_str(), pal.data()));
            ASSERT_NE(b.b, nullptr) << what;
            Picture want = pillow_decode(python, png);
            ASSERT_EQ(b.width() * b.height(), want.width * want.height) << what;
            for (int i = 0; i < want.width * want.height; ++i) {
                int level = want.px[static_cast<size_t>(i)].r, best = 0;
                // The strict comparison keeps the lower register when two are equally near, which
                // matches the rule that a tie goes to the lowest entry.
                for (int v = 1; v < 64; ++v)
                    if (std::abs((v * 255 + 31) / 63 - level) < std::abs((best * 255 + 31) / 63 - level)) best = v;
                // The pixels start four bytes into the block. Register v fills entries 4v to 4v +
                // 3, and the first of them must be chosen: level 130 is nearest to v = 32, so the
                // index is 128.
                EXPECT_EQ(b.b[4 + i], 4 * best) << what << " pixel " << i << " of level " << level;
            }
            continue;
        }
        bool true_colour = c.type == 2 || c.type == 6;
        // The RGBA picture is made from an opaque source, so its alpha changes no pixel and the
        // RGB decoding is a fair comparison.
        expect_loads_as(kloadpng, png, pillow_decode(python, png), Expect::colours, what, true_colour ? registers : filled_palette(99));
    }
}

TEST_F(RealFiles, NetpbmIlbm) {
    REQUIRE_PROGRAM(ppmtoilbm, "ppmtoilbm");
    REQUIRE_PROGRAM(ilbmtoppm, "ilbmtoppm");
    int k = 0;
    // ILBM pads each row of a plane to 16 bits, so the widths 17, 33 and 5 leave unused bits while
    // 16 fills its row exactly.
    for (int planes = 1; planes <= 8; ++planes)
        for (auto [w, h] : {std::pair{17, 5}, {33, 3}, {16, 2}, {5, 9}})
            for (const char *compression : {"-compress", "-nocompress"}) {
                KEL_GCC_FALSE_POSITIVE(std::string iff = dir.file("i" + std::to_string(k++) + ".iff");)
                std::string src = source(w, h, std::min(1 << planes, 1 + (w * h) / 2));
                // The number of planes is forced, since a small source may have fewer colours than
                // the planes could hold and the program would then choose fewer.
                run_to_file(ppmtoilbm, {"-fixplanes", std::to_string(planes), compression, src}, iff);
                std::string what = "ppmtoilbm " + std::to_string(planes) + " planes " + compression + " " + std::to_string(w) + " wide";
                expect_loads_as(kloadiff, iff, decode_pnm_output(run(ilbmtoppm, {iff}), iff), Expect::colours, what);
            }
    // A mask plane after the colour planes is skipped.
    for (const char *compression : {"-compress", "-nocompress"}) {
        std::string iff = dir.file("mask.iff");
        run_to_file(ppmtoilbm, {"-mmethod", "maskplane", compression, source(21, 6, 12)}, iff);
        // Byte 29 is the masking field: 12 bytes of FORM header, 8 of the BMHD chunk's own header,
        // then 9 bytes into its data. The check makes sure that there is a mask plane to skip.
        ASSERT_EQ(read_bytes(iff)[29], 1) << "ppmtoilbm writes a masking value of 1";
        expect_loads_as(kloadiff, iff, decode_pnm_output(run(ilbmtoppm, {iff}), iff), Expect::colours,
                        std::string("ppmtoilbm with a mask plane ") + compression);
    }
    // 24 planes of true colour are refused.
    std::string deep = dir.file("deep.iff");
    // Forces 24 planes although twelve colours would fit in four, because the loader has to see a
    // true-colour file.
    run_to_file(ppmtoilbm, {"-24force", source(17, 5, 12)}, deep);
    Palette pal{};
    EXPECT_EQ(kloadiff(deep.c_str(), pal.data()), nullptr);
    expect_refused(kloadiff, deep, KEL_ERR_UNSUPPORTED, "pictures of 24 planes are not read (at most 8)", "ppmtoilbm -24force");
}

}  // namespace
