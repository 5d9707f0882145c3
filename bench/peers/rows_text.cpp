// Text and fades: a screen of 8 x 8 characters in the built-in fonts, and
// a 64-step palette fade computed.
#include <cstring>

#include "kelos2.h"
#include "peer_libs.h"
#include "peers.h"

namespace peers {
namespace {

// ---- 8 x 8 text ---------------------------------------------------------------

// 26 lines of 41 characters, set off the cell grid so that the first and
// last of each line and the top and bottom lines are cut by the screen.
constexpr int kColumns = 41, kLines = 26;

// Draws a screen of text with the toolkit, Allegro and a plain loop, and computes a palette fade
// with the same three. The strings from lines and the positions from line_x and line_y are shared,
// so each drawer places the same characters at the same spots. The plain loop uses glyphs that
// glyph_rows reads back from the toolkit, which changes the library's target and text settings;
// text_row therefore calls it first and sets up the library afterwards. Fade keeps both palettes
// in two layouts and can restart from them at any time.
const std::vector<std::string> &lines() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        uint32_t seed = 81;
        for (int i = 0; i < kLines; ++i) {
            std::string s;
            // Gives the codes 32 to 126, the printable ASCII characters.
            for (int c = 0; c < kColumns; ++c) s += static_cast<char>(32 + next_random(seed) % 95);
            v.push_back(s);
        }
        return v;
    }();
    return all;
}
// With x = -3 the first character loses 3 pixel columns and the 41st starts at 317, so 3 of its
// columns show.
int line_x() { return -3; }
int line_y(int i) { return i * 8 - 5; }

// The toolkit's own glyphs, read back once by drawing each character: the
// plain loop draws the same bits.
const std::vector<uint8_t> &glyph_rows() {
    static const std::vector<uint8_t> rows = [] {
        std::vector<uint8_t> out(256 * 8), cell(8 * 8);
        // Points the library at a single 8 x 8 cell. The cell goes away when this function ends,
        // so the library must be given another buffer before it draws again.
        kelos2init(8, 8, cell.data());
        ktextcolor(1);
        ktextbackground(0);
        // Mode 2 is the one text_row sets for text with a background. Here the background is 0, so
        // each character overwrites the one before it and the cell needs no clearing.
        ktexttransparent(2);
        ktextgrid(0);
        for (int ch = 0; ch < 256; ++ch) {
            koutchar(static_cast<int16_t>(ch), 0, 0, nullptr);
            for (int y = 0; y < 8; ++y) {
                uint8_t bits = 0;
                // The leftmost pixel goes to the top bit: pixels 0 and 3 set give 0x80 | 0x10 =
                // 0x90.
                for (int x = 0; x < 8; ++x) bits = static_cast<uint8_t>(bits | (cell[y * 8 + x] ? 0x80 >> x : 0));
                out[static_cast<size_t>(ch) * 8 + y] = bits;
            }
        }
        return out;
    }();
    return rows;
}

// The plain loop: a bit test per pixel, each character cut to the screen.
void plain_text(uint8_t *s, uint8_t fg, int bg) {
    const std::vector<uint8_t> &g = glyph_rows();
    for (int i = 0; i < kLines; ++i) {
        const std::string &line = lines()[static_cast<size_t>(i)];
        for (int c = 0; c < kColumns; ++c) {
            // Converted to unsigned before indexing, since plain char may be signed. Each
            // character has 8 bytes, so code 65 starts at 520.
            const uint8_t *rows = &g[static_cast<size_t>(static_cast<uint8_t>(line[static_cast<size_t>(c)])) * 8];
            const int x0 = line_x() + 8 * c, y0 = line_y(i);
            // Clamping the loop bounds does the clipping: for y0 = -5 only y = 0 to 2 are visited,
            // which are glyph rows 5 to 7.
            for (int y = std::max(0, y0); y < std::min(H, y0 + 8); ++y)
                for (int x = std::max(0, x0); x < std::min(W, x0 + 8); ++x) {
                    const bool set = rows[y - y0] & (0x80 >> (x - x0));
                    // A negative bg leaves the unset pixels as they were.
                    if (set)
                        s[y * W + x] = fg;
                    else if (bg >= 0)
                        s[y * W + x] = static_cast<uint8_t>(bg);
                }
        }
    }
}

// The toolkit, the plain loop and Allegro each have their own canvas, so no drawer touches
// another's pixels.
struct TextCanvas {
    std::vector<uint8_t> kel = std::vector<uint8_t>(W * H), plain = std::vector<uint8_t>(W * H);
    BITMAP *al = allegro_picture(W, H);
};

TextCanvas &text_canvas() {
    static TextCanvas c;
    return c;
}

