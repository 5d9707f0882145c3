// Image files: a 320 x 200 picture with its palette saved and loaded as PCX
// (Allegro's load_pcx, save_pcx) and as BMP (SDL2's SDL_LoadBMP,
// SDL_SaveBMP, Allegro's load_bmp, save_bmp); and the loaders' scaling rows,
// square pictures from 256 x 256 to 4096 x 4096 loaded by kloadpcx and
// kloadbmp, each beside fread of its file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kelos2.h"
#include "peer_libs.h"
#include "peers.h"

namespace peers {
namespace {

namespace fs = std::filesystem;

// Writes one picture to PCX and BMP files with each library, then checks and times how they are
// read back and saved. The Images constructor makes a directory for this process and fills it; the
// larger square pictures of LoadScale go into the same directory, which the Images destructor
// removes. The load helpers turn each library's result into a plain vector of pixels, so
// loads_back can judge them all alike. Rows take their data from static objects built on first
// use, and building the rows already needs some of the files.
struct Images {
    // The process id in the name keeps two runs at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("kelos2-peers-images-" + std::to_string(::getpid()));
    std::vector<uint8_t> picture = std::vector<uint8_t>(W * H);
    palette_entry palette[256];
    PALETTE al_palette;
    block b;
    BITMAP *al;
    SDL_Surface *sdl;
    Images() {
        fs::create_directories(dir);
        uint32_t seed = 111;
        fill_scenery(picture, seed);
        SDL_Color colors[256];
        for (int i = 0; i < 256; ++i) {
            uint8_t v[3];
            // Intensities have 6 bits, 0 to 63, which the toolkit and Allegro palettes take as
            // they are.
            for (uint8_t &c : v) c = static_cast<uint8_t>(next_random(seed) & 63);
            palette[i] = palette_entry{v[0], v[1], v[2]};
            al_palette[i] = RGB{v[0], v[1], v[2], 0};
            // SDL2 wants 8 bits, so the top two bits are repeated at the bottom: 63 becomes 252 |
            // 3 = 255 and 32 becomes 128 | 2 = 130. A shift alone would stop at 252.
            colors[i] = SDL_Color{static_cast<Uint8>(v[0] << 2 | v[0] >> 4), static_cast<Uint8>(v[1] << 2 | v[1] >> 4),
                                  static_cast<Uint8>(v[2] << 2 | v[2] >> 4), 255};
        }
        // The block, the bitmap and the surface stay alive after the files are written, because
        // the save rows write them out again on every iteration.
        b = kallocblock(W, H);
        std::memcpy(b + 4, picture.data(), picture.size());
        al = allegro_picture(W, H, picture.data());
        sdl = SDL_CreateRGBSurfaceWithFormat(0, W, H, 8, SDL_PIXELFORMAT_INDEX8);
        SDL_SetPaletteColors(sdl->format->palette, colors, 0, 256);
        set_pixels(sdl, picture.data());
        // The checks read these files across libraries. The timed saves use other names (k2, a2,
        // s2), so they never change a file that a load row reads.
        ksavepcx(path("k.pcx").c_str(), b, palette);
        ksavebmp(path("k.bmp").c_str(), b, palette);
        save_pcx(path("a.pcx").c_str(), al, al_palette);
        save_bmp(path("a.bmp").c_str(), al, al_palette);
        SDL_SaveBMP(sdl, path("s.bmp").c_str());
    }
    ~Images() {
        // With an error code remove_all reports a failure instead of throwing, which matters in a
        // destructor: an exception leaving it would end the program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Returns the string by value, so a c_str() taken from the call is valid only until the end of
    // the full expression, long enough for the library calls here.
    std::string path(const char *name) const { return (dir / name).string(); }
};

Images &images() {
    static Images i;
    return i;
}

std::string loads_back(const char *who, const std::vector<uint8_t> &picture, const std::vector<uint8_t> &got) {
    // compare is given a single length for both buffers, so the sizes must agree first. A failed
    // load arrives as an empty vector and ends here too; an empty string means success.
    if (got.size() != picture.size()) return std::string(who) + " gives another size";
    return compare(who, picture.data(), got.data(), picture.size());
}

// The loader is a parameter, so PCX and BMP share this code. Only pixels are returned; the palette
// that was read is dropped.
std::vector<uint8_t> kel_load(block (*load)(const char *, palette_entry *), const std::string &name) {
    palette_entry pal[256];
    block b = load(name.c_str(), pal);
    if (!b) return {};
    // The length comes from the loaded block's own width and height, not from the expected ones,
    // so a wrong size shows up in loads_back. The pixels are copied before the block is freed.
    std::vector<uint8_t> px(b + 4, b + 4 + static_cast<size_t>(kgetblockwidth(b)) * kgetblockheight(b));
    kfreeblock(b);
    return px;
}

// PALETTE is an array of RGB, so it passes as the RGB pointer in the loader's signature.
std::vector<uint8_t> al_load(BITMAP *(*load)(const char *, RGB *), const std::string &name) {
    PALETTE pal;
    BITMAP *b = load(name.c_str(), pal);
    if (!b) return {};
    std::vector<uint8_t> px = pixels_of(b);
    destroy_bitmap(b);
    return px;
}

std::vector<uint8_t> sdl_load(const std::string &name) {
    SDL_Surface *s = SDL_LoadBMP(name.c_str());
    if (!s) return {};
    std::vector<uint8_t> px = pixels_of(s);
    SDL_FreeSurface(s);
    return px;
}

template <class Fn>
std::function<void(benchmark::State &)> timed(Fn fn) {
    return [fn](benchmark::State &state) {
        // Looked up before the loop, so writing the files on first use stays out of the timing.
        Images &im = images();
        for (auto _ : state) fn(im);
    };
}

// Reads a whole file with stdio: the limit of a loader.
void fread_file(const std::string &name, std::vector<uint8_t> &buffer) {
    // Opening and closing are part of the measured limit, as the loaders also start from a file
    // name. The buffer's size sets how much is read.
    std::FILE *f = std::fopen(name.c_str(), "rb");
    if (!f) return;
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    benchmark::DoNotOptimize(got);
    std::fclose(f);
}

// The name is taken by value and copied into the lambda, because callers may pass a temporary
// string and the entry runs later.
Entry fread_limit(std::string name) {
    return {Kind::limit, "fread of the file", [name](benchmark::State &state) {
                // Sized once before the loop, so the limit holds no allocation; the file must
                // exist by the time this runs.
                std::vector<uint8_t> buffer(static_cast<size_t>(fs::file_size(name)));
                for (auto _ : state) fread_file(name, buffer);
            }};
}

// A square picture of n x n pixels saved as PCX and BMP.
struct LoadScale {
    std::vector<uint8_t> picture;
    std::string pcx, bmp;
    explicit LoadScale(int n) : picture(static_cast<size_t>(n) * n) {
        // The seed depends on n, 263 for n = 256, so each size starts its picture from a different
        // seed.
        uint32_t seed = 7 + static_cast<uint32_t>(n);
        fill_scenery(picture, seed);
        block b = kallocblock(static_cast<int16_t>(n), static_cast<int16_t>(n));
        std::memcpy(b + 4, picture.data(), picture.size());
        // Calling images() first makes sure that the directory exists before anything is saved
        // into it.
        pcx = images().path(("scale" + std::to_string(n) + ".pcx").c_str());
        bmp = images().path(("scale" + std::to_string(n) + ".bmp").c_str());
        ksavepcx(pcx.c_str(), b, images().palette);
        ksavebmp(bmp.c_str(), b, images().palette);
        // The block was needed only for saving; the checks use picture and the timed loads use the
        // files.
        kfreeblock(b);
    }
};

template <int N>
LoadScale &load_scale() {
    // One object per N, so the PCX row and the BMP row of a size share one picture and one pair of
    // files.
    static LoadScale s(N);
    return s;
}

template <int N>
Row load_scale_row(bool bmp) {
    const std::string size = std::to_string(N) + "x" + std::to_string(N);
    const char *format = bmp ? "bmp" : "pcx";
    auto load = bmp ? kloadbmp : kloadpcx;
    // The fread entry needs the file name at once, so building this row creates the LoadScale
    // object and writes its files. For N = 4096 that is a picture of 16777216 bytes.
    return Row{std::string(format) + "_load_" + size,
               std::string(bmp ? "BMP" : "PCX") + " load " + std::to_string(N) + " x " + std::to_string(N),
               [bmp, load] {
                   LoadScale &s = load_scale<N>();
                   return loads_back(bmp ? "kloadbmp" : "kloadpcx", s.picture, kel_load(load, bmp ? s.bmp : s.pcx));
               },
               {fread_limit(bmp ? load_scale<N>().bmp : load_scale<N>().pcx),
                {Kind::kelos2, bmp ? "kloadbmp" : "kloadpcx", [bmp, load](benchmark::State &state) {
                     LoadScale &s = load_scale<N>();
                     const std::string &name = bmp ? s.bmp : s.pcx;
                     palette_entry pal[256];
                     // Each block is freed within the iteration, so memory does not grow with the
                     // iteration count; the time covers both load and free.
                     for (auto _ : state) kfreeblock(load(name.c_str(), pal));
                 }}},
               long{N} * N};
}

std::vector<Row> make() {
    return {
        Row{"pcx_load_320x200", "PCX load 320 x 200",
            [] {
                Images &im = images();
                // Both directions are tested: the toolkit reads its own and Allegro's file, then
                // Allegro reads the toolkit's. The first failure is kept and the later loads are
                // skipped.
                std::string why = loads_back("kloadpcx of its own file", im.picture, kel_load(kloadpcx, im.path("k.pcx")));
                if (why.empty()) why = loads_back("kloadpcx of Allegro's file", im.picture, kel_load(kloadpcx, im.path("a.pcx")));
                if (why.empty()) why = loads_back("allegro load_pcx of the toolkit's file", im.picture, al_load(load_pcx, im.path("k.pcx")));
                return why;
            },
            {{Kind::kelos2, "kloadpcx", timed([](Images &im) { kfreeblock(kloadpcx(im.path("k.pcx").c_str(), im.palette)); })},
             {Kind::peer, "allegro load_pcx", timed([](Images &im) {
                  PALETTE pal;
                  destroy_bitmap(load_pcx(im.path("a.pcx").c_str(), pal));
              })}}},
        Row{"pcx_save_320x200", "PCX save 320 x 200",
            {},  // the files are checked by the load row
            {{Kind::kelos2, "ksavepcx", timed([](Images &im) { ksavepcx(im.path("k2.pcx").c_str(), im.b, im.palette); })},
             {Kind::peer, "allegro save_pcx", timed([](Images &im) { save_pcx(im.path("a2.pcx").c_str(), im.al, im.al_palette); })}}},
        Row{"bmp_load_320x200", "BMP load 320 x 200",
            [] {
                Images &im = images();
                std::string why = loads_back("kloadbmp of its own file", im.picture, kel_load(kloadbmp, im.path("k.bmp")));
                if (why.empty()) why = loads_back("kloadbmp of SDL2's file", im.picture, kel_load(kloadbmp, im.path("s.bmp")));
                if (why.empty()) why = loads_back("kloadbmp of Allegro's file", im.picture, kel_load(kloadbmp, im.path("a.bmp")));
                // From here the other libraries read the toolkit's file, which also checks what
                // ksavebmp wrote, as its own row has no check.
                if (why.empty()) why = loads_back("sdl2 SDL_LoadBMP of the toolkit's file", im.picture, sdl_load(im.path("k.bmp")));
                if (why.empty()) why = loads_back("allegro load_bmp of the toolkit's file", im.picture, al_load(load_bmp, im.path("k.bmp")));
                return why;
            },
            {fread_limit(images().path("k.bmp")),
             {Kind::kelos2, "kloadbmp", timed([](Images &im) { kfreeblock(kloadbmp(im.path("k.bmp").c_str(), im.palette)); })},
             {Kind::peer, "sdl2 SDL_LoadBMP", timed([](Images &im) { SDL_FreeSurface(SDL_LoadBMP(im.path("s.bmp").c_str())); })},
             {Kind::peer, "allegro load_bmp", timed([](Images &im) {
                  PALETTE pal;
                  destroy_bitmap(load_bmp(im.path("a.bmp").c_str(), pal));
              })}}},
        Row{"bmp_save_320x200", "BMP save 320 x 200",
            {},
            {{Kind::kelos2, "ksavebmp", timed([](Images &im) { ksavebmp(im.path("k2.bmp").c_str(), im.b, im.palette); })},
             {Kind::peer, "sdl2 SDL_SaveBMP", timed([](Images &im) { SDL_SaveBMP(im.sdl, im.path("s2.bmp").c_str()); })},
             {Kind::peer, "allegro save_bmp", timed([](Images &im) { save_bmp(im.path("a2.bmp").c_str(), im.al, im.al_palette); })}}},
        load_scale_row<256>(false),
        load_scale_row<1024>(false),
        load_scale_row<4096>(false),
        load_scale_row<256>(true),
        load_scale_row<1024>(true),
        load_scale_row<4096>(true),
    };
}

// Hands make over while static objects are initialised; the unnamed namespace lets other files use
// the same two names.
const AddRows added(make);

}  // namespace
}  // namespace peers
