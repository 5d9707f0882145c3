// Block rows: opaque copies, a sprite put at many clipped spots, and
// full-screen transparent puts (drawn shapes, and noise).
#include <cstring>
#include <memory>

#include "kelos2.h"
#include "peer_libs.h"
#include "peers.h"

namespace peers {
namespace {

// One picture as every library holds it: a toolkit block, an Allegro
// bitmap, an SDL surface (with a colour key on 0 and, for the second
// surface, run-length encoding).
struct Picture {
    int w, h;
    std::vector<uint8_t> pixels;
    // The pixels start 4 bytes into the block, so code here that writes or reads them directly
    // goes through kel + 4.
    block kel;
    BITMAP *al;
    SDL_Surface *sdl, *sdl_key, *sdl_rle;
    // px is moved into pixels by the initialiser list, so the body reads only pixels. The four
    // library pictures are filled from that one vector and therefore hold the same bytes.
    Picture(int w_, int h_, std::vector<uint8_t> px) : w(w_), h(h_), pixels(std::move(px)) {
        kel = kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h));
        std::memcpy(kel + 4, pixels.data(), pixels.size());
        al = allegro_picture(w, h, pixels.data());
        sdl = sdl_picture(w, h, pixels.data());
        // The colour key and the run-length flag are properties of a surface, so each setting
        // needs a surface of its own. The plain sdl surface keeps neither and stays usable for
        // opaque copies.
        sdl_key = sdl_picture(w, h, pixels.data());
        SDL_SetColorKey(sdl_key, SDL_TRUE, 0);
        sdl_rle = sdl_picture(w, h, pixels.data());
        SDL_SetColorKey(sdl_rle, SDL_TRUE, 0);
        SDL_SetSurfaceRLE(sdl_rle, 1);
    }
};

// A destination of each library, all starting from the same background.
struct Target {
    int w, h;
    std::vector<uint8_t> background, kel, plain;
    BITMAP *al;
    SDL_Surface *sdl;
    // The seed is taken by value and advanced locally, so the same seed gives the same background
    // each time. The value 0 is allowed here, since only the source of a put treats 0 as
    // transparent.
    Target(int w_, int h_, uint32_t seed) : w(w_), h(h_), background(static_cast<size_t>(w_) * h_) {
        for (uint8_t &p : background) p = static_cast<uint8_t>(next_random(seed));
        kel = plain = background;
        al = allegro_picture(w, h, background.data());
        sdl = sdl_picture(w, h, background.data());
    }
    // Must run before a set of draws that will be compared, because the timed entries draw over
    // whatever the last pass left. It restores all four pictures, so no library starts from
    // different pixels.
    void reset() {
        kel = plain = background;
        set_pixels(al, background.data());
        set_pixels(sdl, background.data());
    }
    // Hands the toolkit a raw pointer into kel. Each scene owns another kel, so a toolkit draw has
    // to select its target first or it would land in the picture selected last.
    void use_kelos2() { kelos2init(static_cast<int16_t>(w), static_cast<int16_t>(h), kel.data()); }
    // The toolkit's picture is the reference for each comparison. The first difference ends the
    // chain and is returned; an empty string means that everything compared was equal.
    std::string agree(bool with_plain = true) {
        const size_t n = kel.size();
        // The vector that pixels_of returns is a temporary that lives until the end of this
        // statement, which is long enough for compare to read through its data pointer.
        std::string why = compare("allegro", kel.data(), pixels_of(al).data(), n);
        if (why.empty()) why = compare("sdl2", kel.data(), pixels_of(sdl).data(), n);
        if (why.empty() && with_plain) why = compare("plain loop", kel.data(), plain.data(), n);
        return why;
    }
};

// One random number decides whether a pixel is 0, and a second one, drawn only for the others,
// picks a colour from 1 to 255. With zero_percent 40, remainders 0 to 39 give colour 0 and 40 to
// 99 a colour. With 0 no pixel is transparent.
std::vector<uint8_t> noise(int w, int h, uint32_t seed, int zero_percent) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    for (uint8_t &p : px)
        p = static_cast<int>(next_random(seed) % 100) < zero_percent ? 0
                                                                     : static_cast<uint8_t>(1 + next_random(seed) % 255);
    return px;
}

