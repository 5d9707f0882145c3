// Writes the seed corpora of the fuzz targets with the toolkit's own
// savers: make_seeds DIR makes DIR/<target>/ for every target. The image
// loaders also get files of the layouts other programs write, built here,
// and real files from netpbm, ImageMagick and Pillow where those are
// installed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kelos2.h"
#include "library/library_format.h"

namespace fs = std::filesystem;

namespace {

// This one generator has a fixed seed and is shared by picture, bmp_seed, iff_seed and the font
// loop. Two runs make the same calls in the same order and so give the same bytes; adding or
// moving a call that draws from it changes every random seed written after that point.
std::mt19937 rng(1);

// The caller owns the block and frees it, here through kfreeblock or kfreesprites. A runs of 0
// asks for random pixels, which hardly compress; any other value gives stretches of that many
// equal pixels, which do.
block picture(int w, int h, int runs) {
    block b = kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h));
    // Pixels begin at byte 4 of the block. Runs go on across row ends because i counts over the
    // whole picture: 7 x 3 with runs of 2 starts 0 0 1 1 2 2 3, and the next row goes on with 3.
    // Values cycle through 0 to 6.
    for (int i = 0; i < w * h; ++i) b[4 + i] = static_cast<uint8_t>(runs ? (i / runs) % 7 : rng());
    return b;
}

