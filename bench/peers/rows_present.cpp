// The platform layer's present: the 320 x 200 screen converted through the
// colour registers into the window's 32-bit pixels, beside SDL2's own
// conversion of an 8-bit surface to ARGB8888 and a plain table loop.
#include <cstring>

#include "frame_convert.h"
#include "peer_libs.h"
#include "peers.h"

namespace peers {
namespace {

// Converts one 8-bit screen to 32-bit pixels in three ways and checks that they agree bit for bit.
// The constructor fills the screen and stores the same 256 colours twice, as ready pixel words in
// table and as the palette of the SDL surface. The toolkit's converter and the plain loop write
// packed vectors, while SDL writes to its own surface, which sdl_words repacks for the comparison.
struct Frame {
    std::vector<uint8_t> screen = std::vector<uint8_t>(W * H);
    uint32_t table[256];
    std::vector<uint32_t> kel = std::vector<uint32_t>(W * H), plain = std::vector<uint32_t>(W * H);
    SDL_Surface *src, *dst;
    Frame() {
        uint32_t seed = 71;
        for (size_t i = 0; i < screen.size();) {
            const uint8_t v = static_cast<uint8_t>(next_random(seed));
            // Runs of 1 to 20 equal pixels, so the screen has flat stretches like a drawn picture
            // instead of pure noise. The second condition stops the last run at the end of the
            // buffer.
            for (int k = 1 + static_cast<int>(next_random(seed) % 20); k > 0 && i < screen.size(); --k) screen[i++] = v;
        }
        // Colour registers of 6 bits, shown as (v << 2) | (v >> 4), as the platform does.
        src = SDL_CreateRGBSurfaceWithFormat(0, W, H, 8, SDL_PIXELFORMAT_INDEX8);
        SDL_Color colors[256];
        for (int i = 0; i < 256; ++i) {
            uint8_t c[3];
            for (uint8_t &v : c) {
                const uint8_t r = static_cast<uint8_t>(next_random(seed) & 63);
                // Spreads 0 to 63 over the full 0 to 255: 63 gives 252 | 3 = 255, 0 stays 0.
                v = static_cast<uint8_t>((r << 2) | (r >> 4));
            }
            colors[i] = SDL_Color{c[0], c[1], c[2], 255};
            // The layout has to match ARGB8888 with full alpha, or the SDL comparison fails: 255,
            // 130, 0 becomes 0xFFFF8200.
            table[i] = 0xFF000000u | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
        }
        SDL_SetPaletteColors(src->format->palette, colors, 0, 256);
        // Copied row by row because the surface's pitch may be larger than W.
        for (int y = 0; y < H; ++y) std::memcpy(static_cast<uint8_t *>(src->pixels) + y * src->pitch, &screen[y * W], W);
        dst = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
    }
    // The destination stride is given in bytes, W * 4, as the rows of kel lie next to each other.
    void kelos2() { kelp_frame::convert_frame(reinterpret_cast<uint8_t *>(kel.data()), W * 4, screen.data(), W, H, table); }
    void plain_loop() {
        for (size_t i = 0; i < screen.size(); ++i) plain[i] = table[screen[i]];
    }
    void sdl_blit() { SDL_BlitSurface(src, nullptr, dst, nullptr); }
    // Drops any padding at the row ends of the surface, so the result lines up with kel and plain.
    // It runs only in the check, not in the timing.
    std::vector<uint32_t> sdl_words() const {
        std::vector<uint32_t> out(W * H);
        for (int y = 0; y < H; ++y)
            std::memcpy(&out[y * W], static_cast<const uint8_t *>(dst->pixels) + y * dst->pitch, W * 4);
        return out;
    }
};

Frame &frame() {
    static Frame f;
    return f;
}

template <class Fn>
std::function<void(benchmark::State &)> timed(Fn fn) {
    return [fn](benchmark::State &state) {
        // The frame is built here at the latest, ahead of the timed loop.
        Frame &f = frame();
        for (auto _ : state) {
            fn(f);
            benchmark::ClobberMemory();
        }
    };
}

std::vector<Row> make() {
    return {Row{"present_320x200",
                "present: 320 x 200 screen through the colour registers to 32 bits",
                [] {
                    Frame &f = frame();
                    // All three must run before the comparisons, which only read the buffers.
                    f.kelos2();
                    f.plain_loop();
                    f.sdl_blit();
                    // compare works on bytes, so the words are viewed as bytes and the length is W
                    // * H * 4.
                    const auto *k = reinterpret_cast<const uint8_t *>(f.kel.data());
                    std::string why = compare("plain table loop", k, reinterpret_cast<const uint8_t *>(f.plain.data()), W * H * 4);
                    if (why.empty())
                        why = compare("sdl2 SDL_BlitSurface", k, reinterpret_cast<const uint8_t *>(f.sdl_words().data()),
                                      W * H * 4);
                    return why;
                },
                {memset_limit(size_t{W} * H * 4),
                 {Kind::plain, "table loop", timed([](Frame &f) { f.plain_loop(); })},
                 {Kind::kelos2, "platform conversion", timed([](Frame &f) { f.kelos2(); })},
                 {Kind::peer, "sdl2 SDL_BlitSurface INDEX8 to ARGB8888", timed([](Frame &f) { f.sdl_blit(); })}},
                long{W} * H}};
}

// Passes make on during static initialisation, before main runs.
const AddRows added(make);

}  // namespace
}  // namespace peers