// Filled discs and boxes of one colour each on colour 0: what a drawn
// full-screen overlay looks like.
std::vector<uint8_t> shapes(int w, int h, uint32_t seed) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h, 0);
    for (int i = 0; i < 60; ++i) {
        const int cx = static_cast<int>(next_random(seed) % w), cy = static_cast<int>(next_random(seed) % h);
        // Radii run from 4 to 33. Later shapes overwrite earlier ones, so the order of the random
        // draws is part of the picture: changing it changes the scene that is measured.
        const int r = 4 + static_cast<int>(next_random(seed) % 30);
        const uint8_t c = static_cast<uint8_t>(1 + next_random(seed) % 255);
        const bool disc = next_random(seed) % 2;
        // The upper bounds are exclusive and the ranges are cut to the picture, so no index leaves
        // px. With cx 10, r 33 and w 320, x runs from 0 to 42.
        for (int y = std::max(0, cy - r); y < std::min(h, cy + r); ++y)
            for (int x = std::max(0, cx - r); x < std::min(w, cx + r); ++x)
                if (!disc || (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) px[static_cast<size_t>(y) * w + x] = c;
    }
    return px;
}

// A 64 x 64 sprite: a figure of non-zero colours on colour 0, with holes.
std::vector<uint8_t> sprite_pixels() {
    std::vector<uint8_t> px(64 * 64, 0);
    uint32_t seed = 11;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int dx = x - 32, dy = y - 32;
            // The distance test comes first, so random numbers are spent only inside the disc. It
            // keeps columns 3 to 61: at x = 2, dx is -30 and 900 < 900 fails. About one pixel in
            // ten inside stays 0 as a hole.
            if (dx * dx + dy * dy < 30 * 30 && next_random(seed) % 10 != 0)
                px[static_cast<size_t>(y) * 64 + x] = static_cast<uint8_t>(1 + next_random(seed) % 255);
        }
    return px;
}

// ---- opaque copies -----------------------------------------------------------

struct CopyScene {
    Picture src;
    Target dst;
    // The source noise has no colour 0, and source and background come from different seeds, so a
    // pixel that a library fails to write will nearly always show up in the check.
    CopyScene(int w, int h) : src(w, h, noise(w, h, 21, 0)), dst(w, h, 22) {}
    // The selection of the target is part of each pass, so its cost is included in the timed
    // kputblock entry.
    void kelos2() {
        dst.use_kelos2();
        kputblock(0, 0, src.kel, 0);
    }
    void allegro() { blit(src.al, dst.al, 0, 0, 0, 0, src.w, src.h); }
    void sdl2() { SDL_BlitSurface(src.sdl, nullptr, dst.sdl, nullptr); }
    // memcpy of the same bytes: from the block's pixels, into the plain
    // loop's own picture for the check, and timed into the toolkit's screen
    // (the same addresses, so that the copy's alignment is the same).
    void plain(uint8_t *to) { std::memcpy(to, src.kel + 4, src.pixels.size()); }
};

template <class Scene, class Fn>
std::function<void(benchmark::State &)> timed(Scene &(*scene)(), Fn fn) {
    // The scene is fetched before the loop starts, so building it on the first call is not timed.
    // ClobberMemory makes the compiler treat the written pixels as used, which keeps it from
    // dropping the stores.
    return [scene, fn](benchmark::State &state) {
        Scene &s = scene();
        for (auto _ : state) {
            fn(s);
            benchmark::ClobberMemory();
        }
    };
}

template <int Wd, int Ht>
CopyScene &copy_scene() {
    // Each size is its own instantiation with its own static scene, built on the first call and
    // then shared by the row's check and its timed entries.
    static CopyScene s(Wd, Ht);
    return s;
}

