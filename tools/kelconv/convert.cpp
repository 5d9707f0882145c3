#include "convert.h"

#include <algorithm>
#include <cmath>

#include "quantise.h"
#include "files.h"
#include "png_io.h"

namespace kelconv {

namespace {

using Palette = std::array<palette_entry, 256>;

// One input: a picture with colour indices (its palette, if any), or a
// true-colour picture still to be given one.
struct Source {
    // Says which member below is filled: rgba when true, picture when false.
    bool true_colour = false;
    Picture picture;
    RgbaImage rgba;
};

// The format of a file named on the command line: a usage error when
// neither given nor its extension names one.
Format format_for(const std::string &path, const std::optional<Format> &given, const char *which) {
    if (given) return *given;
    if (auto f = format_of_name(path)) return *f;
    throw UsageError(path + ": unknown file type; name it with " + which + " (" + format_words() + ")");
}

// A paletted PNG as toolkit indices (kloadpng: each component c / 4).
// Colour 0 is the transparent colour, so a PNG whose transparent pixels
// have another index must name it to swap; rgba is the same PNG in true
// colour, which shows the transparent pixels.
Picture picture_from_png(const RgbaImage &rgba, const std::string &path, int transparent_index) {
    Picture pic;
    kel_clear_error();
    block b = kloadpng(path.c_str(), pic.palette.data());
    if (b == nullptr) {
        std::string why = kel_error_text();
        throw Error(why.empty() ? path + ": cannot be read" : why);
    }
    pic.width = kgetblockwidth(b);
    pic.height = kgetblockheight(b);
    pic.pixels.assign(b + 4, b + 4 + static_cast<size_t>(pic.width) * pic.height);
    kfreeblock(b);
    pic.has_palette = true;
    if (transparent_index < 0) {
        int lowest = 256;
        for (size_t i = 0; i < pic.pixels.size(); ++i)
            if (rgba.rgba[4 * i + 3] == 0 && pic.pixels[i] != 0) lowest = std::min<int>(lowest, pic.pixels[i]);
        if (lowest < 256)
            throw Error(path + ": its transparent colour is index " + std::to_string(lowest) +
                        ", but the toolkit's is 0: give --transparent-index " + std::to_string(lowest) +
                        " to swap the two");
    }
    if (int swap = transparent_index; swap > 0) {
        std::swap(pic.palette[0], pic.palette[swap]);
        for (uint8_t &v : pic.pixels)
            if (v == 0 || v == swap) v = static_cast<uint8_t>(v == 0 ? swap : 0);
    }
    return pic;
}

// A paletted picture in true colour; colour 0 becomes transparent.
RgbaImage rgba_of(const Picture &pic) {
    RgbaImage img{pic.width, pic.height, std::vector<uint8_t>(pic.pixels.size() * 4)};
    for (size_t i = 0; i < pic.pixels.size(); ++i) {
        Rgb c = expand(pic.palette[pic.pixels[i]]);
        uint8_t *p = &img.rgba[4 * i];
        // Alpha 0 makes the later mapping put these pixels back on colour 0, whatever the new
        // palette, and keep the opaque ones off it.
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = pic.pixels[i] == 0 ? 0 : 255;
    }
    return img;
}

// Compares all 256 registers, so palettes that differ only in an entry no pixel uses count as
// different.
bool same_palette(const Palette &a, const Palette &b) {
    for (int i = 0; i < 256; ++i)
        if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) return false;
    return true;
}

Source read_source(const std::string &path, Format f, const Options &o) {
    Source s;
    if (f == Format::png) {
        bool paletted = false;
        check_input_file(path);
        RgbaImage rgba = read_png_rgba(path, &paletted);
        if (paletted) {
            s.picture = picture_from_png(rgba, path, o.transparent_index);
        } else {
            s.true_colour = true;
            s.rgba = std::move(rgba);
        }
    } else {
        s.picture = load_toolkit_picture(path, f);
    }
    return s;
}

Palette palette_from_file(const std::string &path) {
    Format f = *format_of_name(path);  // known: plan() checked it
    if (f == Format::sprites) return load_sprite_file(path).front().palette;
    Source s = read_source(path, f, Options{});
    if (s.true_colour || !s.picture.has_palette) throw Error(path + ": holds no palette");
    return s.picture.palette;
}

// Gives every source colour indices and all of them one palette.
// keep_zero_free: no opaque pixel gets colour 0 (sprites, where colour 0 is
// not drawn), also when no pixel is transparent.
std::vector<Picture> common_palette(std::vector<Source> sources, const Options &o, bool need_palette, bool keep_zero_free) {
    std::optional<Palette> given;
    if (!o.palette_file.empty()) given = palette_from_file(o.palette_file);

    bool any_true_colour = false, all_same = true;
    for (const Source &s : sources) {
        any_true_colour |= s.true_colour;
        if (!s.true_colour && s.picture.has_palette && !same_palette(s.picture.palette, sources[0].picture.palette))
            all_same = false;
    }
    std::vector<Picture> out;
    if (!any_true_colour && (all_same || given)) {
        for (Source &s : sources) {
            if (given && !s.picture.has_palette) {
                s.picture.palette = *given;  // a picture without a palette takes the given one
                s.picture.has_palette = true;
            } else if (given && !same_palette(s.picture.palette, *given)) {
                s.picture = map_to_palette({rgba_of(s.picture)}, *given, keep_zero_free).front();
            }
            if (need_palette && !s.picture.has_palette)
                throw Error(o.inputs[out.size()] + ": holds no palette; give --palette FILE (a palette file or "
                                                   "any picture with one)");
            out.push_back(std::move(s.picture));
        }
        return out;
    }
    std::vector<RgbaImage> images;
    for (Source &s : sources) {
        if (!s.true_colour && !s.picture.has_palette)
            throw Error(o.inputs[images.size()] + ": holds no palette to join it with the others; give --palette FILE");
        images.push_back(s.true_colour ? std::move(s.rgba) : rgba_of(s.picture));
    }
    if (keep_zero_free) make_transparent_below(images, o.alpha);
    return given ? map_to_palette(images, *given, keep_zero_free) : quantise(images, o.colours, o.dither, keep_zero_free);
}

// Cuts row by row: a 128 x 140 sheet with cells of 64 x 70 gives four sprites, from (0, 0), (64,
// 0), (0, 70) and (64, 70). A remainder is refused rather than dropped. The cell sizes must be
// above 0, as they serve as divisors and loop steps.
std::vector<Picture> cut_sheet(const Picture &sheet, int cw, int ch, const std::string &path) {
    if (sheet.width % cw != 0 || sheet.height % ch != 0)
        throw Error(path + ": " + std::to_string(sheet.width) + " x " + std::to_string(sheet.height) +
                    " is not a whole number of " + std::to_string(cw) + " x " + std::to_string(ch) + " cells");
    std::vector<Picture> cells;
    for (int cy = 0; cy < sheet.height; cy += ch)
        for (int cx = 0; cx < sheet.width; cx += cw) {
            Picture c;
            c.width = cw, c.height = ch;
            c.palette = sheet.palette;
            c.has_palette = true;
            for (int y = 0; y < ch; ++y) {
                const uint8_t *row = &sheet.pixels[static_cast<size_t>(cy + y) * sheet.width + cx];
                c.pixels.insert(c.pixels.end(), row, row + cw);
            }
            cells.push_back(std::move(c));
        }
    return cells;
}

Picture join_sheet(const std::vector<Picture> &sprites, const Options &o) {
    int cw = o.cell_width, ch = o.cell_height;
    for (const Picture &s : sprites) {
        // Without --cell the cell grows to the greatest width and the greatest height, which may
        // come from different sprites; with it the size is fixed and a larger sprite is an error.
        if (o.cell_width == 0) cw = std::max(cw, s.width), ch = std::max(ch, s.height);
        else if (s.width > cw || s.height > ch)
            throw Error(o.output + ": a sprite of " + std::to_string(s.width) + " x " + std::to_string(s.height) +
                        " does not fit a " + std::to_string(cw) + " x " + std::to_string(ch) + " cell");
    }
    int n = static_cast<int>(sprites.size());
    // Ten sprites without --columns give ceil(3.16) = 4 columns and (10 + 3) / 4 = 3 rows. A
    // --columns above the number of sprites is lowered to it, so no column stays empty.
    int cols = o.columns > 0 ? std::min(o.columns, n) : static_cast<int>(std::ceil(std::sqrt(n)));
    int rows = (n + cols - 1) / cols;
    // Multiplied in 64 bits so that the test itself does not overflow; past it, the int products
    // below are at most max_side.
    if (static_cast<int64_t>(cols) * cw > max_side || static_cast<int64_t>(rows) * ch > max_side)
        throw Error(o.output + ": the sheet would be larger than " + std::to_string(max_side) + " pixels a side");
    Picture sheet;
    sheet.width = cols * cw, sheet.height = rows * ch;
    // Filled with colour 0, so the space around small sprites and the unused cells of the last row
    // count as transparent.
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, 0);
    sheet.palette = sprites.front().palette;
    sheet.has_palette = true;
    for (int k = 0; k < n; ++k) {
        const Picture &s = sprites[k];
        // With 4 columns, sprite 5 goes to column 1 of row 1, at the top left corner of its cell.
        int x0 = k % cols * cw, y0 = k / cols * ch;
        for (int y = 0; y < s.height; ++y)
            std::copy_n(&s.pixels[static_cast<size_t>(y) * s.width], s.width,
                        &sheet.pixels[static_cast<size_t>(y0 + y) * sheet.width + x0]);
    }
    return sheet;
}