// A file that cannot be opened is passed over without a message, so the folder has to exist before
// the call.
void write_file(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::FILE *f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

extern "C" char **environ;

// Runs argv (looked up in PATH) with its standard output into out (none:
// thrown away); a tool that is missing or fails leaves no file.
void run_to(const std::vector<std::string> &argv, const fs::path &out = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens these before the tool starts, so out is created, or cut to nothing, even
    // when the tool then fails.
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    // posix_spawnp wants pointers to non-const characters but does not change them. They point
    // into argv's strings, which outlive the call, and the list must end with a null pointer.
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int status = 1;
    // The order matters: pid is set only when the spawn succeeded, so waitpid must not be reached
    // otherwise. Waiting here also means a tool has finished before the next one starts or the
    // source picture is removed.
    bool ran = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0 && waitpid(pid, &status, 0) == pid;
    posix_spawn_file_actions_destroy(&actions);
    std::error_code ec;
    bool ok = ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Clears away the empty or partial file that a failed tool leaves behind. Only a file named by
    // out is handled here; a tool that writes to a path among its own arguments is left alone. The
    // error code keeps a file that is already gone from throwing.
    if (!out.empty() && (!ok || fs::file_size(out, ec) == 0)) fs::remove(out, ec);
}

using Bytes = std::vector<uint8_t>;

// Values are cut to their low 8 bits, which callers rely on for sums that pass 255: 700 is stored
// as 188.
void add(Bytes &v, std::initializer_list<int> bytes) {
    for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
}
// Low byte first. A negative number arrives as its two's complement, so a height of -4 in 4 bytes
// is FC FF FF FF.
void le(Bytes &v, uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// High byte first, as IFF files store numbers: 320 in 2 bytes is 01 40.
void be(Bytes &v, uint32_t x, int n) {
    for (int i = n - 1; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Copies exactly four characters and no terminator, so shorter names need padding, as in "PBM ".
void id(Bytes &v, const char *four) { v.insert(v.end(), four, four + 4); }

// A BMP of w x h with the given header size (12: core), bits and rows;
// top_down stores a negative height.
Bytes bmp_seed(uint32_t header, int w, int h, int bits, uint32_t colours_used, bool top_down) {
    // True colour has no palette. For the other depths a count of 0 means the full palette, so 4
    // bits give 16 entries with 0 and 5 entries with 5.
    int entries = bits == 24 ? 0 : colours_used ? static_cast<int>(colours_used) : 1 << bits;
    // Palette entries take 3 bytes after the core header and 4 after the longer ones.
    size_t entry = header == 12 ? 3 : 4;
    // Rows are padded to whole groups of 4 bytes: 5 pixels of 8 bits are 40 bits, which makes 8
    // bytes.
    size_t row = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    // The pixels follow the 14-byte file header, the picture header and the palette. A 124-byte
    // header with 5 colours puts them at 14 + 124 + 20 = 158.
    uint32_t offset = static_cast<uint32_t>(14 + header + entry * entries);
    Bytes v;
    add(v, {'B', 'M'});
    le(v, offset + static_cast<uint32_t>(row * h), 4);
    le(v, 0, 4);
    le(v, offset, 4);
    le(v, header, 4);
    if (header == 12) {
        // With the 4-byte header size already written, these four 16-bit fields complete the 12
        // bytes.
        le(v, w, 2), le(v, h, 2), le(v, 1, 2), le(v, bits, 2);
    } else {
        le(v, w, 4), le(v, top_down ? -h : h, 4), le(v, 1, 2), le(v, bits, 2);
        le(v, 0, 4), le(v, static_cast<uint32_t>(row * h), 4), le(v, 2835, 4), le(v, 2835, 4), le(v, colours_used, 4), le(v, 0, 4);
        // The fields above fill 40 bytes. Longer headers are filled up with zeros so that the
        // palette starts where the offset was reckoned from.
        v.resize(14 + header, 0);
    }
    for (int i = 0; i < entries; ++i) {
        add(v, {i * 3, 255 - i, i * 7});
        if (entry == 4) v.push_back(0);
    }
    // Random bytes fill the padding too, and with a short palette many pixel values can lie past
    // its last colour.
    for (size_t i = 0; i < row * h; ++i) v.push_back(static_cast<uint8_t>(rng()));
    return v;
}

// An ILBM (or PBM) of w x h: BMHD, CMAP, an annotation, BODY.
Bytes iff_seed(const char *type, int w, int h, int planes, int compression, int masking) {
    bool ilbm = std::string(type) == "ILBM";
    // Each plane's row is rounded up to 16 bits, so 17 pixels take 4 bytes.
    size_t plane_row = ilbm ? (w + 15) / 16 * 2 : 0;
    // Masking 1 adds one more plane to each row: 33 pixels in 8 planes with a mask make 6 * 9 = 54
    // bytes. A PBM row holds one byte a pixel, whatever the number of planes.
    size_t row = ilbm ? plane_row * (planes + (masking == 1)) : static_cast<size_t>(w);
    Bytes body;
    for (int y = 0; y < h; ++y) {
        Bytes r(row);
        // About a quarter of the bytes are forced to zero, so that equal neighbours turn up and
        // the packing below meets both runs and literals.
        for (uint8_t &b : r) b = static_cast<uint8_t>(rng() % 4 ? rng() : 0);
        if (compression == 0) {
            body.insert(body.end(), r.begin(), r.end());
            continue;
        }
        // Each row is packed on its own, so a run does not cross into the next row.
        for (size_t i = 0; i < r.size();) {
            size_t run = 1;
            while (i + run < r.size() && run < 128 && r[i + run] == r[i]) ++run;
            if (run > 1) {
                // A run of n is coded as 257 - n, then the byte: 2 gives 255 and 128 gives 129.
                // Runs stop at 128 because 129 would give 128, the code that does nothing.
                add(body, {257 - static_cast<int>(run), r[i]});
            } else {
                // A literal holds 1 to 8 bytes, cut at the end of the row, and its code is the
                // length less one. It may take in equal neighbours, which a reader must accept as
                // well.
                size_t n = std::min<size_t>(r.size() - i, 1 + rng() % 8);
                body.push_back(static_cast<uint8_t>(n - 1));
                body.insert(body.end(), r.begin() + static_cast<long>(i), r.begin() + static_cast<long>(i + n));
                // From here run is the number of input bytes used, whichever form was written.
                run = n;
            }
            i += run;
        }
    }
    // The chunks are gathered on their own first, because the size in the FORM header has to be
    // known before they are written.
    Bytes c;
    id(c, "BMHD"), be(c, 20, 4), be(c, w, 2), be(c, h, 2), be(c, 0, 4);
    add(c, {planes, masking, compression, 0}), be(c, 0, 2), add(c, {10, 11}), be(c, 320, 2), be(c, 200, 2);
    // The palette stops at 256 colours even if there were more than 8 planes.
    int colours = 1 << std::min(planes, 8);
    id(c, "CMAP"), be(c, 3 * colours, 4);
    for (int i = 0; i < 3 * colours; ++i) c.push_back(static_cast<uint8_t>(i * 5));
    // The length is odd on purpose: it says 5, and the sixth byte is padding that a reader has to
    // step over to find BODY.
    id(c, "ANNO"), be(c, 5, 4), add(c, {'s', 'e', 'e', 'd', 0, 0});
    id(c, "BODY"), be(c, static_cast<uint32_t>(body.size()), 4);
    c.insert(c.end(), body.begin(), body.end());
    // The padding is left out of BODY's own length but counted in the FORM size below.
    if (body.size() % 2) c.push_back(0);
    Bytes v;
    // The FORM size takes in the 4 bytes of the type as well as the chunks.
    id(v, "FORM"), be(v, static_cast<uint32_t>(c.size() + 4), 4), id(v, type);
    v.insert(v.end(), c.begin(), c.end());
    return v;
}

// A small picture of 12 colours as a PPM for the real-file tools.
void write_ppm(const fs::path &p, int w, int h) {
    std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h; ++i) {
        // The row number shifts the pattern by 3 colours a line. With c at most 11 the components
        // reach no more than 220, 255 and 121, so each fits a byte.
        int c = (i * 7 + i / w * 3) % 12;
        // The braces append three characters by count, so a zero component is stored and does not
        // end the string.
        out.append({static_cast<char>(c * 20), static_cast<char>(255 - c * 9), static_cast<char>(c * c)});
    }
    write_file(p, Bytes(out.begin(), out.end()));
}

// A run-length coded BMP (8 bits: compression 1; 4 bits: 2) of 6 x 4 with
// runs, literals of odd and even length, a delta and every code.
Bytes bmp_rle_seed(int bits) {
    // The header and full palette come from the plain form; its random pixels are cut off below
    // and replaced by codes.
    Bytes v = bmp_seed(40, 6, 4, bits, 0, false);
    uint32_t offset = static_cast<uint32_t>(14 + 40 + 4 * (1 << bits));
    v.resize(offset);
    // Byte 30 is the compression field: 14 bytes of file header, then 16 of the picture header
    // before it.
    v[30] = bits == 8 ? 1 : 2;
    // At 8 bits this is a run of 2 and a literal of 3 pixels, with one byte after the literal to
    // make its length even.
    add(v, {2, 0x15, 0, 3, 0x21, 0x43, 0x65, 0, 0, 0});  // run, literal, end of line
    add(v, {0, 2, 1, 1, 3, 0x7A, 0, 0});                 // delta, run, end of line
    add(v, {0, 4, 0x11, 0x22, 0x33, 0x44, 0, 1});        // literal, end of the picture
    return v;
}

void real_file_seeds(const fs::path &root) {
    // The width of 19 is a multiple of neither 4 nor 8, so row padding comes into play in the
    // formats that have it.
    fs::path src = root / "source.ppm";
    write_ppm(src, 19, 7);
    std::string s = src.string();
    auto pcx = [&](const char *n) { return root / "fuzz_pcx" / n; };
    auto bmp = [&](const char *n) { return root / "fuzz_bmp" / n; };
    auto iff = [&](const char *n) { return root / "fuzz_iff" / n; };
    run_to({"ppmtopcx", "-8bit", s}, pcx("ppmtopcx.pcx"));
    // convert writes the file itself, its format fixed by the prefix, so no output path is given
    // to run_to.
    run_to({"convert", s, "-type", "Palette", "PCX:" + pcx("convert.pcx").string()});
    for (const char *bits : {"1", "4", "8", "24"}) {
        run_to({"ppmtobmp", "-bpp", bits, s}, bmp((std::string("ppmtobmp-") + bits + ".bmp").c_str()));
        run_to({"ppmtobmp", "-os2", "-bpp", bits, s}, bmp((std::string("ppmtobmp-os2-") + bits + ".bmp").c_str()));
    }
    run_to({"convert", s, "-type", "Palette", "-compress", "None", "BMP:" + bmp("convert-124.bmp").string()});
    run_to({"convert", s, "-type", "TrueColor", "BMP3:" + bmp("convert-24.bmp").string()});
    run_to({"convert", s, "-type", "Palette", "BMP3:" + bmp("convert-rle.bmp").string()});
    // The first python3 in PATH may lack Pillow, so a second place is tried. Both write the same
    // two files, and if both work the later one replaces the earlier.
    for (const char *python : {"python3", "/usr/bin/python3"}) {
        run_to({python, "-c",
                "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                "im.quantize(colors=12).save(sys.argv[2]); im.quantize(colors=12).save(sys.argv[3])",
                s, pcx("pillow.pcx").string(), bmp("pillow.bmp").string()},
               {});
    }
    // PNGs of every colour type, one interlaced.
    auto png = [&](const char *n) { return (root / "fuzz_png" / n).string(); };
    run_to({"convert", s, "PNG8:" + png("convert-8.png")}, {});
    run_to({"convert", s, "-define", "png:color-type=3", "-colors", "12", "-depth", "4", "PNG:" + png("convert-4.png")}, {});
    run_to({"convert", s, "-colorspace", "Gray", "-depth", "2", "-define", "png:bit-depth=2", "-define", "png:color-type=0",
            "PNG:" + png("convert-grey2.png")}, {});
    run_to({"convert", s, "-colorspace", "Gray", "-alpha", "on", "-define", "png:color-type=4", "PNG:" + png("convert-ga.png")}, {});
    run_to({"convert", s, "-interlace", "PNG", "PNG24:" + png("convert-rgb.png")}, {});
    run_to({"convert", s, "-depth", "16", "PNG64:" + png("convert-rgba16.png")}, {});
    run_to({"ppmtoilbm", s}, iff("ppmtoilbm.iff"));
    run_to({"ppmtoilbm", "-nocompress", "-fixplanes", "8", s}, iff("ppmtoilbm-8.iff"));
    run_to({"ppmtoilbm", "-mmethod", "maskplane", s}, iff("ppmtoilbm-mask.iff"));
    fs::remove(src);
}

// The first extension of a picture format, the name of its fuzz target's
// folder (fuzz_pcx for PCX) and of its seeds' extension.
std::string first_extension(const kel_image_format *f) {
    // The extensions are separated by spaces. With no space, find gives npos and substr returns
    // the whole string.
    std::string e = f->extensions;
    return e.substr(0, e.find(' '));
}

// Saves b in every picture format the toolkit writes (the table of
// formats) as folder(extension) / stem.extension.
template <class Folder>
void save_every_format(block b, palette_entry *colours, const std::string &stem, Folder folder) {
    // The table's end is marked by a null entry, so a newly added format gets seeds without a
    // change here.
    for (int32_t k = 0; const kel_image_format *f = kimageformat(k); ++k) {
        if (!f->can_save) continue;
        std::string ext = first_extension(f);
        fs::path dir = folder(ext);
        // A format may have a folder that main does not list, so it is made when needed.
        fs::create_directories(dir);
        ksaveimage((dir / (stem + "." + ext)).c_str(), b, colours);
    }
}

// Sounds: WAV files of every layout through the saver, and VOC files of
// each kind of block.
void sound_seeds(const fs::path &root) {
    int k = 0;
    for (int bits : {8, 16})
        for (int16_t channels : {1, 2}) {
            // 33 frames make 33 bytes at 8 bits mono, an odd data length, and 66, 66 or 132 bytes
            // in the other layouts.
            Bytes samples(static_cast<size_t>(33 * channels * bits / 8));
            for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 29);
            // The two zeros after the frame count mean no loop. The sound only points at samples,
            // which must live until the save is done.
            kel_sound s{11025, channels, static_cast<int16_t>(bits), 33, 0, 0, samples.data()};
            ksavewav((root / "fuzz_wav" / ("seed" + std::to_string(k++) + ".wav")).c_str(), &s);
        }
    auto le = [](Bytes &b, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // A block is its type, a 3-byte length that leaves out these 4 bytes, and the body.
    auto block = [&](Bytes &v, uint8_t type, const Bytes &body) {
        v.push_back(type);
        le(v, static_cast<uint32_t>(body.size()), 3);
        v.insert(v.end(), body.begin(), body.end());
    };
    auto voc = [&](int n, const std::function<void(Bytes &)> &blocks) {
        const char head[] = "Creative Voice File\x1A";
        // Takes the 19 letters and the 0x1A but not the string's closing zero.
        Bytes v(head, head + 20);
        // The first block's offset: 20 + 2 + 2 + 2 = 26.
        le(v, 26, 2);
        le(v, 0x010A, 2);
        // The check value is the inverted version plus 0x1234, kept to 16 bits: 0xFEF5 + 0x1234
        // gives 0x1129.
        le(v, static_cast<uint16_t>(~0x010A + 0x1234), 2);
        blocks(v);
        // A block of type 0 has no length and ends the file.
        v.push_back(0);
        write_file(root / "fuzz_voc" / ("seed" + std::to_string(n) + ".voc"), v);
    };
    const Bytes pcm = {128, 140, 150, 140, 128, 116, 106, 116};
    voc(0, [&](Bytes &v) {
        // The rate byte stands for 1000000 / (256 - 156) = 10000 samples a second, and the 0 after
        // it for plain 8-bit samples.
        Bytes b = {156, 0};
        b.insert(b.end(), pcm.begin(), pcm.end());
        block(v, 1, b);
        block(v, 2, pcm);
        // Silence stores its length less one, so 9 means 10 samples, followed by a rate byte of
        // its own.
        block(v, 3, {9, 0, 156});
        block(v, 4, {1, 0});
        block(v, 5, {'a', 0});
    });
    voc(1, [&](Bytes &v) {
        // A repeat block opens the loop and the empty block of type 7 closes it, with the sound
        // between them.
        block(v, 6, {2, 0});
        Bytes b = {156, 0};
        b.insert(b.end(), pcm.begin(), pcm.end());
        block(v, 1, b);
        block(v, 7, {});
    });
    voc(2, [&](Bytes &v) {
        // This block overrides the rate and packing of the sound block after it. Its constant is
        // 0xE953 = 59731, and 256000000 / (65536 - 59731) is about 44100, which is 22050 a second
        // for each of two channels; the last byte, 1, means stereo.
        block(v, 8, {0x53, 0xE9, 0, 1});
        Bytes b = {0, 0};
        b.insert(b.end(), pcm.begin(), pcm.end());
        block(v, 1, b);
    });
    voc(3, [&](Bytes &v) {
        Bytes b;
        le(b, 22050, 4);
        b.push_back(16);
        b.push_back(2);
        // Codec 4 is signed 16-bit. With 4 reserved bytes the block's header is 12 bytes, and the
        // 8 bytes after it make two stereo frames.
        le(b, 4, 2);
        le(b, 0, 4);
        b.insert(b.end(), pcm.begin(), pcm.end());
        block(v, 9, b);
    });
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    fs::path root = argv[1];
    // Every folder is made before the first seed, since write_file does not create any.
    for (const char *t : {"fuzz_pak", "fuzz_block", "fuzz_sprites", "fuzz_library_directory", "fuzz_font", "fuzz_file_loaders",
                          "fuzz_kellib", "fuzz_pcx", "fuzz_bmp", "fuzz_cel", "fuzz_iff", "fuzz_png", "fuzz_library_writer", "fuzz_wav",
                          "fuzz_voc"})
        fs::create_directories(root / t);
    sound_seeds(root);
    const fs::path files = root / "fuzz_file_loaders";

    struct Size {
        int w, h, runs;
    } sizes[] = {{0, 0, 0}, {1, 1, 0}, {7, 3, 2}, {40, 20, 0}, {300, 2, 5}, {64, 64, 30}};
    // The count carries on into the large files below, so their numbers do not start again at 0.
    int i = 0;
    for (Size s : sizes) {
        block b = picture(s.w, s.h, s.runs);
        std::string n = std::to_string(i++);
        ksaveblock((root / "fuzz_block" / ("seed" + n + ".blk")).c_str(), b);
        ksaveblock((files / ("seed" + n + ".blk")).c_str(), b);
        std::array<palette_entry, 256> colours{};
        // Each component stays within 0 to 63.
        for (int c = 0; c < 256; ++c) colours[c] = {static_cast<uint8_t>(c % 64), static_cast<uint8_t>(c / 4), 63};
        // Each format's own target.
        save_every_format(b, colours.data(), "seed" + n, [&](const std::string &ext) { return root / ("fuzz_" + ext); });
        ksavepak((files / ("seed" + n + ".pak")).c_str(), b);
        kfreeblock(b);
    }
    // Files larger than the reader's 16 KiB window, so that loads refill it
    // and read large pieces directly.
    for (Size s : {Size{320, 200, 0}, Size{320, 200, 40}, Size{200, 150, 0}}) {
        block b = picture(s.w, s.h, s.runs);
        std::string n = std::to_string(i++);
        ksaveblock((files / ("large" + n + ".blk")).c_str(), b);
        std::array<palette_entry, 256> colours{};
        // All formats go into one folder here and are told apart by their extensions.
        save_every_format(b, colours.data(), "large" + n, [&](const std::string &) { return files; });
        kfreeblock(b);
    }

    // Sprite seeds: the first byte is the range the target loads.
    std::array<palette_entry, 256> pal{};
    for (int c = 0; c < 256; ++c) pal[c] = {static_cast<uint8_t>(c / 4), static_cast<uint8_t>(c % 64), 9};
    // Only slots 0, 3 and 7 are filled; the null slots make gaps in the range of numbers that is
    // saved.
    std::array<block, 12> table{};
    table[0] = picture(3, 2, 0);
    table[3] = picture(5, 4, 2);
    table[7] = picture(1, 1, 0);
    fs::path tmp = root / "sprites.tmp";
    // By the target's reckoning 0x42 loads 0 to 12, 0xF0 loads -2 to 43 and 0x35 loads 3 to 12, so
    // the ranges begin before, at and after the first sprite.
    for (uint8_t range : {0x42, 0xF0, 0x35}) {
        ksavesprites(pal.data(), tmp.c_str(), table.data(), 0, 9);
        std::FILE *f = std::fopen(tmp.c_str(), "rb");
        std::vector<uint8_t> bytes{range};
        // c is an int so that a byte of 0xFF is not taken for the end of the file.
        for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
        if (f != nullptr) std::fclose(f);
        write_file(root / "fuzz_sprites" / ("seed" + std::to_string(range) + ".spr"), bytes);
    }
    fs::remove(tmp);
    ksavesprites(pal.data(), (files / "seed.spr").c_str(), table.data(), 0, 9);
    ksavepalette((files / "seed.pal").c_str(), pal.data());
    kfreesprites(table.data(), 0, 11);
    // Three sprites of 9000 pixels each, the last of them in the table's final slot.
    std::array<block, 40> big{};
    for (int n : {2, 5, 39}) big[n] = picture(100, 90, n == 5 ? 3 : 0);
    ksavesprites(pal.data(), (files / "large.spr").c_str(), big.data(), 0, 39);
    kfreesprites(big.data(), 0, 39);

    // Library files, with and without a password.
    int k = 0;
    for (const char *password : {"", "DRAGON"}) {
        // The second library gets a negative seed, so both signs are covered.
        int32_t seed = k == 0 ? 4711 : -20;
        auto h = kel::make_library_header(seed, password);
        std::vector<uint8_t> bytes(h.begin(), h.end());
        for (const char *name : {"STREET.PAK", "RUN.SPR", "A", "TWELVE.CHARS"}) {
            std::vector<uint8_t> data(static_cast<size_t>(name[0] % 9));
            // The entry headers take the same seed as the library header, which is where a reader
            // gets it from.
            auto e = kel::make_entry_header(seed, name, static_cast<uint32_t>(data.size()));
            bytes.insert(bytes.end(), e.begin(), e.end());
            bytes.insert(bytes.end(), data.begin(), data.end());
        }
        write_file(root / "fuzz_library_directory" / ("seed" + std::to_string(k) + ".lib"), bytes);
        write_file(root / "fuzz_kellib" / ("seed" + std::to_string(k) + ".lib"), bytes);
        ++k;
    }

    // What fuzz_library_writer writes: flags, seed, password, then entries
    // of a name and a data size (fuzz_library_writer.cpp).
    struct WriterSeed {
        uint8_t flags;
        int32_t seed;
        const char *password;
        std::vector<std::pair<const char *, uint16_t>> entries;
    } writer_seeds[] = {
        {0, 4711, "", {{"STREET.PAK", 40}, {"RUN.SPR", 3}, {"A", 0}, {"TWELVE.CHARS", 300}}},
        {0, -20, "Dragon", {{"title.pcx", 17}, {"TITLE.PCX", 5}, {"x", 1}}},
        {1, 0, "FIFTEEN.LETTERS", {{"GONE.DAT", 9}}},
        {0, 99, "", {{"", 4}, {"THIRTEEN.CHAR", 2}, {"OK", 2}}},
    };
    int w = 0;
    for (const WriterSeed &ws : writer_seeds) {
        std::vector<uint8_t> bytes{ws.flags};
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(ws.seed) >> (8 * b)));
        // The target keeps the low 5 bits of this length and the low 4 bits of a name's, so
        // passwords here may have up to 31 characters and names up to 15.
        bytes.push_back(static_cast<uint8_t>(std::strlen(ws.password)));
        bytes.insert(bytes.end(), ws.password, ws.password + std::strlen(ws.password));
        for (const auto &[name, size] : ws.entries) {
            bytes.push_back(static_cast<uint8_t>(std::strlen(name)));
            bytes.insert(bytes.end(), name, name + std::strlen(name));
            // Low byte first: 300 is stored as 2C 01. Exactly that many data bytes must follow, or
            // the target would read the next entry from the wrong place.
            bytes.push_back(static_cast<uint8_t>(size & 0xFF));
            bytes.push_back(static_cast<uint8_t>(size >> 8));
            for (uint16_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(i * 13 + size));
        }
        write_file(root / "fuzz_library_writer" / ("seed" + std::to_string(w++) + ".in"), bytes);
    }

    // Font files: glyph table at 17, glyphs of widths 1 to 72 after it.
    for (int widths : {1, 9, 72}) {
        // 17 bytes of header, then 128 offsets of 2 bytes each. Characters that get no glyph keep
        // an offset of 0.
        std::vector<uint8_t> font(17 + 256, 0);
        font[15] = 17;
        for (int c = 32; c < 40; ++c) {
            size_t at = font.size();
            // Widths run from 1 to at most widths. Character 32 with 72 gives 1 + 224 % 72 = 9 and
            // a height of 5.
            int w = 1 + (c * 7) % widths, h = 3 + c % 5;
            font[17 + 2 * c] = static_cast<uint8_t>(at & 0xFF);
            font[18 + 2 * c] = static_cast<uint8_t>(at >> 8);
            font.push_back(static_cast<uint8_t>(w));
            font.push_back(0);
            font.push_back(static_cast<uint8_t>(h));
            font.push_back(0);
            // Each glyph row takes whole bytes: 9 pixels need 2, so 5 rows take 10 bytes.
            for (int i = 0; i < h * (w <= 8 ? 1 : (w + 7) / 8); ++i) font.push_back(static_cast<uint8_t>(rng()));
        }
        write_file(root / "fuzz_font" / ("seed" + std::to_string(widths) + ".fnt"), font);
    }

    // The layouts other programs write.
    int j = 0;
    auto bmp_file = [&](const Bytes &v) { write_file(root / "fuzz_bmp" / ("layout" + std::to_string(j++) + ".bmp"), v); };
    bmp_file(bmp_seed(12, 5, 3, 8, 0, false));
    bmp_file(bmp_seed(12, 9, 2, 1, 0, false));
    bmp_file(bmp_seed(124, 7, 3, 4, 5, false));
    bmp_file(bmp_seed(108, 6, 4, 8, 3, true));
    bmp_file(bmp_seed(40, 3, 3, 24, 0, true));
    bmp_file(bmp_seed(40, 17, 2, 1, 2, false));
    bmp_file(bmp_rle_seed(8));
    bmp_file(bmp_rle_seed(4));
    int m = 0;
    // IFF layouts go to two targets, their own and the one that loads files by path.
    auto iff_file = [&](const Bytes &v) {
        std::string n = "layout" + std::to_string(m++) + ".iff";
        write_file(root / "fuzz_iff" / n, v);
        write_file(files / n, v);
    };
    iff_file(iff_seed("ILBM", 17, 3, 4, 1, 0));
    iff_file(iff_seed("ILBM", 5, 2, 1, 0, 1));
    iff_file(iff_seed("ILBM", 33, 2, 8, 1, 1));
    iff_file(iff_seed("PBM ", 7, 3, 8, 1, 0));
    iff_file(iff_seed("PBM ", 16, 2, 2, 0, 0));
    real_file_seeds(root);
    return 0;
}