template <int Wd, int Ht>
Row copy_row(const char *name, const char *title) {
    // Only the function pointer is stored. The row is made during static initialisation, and the
    // pictures are not built until a check or an entry calls it.
    auto scene = copy_scene<Wd, Ht>;
    return Row{name,
               title,
               [scene] {
                   CopyScene &s = scene();
                   // The timed passes need no such reset: a copy covers the whole target, so each
                   // pass writes the same bytes again.
                   s.dst.reset();
                   s.kelos2(), s.allegro(), s.sdl2(), s.plain(s.dst.plain.data());
                   return s.dst.agree();
               },
               {{Kind::limit, "memcpy", timed(scene, [](CopyScene &s) { s.plain(s.dst.kel.data()); })},
                {Kind::kelos2, "kputblock", timed(scene, [](CopyScene &s) { s.kelos2(); })},
                {Kind::peer, "allegro blit", timed(scene, [](CopyScene &s) { s.allegro(); })},
                {Kind::peer, "sdl2 SDL_BlitSurface", timed(scene, [](CopyScene &s) { s.sdl2(); })}}};
}

// ---- transparent puts -----------------------------------------------------------

struct Spot {
    int x, y;           // where the put starts, maybe off the screen
    int dx, dy, sx, sy; // the visible part: destination and source corners
    // Size of the visible part. Either value can be zero or negative when the put lies wholly
    // outside the screen.
    int w, h;
};

struct PutScene {
    Picture src;
    Target dst;
    std::vector<Spot> spots;
    PutScene(int w, int h, std::vector<uint8_t> px, int count) : src(w, h, std::move(px)), dst(W, H, 31) {
        uint32_t seed = 32;
        for (int i = 0; i < count; ++i) {
            int x = 0, y = 0;
            // A single put stays at (0, 0), which suits a full-screen picture. With more spots, a
            // 64 x 64 sprite gets x from -48 to 335 and y from -48 to 215, so some are cut at an
            // edge and some miss the screen.
            if (count > 1) {
                x = static_cast<int>(next_random(seed) % (W + w)) - w * 3 / 4;
                y = static_cast<int>(next_random(seed) % (H + h)) - h * 3 / 4;
            }
            // Intersects the put with the screen. For w = 64 and x = -48, x0 is 0 and x1 is 16: 16
            // columns are visible, starting at source column 48. For x = 330, x1 - x0 is 320 - 330
            // = -10.
            const int x0 = std::max(x, 0), y0 = std::max(y, 0);
            const int x1 = std::min(x + w, W), y1 = std::min(y + h, H);
            spots.push_back({x, y, x0, y0, x0 - x, y0 - y, x1 - x0, y1 - y0});
        }
    }
    void kelos2() {
        dst.use_kelos2();
        for (const Spot &p : spots) kputblock(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), src.kel, 1);
    }
    // Passes the unclipped position, as the other library calls do, so that each library's own
    // clipping is part of the measured work. The spots overlap, so all must be drawn in the same
    // order.
    void allegro_sprite() {
        for (const Spot &p : spots) draw_sprite(dst.al, src.al, p.x, p.y);
    }
    void allegro_masked() {
        for (const Spot &p : spots) masked_blit(src.al, dst.al, 0, 0, p.x, p.y, src.w, src.h);
    }
    void sdl2(SDL_Surface *from) {
        for (const Spot &p : spots) {
            SDL_Rect r{p.x, p.y, src.w, src.h};  // SDL_BlitSurface clips and changes it
            SDL_BlitSurface(from, nullptr, dst.sdl, &r);
        }
    }
    // Clips with the numbers worked out in the constructor, and skips spots with no visible part
    // because their offsets would point outside the picture. The source is read from the toolkit
    // block's pixels, with src.w as its stride.
    void plain() {
        for (const Spot &p : spots)
            if (p.w > 0 && p.h > 0)
                plain_blend(&dst.plain[static_cast<size_t>(p.dy) * W + p.dx], W,
                            src.kel + 4 + static_cast<size_t>(p.sy) * src.w + p.sx, src.w, p.w, p.h);
    }
    // Compares the first way of drawing of each library together with the plain loop, then the
    // second Allegro and SDL ways against the same toolkit picture.
    std::string check() {
        dst.reset();
        kelos2();
        allegro_sprite();
        sdl2(src.sdl_key);
        plain();
        std::string why = dst.agree();
        const std::vector<uint8_t> expected = dst.kel;
        // Repeats the work with another call of a peer, restoring only the peer pictures. Once why
        // holds a difference, later calls do nothing, so the first one is reported. The first
        // letter of who selects the picture to read: 'a' means Allegro, anything else SDL.
        auto again = [&](const char *who, auto draw) {
            if (!why.empty()) return;
            set_pixels(dst.al, dst.background.data());
            set_pixels(dst.sdl, dst.background.data());
            draw();
            why = compare(who, expected.data(), who[0] == 'a' ? pixels_of(dst.al).data() : pixels_of(dst.sdl).data(),
                          expected.size());
        };
        again("allegro masked_blit", [&] { allegro_masked(); });
        again("sdl2 with RLE", [&] { sdl2(src.sdl_rle); });
        return why;
    }
};

