// Loading a 320 x 200 picture from the library's own run-length file: the
// toolkit's PAK beside Allegro's PCX (its run-length format) of the same
// picture, and a plain decoder over the file's bytes read with fread.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "kelos2.h"
#include "peer_libs.h"
#include "peers.h"

namespace peers {
namespace {

namespace fs = std::filesystem;

// Saves one generated picture as PAK and as PCX, then compares and times the ways of loading it.
// PakFiles writes both files when files() is first called and removes their directory at exit. The
// toolkit and Allegro open their files by name, while plain_load reads the PAK bytes with fread
// and passes them to plain_pak_decode. The check proves the toolkit's result against the source
// picture first and then uses it as the reference for the others.
struct PakFiles {
    fs::path dir = fs::temp_directory_path() / ("kelos2-peers-" + std::to_string(::getpid()));
    std::vector<uint8_t> picture = std::vector<uint8_t>(W * H);
    std::string pak, pcx;
    PakFiles() {
        fs::create_directories(dir);
        pak = (dir / "street.pak").string();
        pcx = (dir / "street.pcx").string();
        uint32_t seed = 61;
        fill_scenery(picture, seed);
        block b = kallocblock(W, H);
        std::memcpy(b + 4, picture.data(), picture.size());
        ksavepak(pak.c_str(), b);
        kfreeblock(b);
        BITMAP *al = allegro_picture(W, H, picture.data());
        PALETTE pal;
        // Allegro's intensities end at 63, so i / 4 maps 0 to 255 onto 0 to 63. The checks compare
        // pixel values only, so the colours do not affect them.
        for (int i = 0; i < 256; ++i) pal[i] = RGB{static_cast<unsigned char>(i / 4), 0, 0, 0};
        save_pcx(pcx.c_str(), al, pal);
        destroy_bitmap(al);
    }
    ~PakFiles() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

PakFiles &files() {
    static PakFiles f;
    return f;
}

// The textbook decoder: one code at a time into a preallocated buffer.
void plain_pak_decode(const uint8_t *p, const uint8_t *end, uint8_t *out) {
    // The codes begin after 4 leading bytes. The output buffer must hold the whole decoded
    // picture, W * H bytes here.
    p += 4;
    while (end - p >= 2) {
        // Codes are byte pairs. A nonzero first byte is a run: 5, 7 writes five 7s. After a zero,
        // 1 ends the picture and 2 or more is a count of literal bytes: 0, 3, a, b, c copies a, b
        // and c. The pair 0, 0 writes nothing and decoding goes on.
        const uint8_t n = p[0], v = p[1];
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

// The caller owns bytes and sizes it to the file, so repeated loads reuse it; the picture itself
// is allocated anew on each call.
std::vector<uint8_t> plain_load(const std::string &name, std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> out(W * H);
    std::FILE *f = std::fopen(name.c_str(), "rb");
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The end comes from the count fread returned, so bytes left in the buffer beyond it are not
    // decoded.
    plain_pak_decode(bytes.data(), bytes.data() + got, out.data());
    return out;
}

std::vector<Row> make() {
    auto timed = [](auto load) {
        return [load](benchmark::State &state) {
            // The files are written before the loop starts and so are not timed.
            PakFiles &f = files();
            for (auto _ : state) load(f);
        };
    };
    return {Row{"pak_load_320x200",
                "PAK load 320 x 200 (peer: its own run-length format, PCX)",
                [] {
                    PakFiles &f = files();
                    block b = kloadpak(f.pak.c_str());
                    if (!b) return std::string("kloadpak failed");
                    // Copied out so that the block can be freed before any of the early returns
                    // below.
                    std::vector<uint8_t> kel(b + 4, b + 4 + W * H);
                    kfreeblock(b);
                    if (kel != f.picture) return std::string("kloadpak does not give back the picture");
                    PALETTE pal;
                    BITMAP *al = load_pcx(f.pcx.c_str(), pal);
                    if (!al) return std::string("load_pcx failed");
                    std::string why = compare("allegro load_pcx", kel.data(), pixels_of(al).data(), W * H);
                    destroy_bitmap(al);
                    std::vector<uint8_t> bytes(fs::file_size(f.pak));
                    // Skipped after an earlier mismatch, so the message names the first decoder
                    // that differs.
                    if (why.empty()) why = compare("plain decoder", kel.data(), plain_load(f.pak, bytes).data(), W * H);
                    return why;
                },
                {{Kind::plain, "fread and plain decoder", timed([](PakFiles &f) {
                      // Static, so the buffer is sized on the first call and reused by later
                      // iterations.
                      static std::vector<uint8_t> bytes(fs::file_size(f.pak));
                      benchmark::DoNotOptimize(plain_load(f.pak, bytes));
                  })},
                 {Kind::kelos2, "kloadpak", timed([](PakFiles &f) { kfreeblock(kloadpak(f.pak.c_str())); })},
                 {Kind::peer, "allegro load_pcx", timed([](PakFiles &f) {
                      PALETTE pal;
                      destroy_bitmap(load_pcx(f.pcx.c_str(), pal));
                  })}}}};
}

const AddRows added(make);

}  // namespace
}  // namespace peers
