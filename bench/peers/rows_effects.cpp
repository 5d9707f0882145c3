// Scaling (nearest-neighbour sampling, no transparency): a 320 x 200
// picture drawn scaled to 640 x 400 (2 times) and to 160 x 100, and the
// scaling rows: 1/8, 1/3 and 1/2 of a picture about 1280 x 800 and 8 times
// a 320 x 200 one. Every row has memcpy of the bytes it writes beside it
// and is read per destination pixel.
#include <cstring>

#include "kelos2.h"
#include "peer_libs.h"
#include "peers.h"

namespace peers {
namespace {

// Holds one random source picture in the form each library takes and scales it to one size in four
// ways, each into its own destination. The constructor prepares the pictures and the column table,
// so the drawing methods do little but scale. check runs all four once and compares the results;
// scale_row joins that check and the timed runs into a Row, and both reach the same object through
// scale.
struct Scale {
    int sw, sh, dw, dh;
    block src;
    BITMAP *al_src, *al_dst;
    SDL_Surface *sdl_src, *sdl_dst;
    std::vector<uint8_t> picture, kel, plain;
    std::vector<int> columns;  // the source column of each destination column
    Scale(int src_w, int src_h, int w, int h)
        : sw(src_w), sh(src_h), dw(w), dh(h), picture(static_cast<size_t>(sw) * sh), kel(static_cast<size_t>(w) * h),
          plain(static_cast<size_t>(w) * h) {
        uint32_t seed = 91;
        for (uint8_t &p : picture) p = static_cast<uint8_t>(next_random(seed));
        src = kallocblock(static_cast<int16_t>(sw), static_cast<int16_t>(sh));
        // A block's pixels start 4 bytes in, so the copy goes to src + 4; plain_loop reads from
        // the same offset.
        std::memcpy(src + 4, picture.data(), picture.size());
        al_src = allegro_picture(sw, sh, picture.data());
        al_dst = allegro_picture(dw, dh);
        sdl_src = sdl_picture(sw, sh, picture.data());
        sdl_dst = sdl_picture(dw, dh);
        // The step is in 16.16 fixed point: 320 to 640 gives 32768, half a column, so column 3
        // takes 98304 >> 16 = 1.
        const int step = sw * 65536 / dw;
        for (int j = 0; j < dw; ++j) columns.push_back(static_cast<int>(int64_t{j} * step >> 16));
    }
    void kelos2() {
        // Other rows point the library at their own buffers, so the target is set again on every
        // call.
        kelos2init(static_cast<int16_t>(dw), static_cast<int16_t>(dh), kel.data());
        kresize(0, 0, static_cast<int16_t>(dw - 1), static_cast<int16_t>(dh - 1), src, 0);
    }
    void allegro() { stretch_blit(al_src, al_dst, 0, 0, sw, sh, 0, 0, dw, dh); }
    void sdl2() {
        SDL_Rect d{0, 0, dw, dh};
        SDL_SoftStretch(sdl_src, nullptr, sdl_dst, &d);
    }
    void plain_loop() {
        const int step = sh * 65536 / dh;
        for (int r = 0; r < dh; ++r) {
            // Rows are truncated the same way as columns: at 800 to 100 the step is 524288, so row
            // 99 reads source row 792.
            const uint8_t *row = src + 4 + static_cast<size_t>(int64_t{r} * step >> 16) * sw;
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
        // Half a step is added before truncating. At 1/2 the step is 131072, so column 0 reads
        // source column 1 where the plain loop reads 0; at 2 times both ways pick the same
        // columns.
        const int64_t sx = (int64_t{sw} << 16) / dw, sy = (int64_t{sh} << 16) / dh;
        for (int r = 0; r < dh; ++r)
            for (int j = 0; j < dw; ++j)
                centred[static_cast<size_t>(r) * dw + j] =
                    picture[static_cast<size_t>((r * sy + sy / 2) >> 16) * sw + static_cast<size_t>((j * sx + sx / 2) >> 16)];
        return compare("sdl2 SDL_SoftStretch (centred sampling)", centred.data(), pixels_of(sdl_dst).data(), n);
    }
};

template <int Sw, int Sh, int Wd, int Ht>
Scale &scale() {
    // One object per set of sizes, built on the first call and then shared by the check and the
    // timed entries.
    static Scale s(Sw, Sh, Wd, Ht);
    return s;
}

template <int Sw, int Sh, int Wd, int Ht>
Row scale_row(const char *name, const char *title) {
    auto timed = [](auto fn) {
        return [fn](benchmark::State &state) {
            // Fetched ahead of the loop so that building the pictures is not timed.
            Scale &s = scale<Sw, Sh, Wd, Ht>();
            for (auto _ : state) {
                fn(s);
                benchmark::ClobberMemory();
            }
        };
    };
    return Row{name,
               title,
               [] { return scale<Sw, Sh, Wd, Ht>().check(); },
               {memcpy_limit(size_t{Wd} * Ht),
                {Kind::plain, "column table loop", timed([](Scale &s) { s.plain_loop(); })},
                {Kind::kelos2, "kresize", timed([](Scale &s) { s.kelos2(); })},
                {Kind::peer, "allegro stretch_blit", timed([](Scale &s) { s.allegro(); })},
                {Kind::peer, "sdl2 SDL_SoftStretch", timed([](Scale &s) { s.sdl2(); })}},
               long{Wd} * Ht};
}

std::vector<Row> make() {
    // 1278 x 798 is used for 1/3 because both sides divide by 3, which makes the step exactly
    // 196608.
    return {scale_row<320, 200, 640, 400>("scale_to_640x400", "320 x 200 scaled to 640 x 400"),
            scale_row<320, 200, 160, 100>("scale_to_160x100", "320 x 200 scaled to 160 x 100"),
            scale_row<1280, 800, 160, 100>("resize_1_8", "kresize at 1/8: 1280 x 800 to 160 x 100"),
            scale_row<1278, 798, 426, 266>("resize_1_3", "kresize at 1/3: 1278 x 798 to 426 x 266"),
            scale_row<1280, 800, 640, 400>("resize_1_2", "kresize at 1/2: 1280 x 800 to 640 x 400"),
            scale_row<320, 200, 2560, 1600>("resize_8", "kresize at 8: 320 x 200 to 2560 x 1600")};
}

const AddRows added(make);

}  // namespace
}  // namespace peers