// Writes OUT through the toolkit's savers (or ksavefile for a PNG): the
// save path that refuses a folder, FIFO or device and keeps a replaced
// file's mode, owner and links.
void write_output(const Options &o, Format to, const std::vector<Picture> &pics, bool zero_transparent) {
    // Only a sprite file takes the whole set, and with the first picture's palette, so the
    // pictures must share one palette by now. The other formats write the first picture alone.
    if (to == Format::png) write_png(o.output, pics.front(), zero_transparent);
    else if (to == Format::sprites) save_sprite_file(o.output, pics, pics.front().palette);
    else save_toolkit_picture(o.output, to, pics.front());
}

// Refuses the options that do not apply to this conversion.
void check_options_apply(const Options &o, const std::vector<Format> &from, Format to) {
    const bool sprites_in = from.front() == Format::sprites, any_png_in = std::count(from.begin(), from.end(), Format::png) > 0;
    const bool sheet_out = sprites_in && to == Format::png, cut_in = !sprites_in && to == Format::sprites;
    auto refuse = [&](const std::string &option, const std::string &applies) {
        throw UsageError(option + " applies to " + applies + ", not to this conversion (" + format_name(from.front()) + " to " +
                         format_name(to) + ")");
    };
    if (o.cell_width > 0 && !sheet_out && !cut_in) refuse("--cell", "a sheet cut into a sprite file, or a sprite file drawn as a PNG sheet");
    if (o.columns > 0 && !sheet_out) refuse("--columns", "a sprite file drawn as a PNG sheet");
    if (o.zero_transparent && to != Format::png) refuse("--zero-transparent", "a PNG written");
    if (o.transparent_index >= 0 && !any_png_in) refuse("--transparent-index", "a paletted PNG read");
    if ((o.dither || o.colours != 256) && sprites_in) refuse(o.dither ? "--dither" : "--colors", "pictures quantised");
    if (o.alpha != 1 && !cut_in) refuse("--alpha", "pictures made into a sprite file");
}

