// fontsheet: draws all 256 characters of a font (the built-in 8 x 8 font,
// or a font file) in a 16 x 16 grid with hexadecimal row and column labels,
// through the toolkit's own text calls, and writes the picture as a binary
// PPM image (scripts/font_picture.sh turns it into the PNG of the docs).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/save_file.h"
#include "kelos2.h"

namespace {

const char usage_line[] = "usage: fontsheet [--scale N] OUT.ppm [FONT-FILE]\n";
const char help_text[] =
    "\n"
    "Draws characters 0-255 of FONT-FILE (default: the built-in 8 x 8 font)\n"
    "in a 16 x 16 grid, character 16 x row + column in each cell, and writes\n"
    "it to OUT.ppm, each pixel enlarged N times (default 3, at most 16).\n";

// Colours of the picture.
enum : uint8_t { paper = 0, ink = 1, cell = 2, label = 3 };
// Indexed by the enum above, so the two must keep the same order: a canvas byte of 3 is a label
// pixel and comes out as 150, 190, 255.
const uint8_t rgb[4][3] = {{24, 26, 32}, {240, 240, 232}, {52, 56, 68}, {150, 190, 255}};

// Ends the program with status 2, for wrong usage; a font that does not load or a picture that
// cannot be written makes main return 1 instead.
[[noreturn]] void refuse(const std::string &message) {
    std::fprintf(stderr, "fontsheet: %s\n%s", message.c_str(), usage_line);
    std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    int scale = 3;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage_line, stdout);
            std::fputs(help_text, stdout);
            return 0;
        }
        if (a == "--scale") {
            if (i + 1 >= argc) refuse("--scale needs a number");
            char *end = nullptr;
            long v = std::strtol(argv[++i], &end, 10);
            // An empty argument gives 0 and a number too large for long comes back as its limit,
            // so the range test refuses both. In 4x, end stops on the x.
            if (*end != '\0' || v < 1 || v > 16) refuse("--scale needs a number from 1 to 16");
            scale = static_cast<int>(v);
        } else if (a.size() > 1 && a[0] == '-') {
            refuse("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty() || files.size() > 2) refuse(files.empty() ? "needs an output file" : "too many files");

    kfont font = nullptr;
    if (files.size() == 2) {
        font = kloadfont(files[1].c_str());
        if (font == nullptr) {
            std::fprintf(stderr, "fontsheet: cannot load the font file %s\n", files[1].c_str());
            return 1;
        }
    }
    // Cells as large as the font's largest glyph, with a gap of 2.
    int cw = 8, ch = 8;
    if (font != nullptr) {
        // Starts from 1 rather than 8 so that a small font gets small cells; the widest and the
        // highest glyph may be different characters.
        cw = ch = 1;
        for (int c = 0; c < 128; ++c) {
            char s[2] = {static_cast<char>(c), 0};
            // Character 0 would end the string at once, leaving nothing to measure.
            if (c == 0) continue;
            cw = std::max<int>(cw, kgettextwidth(s, font));
            ch = std::max<int>(ch, kgettextheight(s, font));
        }
    }
    const int pitch_x = cw + 2, pitch_y = ch + 2;
    // Room for the labels: two 8-pixel characters from x = 4 end left of the grid at 26. With the
    // built-in font the pitch is 10, so the picture is 26 + 160 + 2 = 188 wide and 12 + 160 + 2 =
    // 174 high before scaling.
    const int left = 3 * 8 + 2, top = 8 + 4;
    const int width = left + 16 * pitch_x + 2, height = top + 16 * pitch_y + 2;
    std::vector<uint8_t> canvas(static_cast<size_t>(width) * height, paper);
    // The drawing calls below fill canvas, one byte a pixel, so the vector must keep its size and
    // place until its rows are written out.
    kelos2init(static_cast<int16_t>(width), static_cast<int16_t>(height), canvas.data());

    ktexttransparent(0);
    ktextcolor(label);
    const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        char col[2] = {hex[i], 0}, row[3] = {hex[i], '_', 0};
        kouttextxy(static_cast<int16_t>(left + i * pitch_x + (pitch_x - 8) / 2), 2, nullptr, col);
        kouttextxy(4, static_cast<int16_t>(top + i * pitch_y + (pitch_y - 8) / 2), nullptr, row);
    }
    ktextcolor(ink);
    ksetcolor(cell);
    for (int c = 0; c < 256; ++c) {
        // Character 65 (hexadecimal 41) is in column 1, row 4: with the built-in font its cell
        // starts at 36, 52 and its glyph at 37, 53, one pixel in from the edge.
        int x = left + (c % 16) * pitch_x, y = top + (c / 16) * pitch_y;
        kbar(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + pitch_x - 1),
             static_cast<int16_t>(y + pitch_y - 1));
        koutchar(static_cast<int16_t>(c), static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), font);
    }
    kfreefont(font);

    // Written whole or not at all, through the toolkit's save path.
    kel::SaveFile out(files[0].c_str());
    if (!out) {
        std::fprintf(stderr, "fontsheet: cannot create %s: %s\n", files[0].c_str(), std::strerror(out.error()));
        return 1;
    }
    const std::string head = "P6\n" + std::to_string(width * scale) + " " + std::to_string(height * scale) + "\n255\n";
    out.write(head.data(), head.size());
    // One canvas row enlarged sideways, three bytes a pixel; it is built once and written scale
    // times to enlarge it downwards.
    std::vector<uint8_t> line(static_cast<size_t>(width) * scale * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < scale; ++s)
                std::memcpy(&line[(static_cast<size_t>(x) * scale + s) * 3], rgb[canvas[static_cast<size_t>(y) * width + x]], 3);
        for (int s = 0; s < scale; ++s) out.write(line.data(), line.size());
    }
    if (!out.commit()) {
        std::fprintf(stderr, "fontsheet: cannot write %s: %s\n", files[0].c_str(), std::strerror(out.error()));
        return 1;
    }
    return 0;
}