Row text_row(bool background) {
    // -1 stands for no background in plain_text and in Allegro's textout_ex alike; the toolkit
    // gets a separate mode instead.
    const int bg = background ? 9 : -1;
    auto run = [bg](auto draw) {
        return [bg, draw](benchmark::State &state) {
            // Must come before kelos2init: its first call moves the library to the small cell and
            // changes the text settings. Later calls, such as those in plain_text, only return the
            // stored rows.
            glyph_rows();
            TextCanvas &c = text_canvas();
            kelos2init(W, H, c.kel.data());
            ktextgrid(0);
            ktexttransparent(bg >= 0 ? 2 : 0);
            ktextbackground(static_cast<int16_t>(bg >= 0 ? bg : 0));
            uint8_t color = 0;
            for (auto _ : state) {
                // Steps through 1 to 254 and starts again at 1, so colour 0 is never used.
                color = static_cast<uint8_t>(color % 254 + 1);
                draw(c, color, bg);
                benchmark::ClobberMemory();
            }
        };
    };
    return Row{background ? "text_8x8_background" : "text_8x8_transparent",
               background ? "8 x 8 text with its background, 1066 characters"
                          : "8 x 8 text, glyph pixels only, 1066 characters",
               {},  // each library has its own font
               {{Kind::plain, "bit test per pixel", run([](TextCanvas &c, uint8_t col, int b) { plain_text(c.plain.data(), col, b); })},
                {Kind::kelos2, "kouttextxy", run([](TextCanvas &, uint8_t col, int) {
                     // The colour is library state and changes on each pass, so it is set inside
                     // the timed part.
                     ktextcolor(col);
                     for (int i = 0; i < kLines; ++i)
                         kouttextxy(static_cast<int16_t>(line_x()), static_cast<int16_t>(line_y(i)), nullptr,
                                    lines()[static_cast<size_t>(i)].c_str());
                 })},
                {Kind::peer, "allegro textout_ex", run([](TextCanvas &c, uint8_t col, int b) {
                     // Here b is 9 or -1, so one call serves both the filled and the transparent
                     // row.
                     for (int i = 0; i < kLines; ++i)
                         textout_ex(c.al, font, lines()[static_cast<size_t>(i)].c_str(), line_x(), line_y(i), col, b);
                 })}}};
}

// ---- fades ----------------------------------------------------------------------

// 64 steps from one palette of 6-bit intensities to another: Allegro's
// fade_interpolate at positions 1 to 64, the toolkit's single step 64 times.
struct Fade {
    palette_entry from[256], to[256], kel[256], plain[256];
    PALETTE al_from, al_to, al_out;
    Fade() {
        uint32_t seed = 82;
        for (int i = 0; i < 256; ++i) {
            uint8_t v[6];
            // The first three values become the start colour and the last three the target, all
            // from 0 to 63.
            for (uint8_t &b : v) b = static_cast<uint8_t>(next_random(seed) & 63);
            from[i] = palette_entry{v[0], v[1], v[2]};
            to[i] = palette_entry{v[3], v[4], v[5]};
            al_from[i] = RGB{v[0], v[1], v[2], 0};
            al_to[i] = RGB{v[3], v[4], v[5], 0};
        }
    }
    void kelos2() {
        // The steps change kel in place, so it is reset from the start palette; without this a
        // second run would begin at the target and have nothing left to fade.
        std::memcpy(kel, from, sizeof kel);
        // Two intensities differ by at most 63, so 64 steps of 1 reach the target from any start.
        for (int step = 0; step < 64; ++step) kfade_between_once(0, 255, kel, to);
    }
    void allegro() {
        // Each position is worked out from the two end palettes, not from the previous output, so
        // nothing needs resetting and al_out ends up holding position 64.
        for (int pos = 1; pos <= 64; ++pos) fade_interpolate(al_from, al_to, al_out, pos, 0, 255);
    }
    void plain_loop() {
        std::memcpy(plain, from, sizeof plain);
        // Moves by 1 towards t without a branch and stays once there: from 10 to 12 it gives 11,
        // 12, 12.
        auto step = [](uint8_t &c, uint8_t t) { c = static_cast<uint8_t>(c + (c < t) - (c > t)); };
        for (int s = 0; s < 64; ++s)
            for (int i = 0; i < 256; ++i) {
                step(plain[i].red, to[i].red);
                step(plain[i].green, to[i].green);
                step(plain[i].blue, to[i].blue);
            }
    }
};

Fade &fade() {
    static Fade f;
    return f;
}

Row fade_row() {
    auto timed = [](auto fn) {
        return [fn](benchmark::State &state) {
            // Built before the loop; each fn call then computes a whole fade of 64 steps.
            Fade &f = fade();
            for (auto _ : state) {
                fn(f);
                benchmark::ClobberMemory();
            }
        };
    };
    return Row{"fade_64_steps",
               "64-step fade of 256 colours computed",
               [] {
                   // The toolkit and the plain loop step by 1 and end at the target; Allegro
                   // interpolates, and its last position may stay 1 short of the target.
                   Fade &f = fade();
                   // All three fades are run to their end here, as the loop below reads only their
                   // final palettes.
                   f.kelos2(), f.allegro(), f.plain_loop();
                   for (int i = 0; i < 256; ++i) {
                       const palette_entry &k = f.kel[i], &t = f.to[i], &p = f.plain[i];
                       if (k.red != t.red || k.green != t.green || k.blue != t.blue)
                           return std::string("kelos2 does not end at the target");
                       if (p.red != t.red || p.green != t.green || p.blue != t.blue)
                           return std::string("plain loop does not end at the target");
                       // Accepts a distance of 1 either way: 62 passes for a target of 63, 61 does
                       // not.
                       auto near = [](int a, int b) { return a - b <= 1 && b - a <= 1; };
                       if (!near(f.al_out[i].r, t.red) || !near(f.al_out[i].g, t.green) || !near(f.al_out[i].b, t.blue))
                           return std::string("allegro fade_interpolate does not end next to the target");
                   }
                   return std::string();
               },
               {{Kind::plain, "step loop", timed([](Fade &f) { f.plain_loop(); })},
                {Kind::kelos2, "kfade_between_once", timed([](Fade &f) { f.kelos2(); })},
                {Kind::peer, "allegro fade_interpolate", timed([](Fade &f) { f.allegro(); })}}};
}

// text_row(false) draws glyph pixels only, text_row(true) fills the cells with colour 9 as well.
std::vector<Row> make() { return {text_row(false), text_row(true), fade_row()}; }

// Registers the rows of both topics through the one make above.
const AddRows added(make);

}  // namespace
}  // namespace peers