struct Plan {
    Format to;
    std::vector<Format> from;
};

// Everything the command line alone decides, before any file is read: the
// formats its names and words give, what they can be converted to, and the
// options that apply. Every refusal here is a usage error; every failure
// after it comes from the files themselves.
Plan plan(const Options &o) {
    if (o.inputs.empty() || o.output.empty()) throw UsageError("an input and an output file are needed");
    Plan p{format_for(o.output, o.to, "--to"), {}};
    const Format to = p.to;
    if (!can_save(to)) throw UsageError(o.output + ": kelconv reads " + format_name(to) + " files but cannot write them");
    for (const std::string &in : o.inputs) p.from.push_back(format_for(in, o.from, "--from"));
    if (!o.palette_file.empty()) {
        Format f = format_for(o.palette_file, std::nullopt, "a known extension");
        if (!holds_palette(f)) throw UsageError(o.palette_file + ": " + format_name(f) + " files hold no palette");
    }
    check_options_apply(o, p.from, to);
    if (p.from.front() == Format::sprites) {
        if (o.inputs.size() != 1) throw UsageError("one sprite file at a time");
        if (to != Format::sprites && to != Format::palette && to != Format::png)
            throw UsageError(o.output + ": a sprite file converts to a PNG sheet, a palette or a sprite file");
        return p;
    }
    for (size_t i = 0; i < p.from.size(); ++i)
        if (p.from[i] == Format::sprites) throw UsageError(o.inputs[i] + ": one sprite file at a time");
    if (o.inputs.size() > 1 && to != Format::sprites)
        throw UsageError("several inputs make a sprite file only (OUT ending in .spr)");
    if (o.cell_width > 0 && to == Format::sprites && o.inputs.size() != 1)
        throw UsageError("--cell cuts one sheet into sprites");
    return p;
}

}  // namespace

void convert(const Options &o) {
    const Plan p = plan(o);
    const Format to = p.to;
    const std::vector<Format> &from = p.from;

    // A sprite file in: its sprites as a sheet, its palette, or a sprite file again.
    if (from.front() == Format::sprites) {
        std::vector<Picture> sprites = load_sprite_file(o.inputs.front());
        if (!o.palette_file.empty()) {
            Palette given = palette_from_file(o.palette_file);
            for (Picture &s : sprites)
                if (s.width != 0 && !same_palette(s.palette, given)) s = map_to_palette({rgba_of(s)}, given, true).front();
                else s.palette = given;
        }
        if (to == Format::sprites) return write_output(o, to, sprites, false);
        if (to == Format::palette) return write_output(o, to, {sprites.front()}, false);
        return write_output(o, to, {join_sheet(sprites, o)}, true);
    }

    std::vector<Source> sources;
    for (size_t i = 0; i < o.inputs.size(); ++i) sources.push_back(read_source(o.inputs[i], from[i], o));
    bool need_palette = holds_palette(to) || to == Format::png;
    std::vector<Picture> pics = common_palette(std::move(sources), o, need_palette, to == Format::sprites);
    if (to == Format::sprites && o.cell_width > 0) {
        pics = cut_sheet(pics.front(), o.cell_width, o.cell_height, o.inputs.front());
    }
    write_output(o, to, pics, o.zero_transparent);
}

}  // namespace kelconv
