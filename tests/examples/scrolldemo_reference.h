// What scrolldemo must show, worked out from its two data files and the
// frame rules with plain loops of the test's own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image_files.h"
#include "kelos2.h"
#include "process.h"

#ifndef SCROLLDEMO_PROGRAM
#error "SCROLLDEMO_PROGRAM must name the program under test"
#endif

namespace kel_test {

constexpr int kW = 320, kH = 200;

// Its introduction as the tests see it, with standard input not a terminal:
// no "Press any key to begin.", as no key is waited for.
inline const char *scrolldemo_introduction() {
    return "KEL Example #68a\n\n"
           "This example shows how to make a scrolling image with depth.  It scrolls\n"
           "each horizontal line of the ground by different amounts, the fastest\n"
           "being closest to you.\n";
}

inline std::string scrolldemo_program() { return SCROLLDEMO_PROGRAM; }
inline std::string scrolldemo_asset(const std::string &name) {
    std::string p = SCROLLDEMO_PROGRAM;
    return p.substr(0, p.rfind('/') + 1) + name;
}

// The scene, the sprites and the palette as the data files hold them.
struct DemoAssets {
    std::vector<uint8_t> scene;               // 320 x 200
    std::vector<std::vector<uint8_t>> sprite; // per number: w x h pixels, empty when there is none
    std::vector<int> sw, sh;
    std::array<palette_entry, 256> palette{};
    bool with_sprites = true;

    explicit DemoAssets(bool sprites_present = true) : sprite(30), sw(30, 0), sh(30, 0), with_sprites(sprites_present) {
        block s = kloadpak(scrolldemo_asset("street.pak").c_str());
        if (s && kgetblockwidth(s) == kW && kgetblockheight(s) == kH) scene.assign(s + 4, s + 4 + kW * kH);
        kfreeblock(s);
        if (!with_sprites) return;
        block table[200] = {};
        kloadsprites(palette.data(), scrolldemo_asset("run.spr").c_str(), table, 0, 199);
        for (int n = 0; n < 30; ++n)
            if (table[n]) {
                sw[n] = kgetblockwidth(table[n]);
                sh[n] = kgetblockheight(table[n]);
                sprite[n].assign(table[n] + 4, table[n] + 4 + sw[n] * sh[n]);
            }
        kfreesprites(table, 0, 199);
    }
    bool complete() const { return !scene.empty(); }
    uint8_t at(int x, int y) const { return scene[static_cast<size_t>(y) * kW + x]; }

    // The screen after frame n (1 for the first frame).
    std::vector<uint8_t> frame(long n) const {
        std::vector<uint8_t> f(kW * kH);
        const int m = static_cast<int>(((n - 1) * 128) % 81920) >> 8;  // band: offset before its advance
        for (int y = 0; y < kH; ++y) {
            int shift = 0;
            if (y >= 52 && y <= 119) shift = m;
            if (y >= 120) shift = static_cast<int>((n * (128 + 32 * (y - 120))) % 81920) >> 8;  // after the advance
            for (int x = 0; x < kW; ++x) f[static_cast<size_t>(y) * kW + x] = at((x + shift) % kW, y);
        }
        const int s = static_cast<int>(n % 30);  // frames show sprites 1, 2, ..., 29, 0
        for (int y = 0; y < sh[s]; ++y)
            for (int x = 0; x < sw[s]; ++x) {
                uint8_t c = sprite[s][static_cast<size_t>(y) * sw[s] + x];
                int fx = 120 + x, fy = 50 + y;
                if (c != 0 && fx >= 0 && fx < kW && fy >= 0 && fy < kH) f[static_cast<size_t>(fy) * kW + fx] = c;
            }
        return f;
    }

    // Colour c as the display shows it.
    Rgb8 rgb(uint8_t c) const {
        auto x6 = [](uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
        return {x6(palette[c].red), x6(palette[c].green), x6(palette[c].blue)};
    }

    // Colour c as a screenshot stores it (the toolkit's BMP saver: v << 2).
    Rgb8 stored(uint8_t c) const {
        return {static_cast<uint8_t>(palette[c].red << 2), static_cast<uint8_t>(palette[c].green << 2),
                static_cast<uint8_t>(palette[c].blue << 2)};
    }
};

}  // namespace kel_test
