// Scaling: a 320 x 200 picture drawn scaled to 640 x 400 and to 160 x 100
// (nearest-neighbour sampling, no transparency).
#include <cstring>

#include "kelos2.h"
#include "peer_libs.h"
#include "peers.h"

namespace peers {
namespace {

struct Scale {
    int dw, dh;
    block src;
    BITMAP *al_src, *al_dst;
    SDL_Surface *sdl_src, *sdl_dst;
    std::vector<uint8_t> picture = std::vector<uint8_t>(W * H), kel, plain;
    std::vector<int> columns;  // the source column of each destination column
    Scale(int w, int h) : dw(w), dh(h), kel(static_cast<size_t>(w) * h), plain(static_cast<size_t>(w) * h) {
        uint32_t seed = 91;
        for (uint8_t &p : picture) p = static_cast<uint8_t>(next_random(seed));
        src = kallocblock(W, H);
        std::memcpy(src + 4, picture.data(), picture.size());
        al_src = allegro_picture(W, H, picture.data());
        al_dst = allegro_picture(dw, dh);
        sdl_src = sdl_picture(W, H, picture.data());
        sdl_dst = sdl_picture(dw, dh);
        const int step = W * 65536 / dw;
        for (int j = 0; j < dw; ++j) columns.push_back(j * step >> 16);
    }
    void kelos2() {
        kelos2init(static_cast<int16_t>(dw), static_cast<int16_t>(dh), kel.data());
        kresize(0, 0, static_cast<int16_t>(dw - 1), static_cast<int16_t>(dh - 1), src, 0);
    }
    void allegro() { stretch_blit(al_src, al_dst, 0, 0, W, H, 0, 0, dw, dh); }
    void sdl2() {
        SDL_Rect d{0, 0, dw, dh};
        SDL_SoftStretch(sdl_src, nullptr, sdl_dst, &d);
    }
    void plain_loop() {
        const int step = H * 65536 / dh;
        for (int r = 0; r < dh; ++r) {
            const uint8_t *row = src + 4 + static_cast<size_t>(r * step >> 16) * W;
            uint8_t *out = &plain[static_cast<size_t>(r) * dw];
            for (int j = 0; j < dw; ++j) out[j] = row[columns[static_cast<size_t>(j)]];
        }
    }
    std::string check() {
        kelos2(), allegro(), sdl2(), plain_loop();
        const size_t n = kel.size();
        std::string why = compare("allegro stretch_blit", kel.data(), pixels_of(al_dst).data(), n);
        if (why.empty()) why = compare("plain loop", kel.data(), plain.data(), n);
        if (!why.empty()) return why;
        // SDL2 samples at the centres of the steps: the same work at another
        // phase, so its picture is the source at those points.
        std::vector<uint8_t> centred(n);
        const int64_t sx = (int64_t{W} << 16) / dw, sy = (int64_t{H} << 16) / dh;
        for (int r = 0; r < dh; ++r)
            for (int j = 0; j < dw; ++j)
                centred[static_cast<size_t>(r) * dw + j] =
                    picture[static_cast<size_t>((r * sy + sy / 2) >> 16) * W + static_cast<size_t>((j * sx + sx / 2) >> 16)];
        return compare("sdl2 SDL_SoftStretch (centred sampling)", centred.data(), pixels_of(sdl_dst).data(), n);
    }
};

template <int Wd, int Ht>
Scale &scale() {
    static Scale s(Wd, Ht);
    return s;
}

template <int Wd, int Ht>
Row scale_row(const char *name, const char *title) {
    auto timed = [](auto fn) {
        return [fn](benchmark::State &state) {
            Scale &s = scale<Wd, Ht>();
            for (auto _ : state) {
                fn(s);
                benchmark::ClobberMemory();
            }
        };
    };
    return Row{name,
               title,
               [] { return scale<Wd, Ht>().check(); },
               {{Kind::plain, "column table loop", timed([](Scale &s) { s.plain_loop(); })},
                {Kind::kelos2, "kresize", timed([](Scale &s) { s.kelos2(); })},
                {Kind::peer, "allegro stretch_blit", timed([](Scale &s) { s.allegro(); })},
                {Kind::peer, "sdl2 SDL_SoftStretch", timed([](Scale &s) { s.sdl2(); })}}};
}

std::vector<Row> make() {
    return {scale_row<640, 400>("scale_to_640x400", "320 x 200 scaled to 640 x 400"),
            scale_row<160, 100>("scale_to_160x100", "320 x 200 scaled to 160 x 100")};
}

const AddRows added(make);

}  // namespace
}  // namespace peers