Row put_row(const char *name, const char *title, PutScene &(*scene)()) {
    // scene is called inside the lambdas and not here, so making the row builds no pictures. Check
    // and entries then share one scene.
    return Row{name,
               title,
               [scene] { return scene().check(); },
               {{Kind::plain, plain_blend_name(), timed(scene, [](PutScene &s) { s.plain(); })},
                {Kind::kelos2, "kputblock", timed(scene, [](PutScene &s) { s.kelos2(); })},
                {Kind::peer, "allegro draw_sprite", timed(scene, [](PutScene &s) { s.allegro_sprite(); })},
                {Kind::peer, "allegro masked_blit", timed(scene, [](PutScene &s) { s.allegro_masked(); })},
                {Kind::peer, "sdl2 colour key", timed(scene, [](PutScene &s) { s.sdl2(s.src.sdl_key); })},
                {Kind::peer, "sdl2 colour key RLE", timed(scene, [](PutScene &s) { s.sdl2(s.src.sdl_rle); })}}};
}

PutScene &sprite_scene() {
    static PutScene s(64, 64, sprite_pixels(), 1000);
    return s;
}
PutScene &shapes_scene() {
    static PutScene s(W, H, shapes(W, H, 41), 1);
    return s;
}
PutScene &noise_scene() {
    static PutScene s(W, H, noise(W, H, 42, 40), 1);
    return s;
}

// The shade modes of kputblock_shade on the sprite scene, each beside the
// transparent put of the same block at the same spots (no peer has them).
std::vector<uint8_t> &shade_table() {
    static std::vector<uint8_t> t = [] {
        // 65536 is 256 x 256, room for one byte per pair of surface and source colour as mode 3
        // needs. The other modes get the same table.
        std::vector<uint8_t> v(65536);
        uint32_t seed = 77;
        for (uint8_t &b : v) b = static_cast<uint8_t>(next_random(seed));
        return v;
    }();
    return t;
}

template <int Mode>
Row shade_row(const char *name, const char *title) {
    // The check is left empty because no peer has this operation. Both entries use sprite_scene,
    // so they put the same block at the same spots.
    return Row{name,
               title,
               {},
               {{Kind::plain, "kputblock transparent, the same spots", timed(sprite_scene, [](PutScene &s) { s.kelos2(); })},
                {Kind::kelos2, "kputblock_shade", timed(sprite_scene, [](PutScene &s) {
                     s.dst.use_kelos2();
                     for (const Spot &p : s.spots)
                         kputblock_shade(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), s.src.kel,
                                         shade_table().data(), Mode);
                 })}}};
}

std::vector<Row> make() {
    return {copy_row<320, 200>("copy_320x200", "opaque copy 320 x 200"),
            copy_row<1024, 768>("copy_1024x768", "opaque copy 1024 x 768"),
            put_row("sprite_64x64_1000_spots", "64 x 64 transparent sprite at 1000 clipped spots", sprite_scene),
            put_row("transparent_screen_shapes", "full-screen transparent put, shapes", shapes_scene),
            put_row("transparent_screen_noise", "full-screen transparent put, noise (40% colour 0)", noise_scene),
            shade_row<0>("shade_64x64_mode_0", "kputblock_shade mode 0 (table of the source, 256 bytes), sprite scene"),
            shade_row<1>("shade_64x64_mode_1", "kputblock_shade mode 1 (table of the source where drawn)"),
            shade_row<2>("shade_64x64_mode_2", "kputblock_shade mode 2 (table of the surface where drawn)"),
            shade_row<3>("shade_64x64_mode_3", "kputblock_shade mode 3 (64 KiB table of surface and source)")};
}

// Its constructor runs make and appends the rows while the program's statics are initialised,
// before main. The order relative to rows added by other source files is not fixed by the
// language.
const AddRows added(make);

}  // namespace
}  // namespace peers
