// kelview: shows the toolkit's files on the platform layer's 320 x 200
// screen: pictures and block files, sprite files as a grid, palettes as
// swatches, fonts as their glyphs, and library files as a list of their
// entries, each of which opens in turn.
#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "kel_platform.h"
#include "kelos2.h"
#include "names.h"
#include "png_io.h"
#include "quantise.h"

namespace {

// The help text; the pictures' extensions come from the toolkit's table of
// formats.
std::string help_text() {
    // The list is built from the format table each time help is printed, so a format added to the
    // table shows up here with no edit. The space goes in only when something is already there, so
    // the list has no leading blank.
    std::string pictures;
    // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about a
    // string literal put before a temporary string.
    for (int32_t i = 0; const kel_image_format *f = kimageformat(i); ++i) {
        if (!pictures.empty()) pictures += ' ';
        pictures += kelconv::dotted_extensions(f, " ");
    }
    return "usage: kelview FILE... [options]\n"
           "\n" +
           kelconv::wrap("Shows the toolkit's files on a 320 x 200 screen in a window (4:3, like the old screens): pictures (" +
                             pictures +
                             ") and block files (.blk) at the screen's scale, sprite files (.spr) as a grid of their "
                             "sprites with their numbers and sizes, palette files (.pal) as 16 x 16 swatches with their "
                             "values, font files (.fnt) as their glyphs, and library files (.lib) as a list of their "
                             "entries, each of which opens in turn.",
                         78) +
           "\n"
           "Keys: Right, Page Down or Space: next file or entry; Left, Page Up or\n"
           "Backspace: the one before; Up and Down (and Left and Right on a picture\n"
           "wider than the screen) scroll a larger picture or grid; in a palette, Up\n"
           "and Down choose the row whose values are listed; p shows the palette beside\n"
           "a picture; Escape or q leaves.\n"
           "\n"
           "Options:\n"
           "  --palette FILE     colours for files that hold none (PAK and block files,\n"
           "                     fonts): a palette file or any file with a palette;\n"
           "                     otherwise a grey ramp\n"
           "  --password WORD    the password of a protected library file\n"
           "  --start N          begin at the Nth file or entry (1 is the first; a library\n"
           "                     file's list comes before its entries)\n"
           "  --frames N         show that file for N frames and leave (no keys)\n"
           "  --screenshot FILE  write the last frame shown as a picture of the format\n"
           "                     its extension names (.png, .bmp, .pcx, ...)\n"
           "  --fullscreen       fill the whole screen\n"
           "  --help             this text\n"
           "\n"
           "A true-colour or grey PNG is shown with the colours kelconv would give it (256\n"
           "colours, fully transparent pixels as colour 0). A file or entry that cannot be\n"
           "shown is shown as refused, with the reason, which also goes to standard error.\n"
           "\n"
           "SDL_VIDEODRIVER=offscreen runs it without a display.\n"
           "\n"
           "Exit status: 0 done, 1 a file could not be shown, the screen could not be\n"
           "opened or the screenshot not written (standard error says why), 2 wrong usage.\n"
           "\n"
           "kelview links libimagequant, which is under the GNU General Public License\n"
           "version 3 or later: the kelview program as built is under that licence.\n";
}

// The whole viewer lays out in these logical pixels, and the same two numbers size the block that
// the screenshot is copied into.
constexpr int W = KELP_SCREEN_WIDTH, H = KELP_SCREEN_HEIGHT;

using Palette = std::array<palette_entry, 256>;

struct Options {
    std::vector<std::string> files;
    std::string palette_file, password, screenshot;
    // Zero means interactive: run() then waits for a key after each frame. The parser refuses
    // values below 1, so zero can come only from this default.
    long frames = 0;
    // Counted from 1 over the expanded item list, not over the command line: with a library of
    // three entries as the first file, 1 is its list, 2 to 4 are its entries and 5 is the next
    // file.
    long start = 1;
    bool fullscreen = false;
};

// Since this never returns, callers can use what they have just checked without a further test. It
// leaves through exit status 2, before a window has been opened.
[[noreturn]] void usage_error(const std::string &why) {
    std::fprintf(stderr, "kelview: %s\nusage: kelview FILE... [options]   (kelview --help tells more)\n", why.c_str());
    std::exit(2);
}

enum class Kind { picture, block_file, sprites, palette, font, library, unknown };

// The choice rests on the name alone; the contents are not looked at. The table of picture formats
// is asked first, so an extension listed there wins over the fixed ones below.
Kind kind_of(const std::string &name) {
    if (kimageformat_by_name(name.c_str()) != nullptr) return Kind::picture;
    std::string e = kelconv::file_extension(name);
    if (e == "blk") return Kind::block_file;
    if (e == "spr") return Kind::sprites;
    if (e == "pal") return Kind::palette;
    if (e == "fnt") return Kind::font;
    if (e == "lib") return Kind::library;
    return Kind::unknown;
}

// One thing to show: a plain file, a library file's list, or an entry of one.
struct Item {
    std::string file;      // the plain file, or the library file
    std::string entry;     // the entry's name inside it, or empty
    Kind kind;
    std::vector<kel_lib_entry> directory;  // Kind::library
    bool findable = true, complete = true;  // an entry: as klistlib says
};

// Lets a unique_ptr hand a toolkit block back through kfreeblock instead of delete. The pointer
// skips the deleter when it holds null, so a failed load needs no special case.
struct BlockDeleter {
    void operator()(uint8_t *b) const { kfreeblock(b); }
};
using BlockPtr = std::unique_ptr<uint8_t, BlockDeleter>;

// What an item shows, loaded once when it is reached.
struct Loaded {
    // Empty means the load succeeded. draw() tests it before it touches a picture, sprite or font,
    // so a load that leaves one of those missing has to set it.
    std::string error;
    BlockPtr picture;
    // Indexed by sprite number, with null where the file has no sprite of that number, so readers
    // have to skip the gaps.
    std::vector<block> sprites;
    kfont font = nullptr;
    Palette palette{};
    bool has_palette = false;
    // Sprites and font are raw toolkit handles and are released here, while the picture frees
    // itself. With this destructor and a unique_ptr member the struct can be neither copied nor
    // moved, so the viewer replaces the whole object instead.
    ~Loaded() {
        for (block b : sprites) kfreeblock(b);
        kfreefont(font);
    }
};

// Why the last load failed, as the toolkit recorded it (naming the file).
std::string failure(const std::string &name) {
    // Meaningful only if the error was cleared before the call that failed; otherwise the text
    // could belong to an earlier one. When the toolkit recorded nothing, the name still gives the
    // user something to go on.
    std::string why = kel_error_text();
    return why.empty() ? name + ": cannot be read" : why;
}

bool registers_whole(const Palette &p) {
    for (const palette_entry &e : p)
        if (e.red > 63 || e.green > 63 || e.blue > 63) return false;
    return true;
}

// A PNG that is not paletted, in the colours kelconv would give it (the
// tools' quantiser, 256 colours, fully transparent pixels as colour 0):
// true when name is one (l then holds it, or why it cannot be shown),
// false for a paletted PNG, which its own loader shows with its palette.
bool load_true_colour(const char *name, Loaded &l) {
    // Set by the reader. For a paletted file the function returns before it has written to l, so
    // the caller can go on to the ordinary loader with the same object.
    bool paletted = false;
    try {
        kelconv::RgbaImage rgba = kelconv::read_png_rgba(name, &paletted);
        if (paletted) return false;
        // The quantiser works on a list of images and returns a list, so the single picture goes
        // in as a list of one and is taken back with front().
        kelconv::Picture pic = kelconv::quantise({std::move(rgba)}, 256, false).front();
        // The block has a 4-byte header ahead of its pixels, one byte each, which is why the copy
        // below starts at offset 4.
        l.picture.reset(kallocblock(static_cast<int16_t>(pic.width), static_cast<int16_t>(pic.height)));
        if (!l.picture) throw kelconv::Error(std::string(name) + ": out of memory");
        std::memcpy(l.picture.get() + 4, pic.pixels.data(), pic.pixels.size());
        l.palette = pic.palette;
        l.has_palette = true;
    } catch (const std::exception &e) {
        // A failure still ends in true: the file has been dealt with, and the reason in l.error
        // must not be replaced by a second attempt through the other loader.
        l.error = e.what();
    }
    return true;
}

// The grey ramp for files without colours.
Palette grey_ramp() {
    Palette p;
    // Palette components run from 0 to 63, so the 256 indices are divided by four: 0 to 3 give 0,
    // 128 gives 32 and 252 to 255 give 63.
    for (int i = 0; i < 256; ++i) p[i] = {static_cast<uint8_t>(i >> 2), static_cast<uint8_t>(i >> 2), static_cast<uint8_t>(i >> 2)};
    return p;
}

// Holds the flat list of items and the one that is loaded. collect() fills the list, show() loads
// an item, draw() paints it and records how large it is, and key() uses that size to scroll or to
// move on. A key press therefore relies on a draw() having come before it.
class Viewer {
public:
    explicit Viewer(Options o) : o_(std::move(o)) {}
    int run();

private:
    Options o_;
    std::vector<Item> items_;
    size_t current_ = 0;
    std::unique_ptr<Loaded> loaded_;
    // Used for items that bring no colours of their own. run() replaces the ramp when a palette
    // file is given.
    Palette fallback_ = grey_ramp();
    int scroll_x_ = 0, scroll_y_ = 0, palette_row_ = 0;
    bool show_palette_ = false;
    // Sized in run() once the list is complete and before the first show(), which indexes it.
    std::vector<bool> reported_;  // items whose refusal went to standard error
    bool refused_ = false;        // some item could not be shown
    // The palette of the last frame drawn, kept because the palette view lists its values and the
    // screenshot is saved with it.
    Palette shown_{};
    // Indices of the lightest and darkest colour in the current palette, chosen again on each draw
    // so that labels and background contrast whatever colours a file brings.
    uint8_t ink_ = 255, paper_ = 0;
    // Full size of what was last drawn, without the scroll offset. key() takes its scroll limits
    // from it.
    int content_w_ = 0, content_h_ = 0;

    bool collect(std::string &error);
    void load(const Item &item);
    void show(size_t index);
    void draw();
    void draw_picture();
    void draw_sprites();
    void draw_palette_view();
    void draw_font();
    void draw_library(const Item &item);
    void draw_palette_panel(int x, int y, int cell);
    void text(int x, int y, const std::string &s) { kouttextxy(static_cast<int16_t>(x), static_cast<int16_t>(y), nullptr, s.c_str()); }
    void use_palette(const Palette &p);
    bool key(int k);
};

// Expands the command line into items. A bad file here stops the whole run before a window opens,
// whereas an entry inside a library is judged only when it is reached and then refused on its own.
bool Viewer::collect(std::string &error) {
    for (const std::string &f : o_.files) {
        Kind k = kind_of(f);
        if (k == Kind::unknown) {
            error = f + ": unknown file type (kelview --help lists them)";
            return false;
        }
        try {
            kelconv::check_input_file(f);
        } catch (const std::exception &e) {
            error = e.what();
            return false;
        }
        Item item{f, "", k, {}};
        if (k == Kind::library) {
            // The directory through the toolkit's listing call; a damaged
            // one lists the entries before the damage.
            const char *password = o_.password.empty() ? nullptr : o_.password.c_str();
            // Clears what an earlier call left, so that the password test below sees only the
            // outcome of this listing.
            kel_clear_error();
            // The first call has no buffer and only asks for the number of entries; the second
            // fills a directory resized to that number. A negative result from either one ends up
            // in the error branch below.
            int32_t n = klistlib(f.c_str(), password, nullptr, 0);
            if (n >= 0) {
                item.directory.resize(static_cast<size_t>(n));
                n = klistlib(f.c_str(), password, item.directory.data(), n);
            }
            if (n < 0) {
                if (kel_error() == KEL_ERR_PASSWORD)
                    error = f + (o_.password.empty() ? ": the library file has a password: give --password"
                                                     : ": wrong password for the library file");
                else
                    error = kel_error_text();
                return false;
            }
            items_.push_back(item);
            for (const kel_lib_entry &e : item.directory) {
                // The entry keeps the library's path as its file, which load() needs to select the
                // library before it asks for the entry by name.
                Item entry{f, e.name, kind_of(e.name), {}};
                entry.findable = e.findable != 0;
                entry.complete = e.complete != 0;
                items_.push_back(entry);
            }
            continue;
        }
        items_.push_back(item);
    }
    return true;
}

// Replaces the loaded object before anything else, which frees the previous item's blocks and
// font. Refusals are written to the error field, not thrown. The early returns all come before a
// library is selected, so none of them leaves one selected.
void Viewer::load(const Item &item) {
    loaded_ = std::make_unique<Loaded>();
    Loaded &l = *loaded_;
    if (item.kind == Kind::library) return;
    if (item.kind == Kind::unknown) {
        l.error = item.entry + ": kelview cannot show this kind of entry";
        return;
    }
    // An entry that no load can find by its name (possible only in a
    // library file the toolkit did not write) is refused here.
    if (!item.findable) {
        l.error = item.entry + ": refused: no load can find this entry by its name";
        return;
    }
    // Some loaders below are judged by kel_error() alone, so an error left by the previous item
    // would make a good file look broken.
    kel_clear_error();
    std::string name = item.entry.empty() ? item.file : item.entry;
    if (!item.entry.empty()) {
        // Selecting the library makes the loaders below look the name up inside it. A plain file
        // needs the selection cleared instead, and it is cleared again at the end so that later
        // file calls, such as saving the screenshot, are not affected.
        setlib(item.file.c_str());
        setpassword(o_.password.c_str());
    } else {
        setlib(nullptr);
    }
    const char *n = name.c_str();
    switch (item.kind) {
        case Kind::picture: {
            // The format the name's extension gives, through its own loader.
            const kel_image_format *format = kimageformat_by_name(n);
            // The table's own loader is for paletted PNGs, so the true-colour path is tried first.
            // It answers false for a paletted file, and control then falls to the line below.
            if (std::strcmp(format->name, "PNG") == 0 && load_true_colour(n, l)) break;
            l.picture.reset(format->load(n, l.palette.data()));
            l.has_palette = format->palette != 0;
            if (!l.picture) l.error = failure(name);
            // Every component a loader reads is 0-63; a PCX cut short gives
            // 255 for what lies past the end, its palette among it.
            else if (l.has_palette && !registers_whole(l.palette)) l.error = name + ": cut short or damaged (palette values above 63)";
            break;
        }
        case Kind::block_file:
            l.picture.reset(kloadblock(n));
            if (!l.picture) l.error = failure(name);
            break;
        case Kind::sprites: {
            // One slot for each sprite number from 0 to 32767, all null at first, so the slots
            // that were not filled can be told apart. Empty slots at the end are dropped
            // afterwards, while gaps between sprites stay and keep the numbering.
            std::vector<block> table(32768, nullptr);
            if (kloadsprites(l.palette.data(), n, table.data(), 0, 32767) != 0 || kel_error() != KEL_OK) l.error = failure(name);
            l.has_palette = true;
            while (!table.empty() && table.back() == nullptr) table.pop_back();
            l.sprites = std::move(table);
            // Checked only when no failure was noted, so that the toolkit's more exact reason is
            // not overwritten.
            if (l.error.empty() && l.sprites.empty()) l.error = name + ": holds no sprite (or is not a sprite file)";
            break;
        }
        case Kind::palette:
            kloadpalette(n, l.palette.data());
            if (kel_error() != KEL_OK) l.error = failure(name);
            l.has_palette = true;
            break;
        case Kind::font:
            l.font = kloadfont(n);
            if (!l.font) l.error = failure(name);
            break;
        default:
            break;
    }
    setlib(nullptr);
}

// Makes item index the one shown; a refusal is also told on standard
// error, once an item, and makes the exit status 1.
void Viewer::show(size_t index) {
    current_ = index;
    load(items_[index]);
    if (loaded_->error.empty()) return;
    refused_ = true;
    if (!reported_[index]) std::fprintf(stderr, "kelview: refused: %s\n", loaded_->error.c_str());
    reported_[index] = true;
}

void Viewer::use_palette(const Palette &p) {
    shown_ = p;
    std::array<uint8_t, 768> rgb;
    int best = -1, worst = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        rgb[3 * i] = p[i].red, rgb[3 * i + 1] = p[i].green, rgb[3 * i + 2] = p[i].blue;
        // Approximate brightness with weights 3, 6 and 1 for red, green and blue. Strict
        // comparisons let the lowest index win a tie: on the grey ramp 252 to 255 all score 630,
        // so ink becomes 252, and paper becomes 0.
        int light = 3 * p[i].red + 6 * p[i].green + p[i].blue;
        if (light > best) best = light, ink_ = static_cast<uint8_t>(i);
        if (light < worst) worst = light, paper_ = static_cast<uint8_t>(i);
    }
    // The components are passed on as stored, three bytes a colour in index order.
    kelp_set_colors(0, 256, rgb.data());
    ktextcolor(ink_);
    ktextbackground(paper_);
}

void Viewer::draw_palette_panel(int x, int y, int cell) {
    for (int i = 0; i < 256; ++i) {
        ksetcolor(static_cast<uint8_t>(i));
        // Index 37 lands in column 5 of row 2, since 37 % 16 is 5 and 37 / 16 is 2. The far corner
        // stops at cell - 2, which leaves a gap between neighbouring swatches.
        int sx = x + (i % 16) * cell, sy = y + (i / 16) * cell;
        kbar(static_cast<int16_t>(sx), static_cast<int16_t>(sy), static_cast<int16_t>(sx + cell - 2), static_cast<int16_t>(sy + cell - 2));
    }
}

void Viewer::draw_picture() {
    block b = loaded_->picture.get();
    content_w_ = kgetblockwidth(b), content_h_ = kgetblockheight(b);
    // Scrolling moves the block's origin to a negative position, so the part wanted comes to lie
    // at the screen's top left corner.
    kputblock(static_cast<int16_t>(-scroll_x_), static_cast<int16_t>(-scroll_y_), b, 0);
    if (show_palette_) {
        // The panel takes 16 x 4 = 64 pixels each way; the bar behind it is one pixel larger on
        // each side, which sets it off from the picture.
        ksetcolor(paper_);
        kbar(W - 66, 0, W - 1, 65);
        draw_palette_panel(W - 65, 1, 4);
    }
}

// Sprites left to right in rows, each framed and labelled with its number
// and size; rows as tall as their tallest sprite and its label.
void Viewer::draw_sprites() {
    // Layout starts above the screen by the scroll offset, so the sprites are placed with the same
    // steps at any scroll position.
    int x = 2, y = 2 - scroll_y_, row_h = 0;
    for (size_t n = 0; n < loaded_->sprites.size(); ++n) {
        block s = loaded_->sprites[n];
        if (s == nullptr) continue;
        int w = kgetblockwidth(s), h = kgetblockheight(s);
        std::string label = std::to_string(n) + ":" + std::to_string(w) + "x" + std::to_string(h);
        // The cell is as wide as the wider of sprite and label, so that a small sprite's label
        // does not run into its neighbour.
        int cell_w = std::max<int>(w, kgettextwidth(label.c_str(), nullptr)) + 4;
        // Wraps only if something already stands in the row. Without the x > 2 test a sprite wider
        // than the screen would start a new row even when it is the first one in it.
        if (x > 2 && x + cell_w > W) x = 2, y += row_h, row_h = 0;
        ksetcolor(ink_);
        krectangle(static_cast<int16_t>(x - 1), static_cast<int16_t>(y - 1), static_cast<int16_t>(x + w), static_cast<int16_t>(y + h));
        kputblock(static_cast<int16_t>(x), static_cast<int16_t>(y), s, 0);
        text(x, y + h + 2, label);
        x += cell_w;
        row_h = std::max(row_h, h + 12);
    }
    // Adding the offset back cancels the one subtracted at the start, so the height stays the same
    // however far the view is scrolled.
    content_h_ = y + row_h + scroll_y_;
    content_w_ = W;
}

// 16 x 16 swatches and, beside them, the values of the chosen row.
void Viewer::draw_palette_view() {
    draw_palette_panel(4, 4, 12);
    ksetcolor(ink_);
    // Frames the chosen row of 12-pixel cells: row 0 spans 3 to 15 and row 15 spans 183 to 195.
    // The numbers on the right cover the same sixteen indices, 240 to 255 for row 15.
    krectangle(3, static_cast<int16_t>(3 + palette_row_ * 12), 195, static_cast<int16_t>(15 + palette_row_ * 12));
    text(204, 4, "idx  R  G  B");
    for (int k = 0; k < 16; ++k) {
        int i = palette_row_ * 16 + k;
        char line[32];
        std::snprintf(line, sizeof line, "%3d %2d %2d %2d", i, shown_[i].red, shown_[i].green, shown_[i].blue);
        text(204, 16 + k * 10, line);
    }
    content_w_ = W, content_h_ = H;
}

void Viewer::draw_font() {
    int x = 2, y = 2 - scroll_y_, row_h = 0;
    // Applies to this frame only; draw() sets the mode back to 2 before it paints the next one.
    ktexttransparent(0);
    for (int c = 0; c < 128; ++c) {
        char s[2] = {static_cast<char>(c), 0};
        int w = kgettextwidth(s, loaded_->font), h = kgettextheight(s, loaded_->font);
        // Characters for which the font reports no size are skipped and take no room in the grid.
        if (w <= 0 || h <= 0) continue;
        if (x > 2 && x + w + 3 > W) x = 2, y += row_h, row_h = 0;
        koutchar(static_cast<int16_t>(c), static_cast<int16_t>(x), static_cast<int16_t>(y), loaded_->font);
        x += w + 3;
        row_h = std::max(row_h, h + 3);
    }
    content_h_ = y + row_h + scroll_y_;
    content_w_ = W;
}

void Viewer::draw_library(const Item &item) {
    text(4, 4 - scroll_y_, item.file.substr(item.file.find_last_of('/') + 1) + ": " + std::to_string(item.directory.size()) + " entries");
    int y = 20 - scroll_y_;
    for (const kel_lib_entry &e : item.directory) {
        char line[48];
        // An entry that cannot be found by name is marked refused even if it is also incomplete,
        // because load() turns it away for that reason first.
        std::snprintf(line, sizeof line, "%-12s %10u%s", e.name, e.size, !e.findable ? " refused" : !e.complete ? " cut" : "");
        text(4, y, line);
        y += 10;
    }
    content_w_ = W, content_h_ = y + scroll_y_;
}

void Viewer::draw() {
    const Item &item = items_[current_];
    const Loaded &l = *loaded_;
    // Has to come before the clear below, since it picks the paper colour that the screen is
    // filled with.
    use_palette(l.has_palette ? l.palette : fallback_);
    ktexttransparent(2);
    kcls(paper_);
    if (!l.error.empty()) {
        text(4, 4, "cannot show:");
        std::string e = l.error;
        // Cuts the message into pieces of 39 characters, one every 10 pixels from row 16, which
        // gives at most 19 lines before the bottom of the screen.
        for (int y = 16; !e.empty() && y < H; y += 10, e = e.size() > 39 ? e.substr(39) : "") text(4, y, e.substr(0, 39));
        return;
    }
    switch (item.kind) {
        case Kind::picture:
        case Kind::block_file: draw_picture(); break;
        case Kind::sprites: draw_sprites(); break;
        case Kind::palette: draw_palette_view(); break;
        case Kind::font: draw_font(); break;
        case Kind::library: draw_library(item); break;
        default: break;
    }
}

// Returns false when the viewer should end.
bool Viewer::key(int k) {
    bool wide = content_w_ > W, tall = content_h_ > H;
    auto step = [&](int by) {
        // Worked out in signed long because current_ is unsigned and going back from item 0 would
        // wrap around. The clamp makes both ends of the list stop there, and an unchanged index
        // skips the reload and keeps the scroll position.
        size_t next = static_cast<size_t>(std::clamp<long>(static_cast<long>(current_) + by, 0, static_cast<long>(items_.size()) - 1));
        if (next != current_) {
            scroll_x_ = scroll_y_ = palette_row_ = 0;
            show(next);
        }
    };
    switch (k) {
        // The value -1 is no key code; kelp_wait_key() returning it ends the viewer just like
        // Escape.
        case -1: case SDLK_ESCAPE: case 'q': case 'Q': return false;
        case SDLK_PAGEDOWN: case ' ': step(1); break;
        case SDLK_PAGEUP: case SDLK_BACKSPACE: step(-1); break;
        case 'p': case 'P': show_palette_ = !show_palette_; break;
        case SDLK_RIGHT:
            // Right scrolls until the edge is reached and only then moves on. A 400-pixel picture
            // goes to 32, 64 and then 80, the limit of 400 - 320, and the next press opens the
            // following item.
            if (wide && scroll_x_ + W < content_w_) scroll_x_ = std::min(scroll_x_ + 32, content_w_ - W);
            else step(1);
            break;
        case SDLK_LEFT:
            if (wide && scroll_x_ > 0) scroll_x_ = std::max(scroll_x_ - 32, 0);
            else step(-1);
            break;
        case SDLK_DOWN:
            // In a palette, Up and Down choose a row and stop at 0 and 15. Unlike Left and Right,
            // they do not move to another item.
            if (items_[current_].kind == Kind::palette) palette_row_ = std::min(palette_row_ + 1, 15);
            else if (tall) scroll_y_ = std::min(scroll_y_ + 32, content_h_ - H);
            break;
        case SDLK_UP:
            if (items_[current_].kind == Kind::palette) palette_row_ = std::max(palette_row_ - 1, 0);
            else scroll_y_ = std::max(scroll_y_ - 32, 0);
            break;
        default: break;
    }
    return true;
}

int Viewer::run() {
    std::string error;
    if (!collect(error)) {
        std::fprintf(stderr, "kelview: %s\n", error.c_str());
        return 1;
    }
    if (!o_.palette_file.empty()) {
        Options none;
        // A second viewer is used only for its load(), so the palette can come from any kind of
        // file that load() understands without disturbing this one. show() would not do here,
        // because the probe's reported_ list is empty.
        Viewer probe(none);
        Item item{o_.palette_file, "", kind_of(o_.palette_file), {}};
        try {
            kelconv::check_input_file(o_.palette_file);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "kelview: %s\n", e.what());
            return 1;
        }
        probe.load(item);
        if (!probe.loaded_->error.empty() || !probe.loaded_->has_palette) {
            std::fprintf(stderr, "kelview: %s: holds no palette\n", o_.palette_file.c_str());
            return 1;
        }
        fallback_ = probe.loaded_->palette;
    }
    kelp_mode saved;
    // The mode in force before the window opens is kept, so that it can be put back on the way
    // out.
    kelp_get_mode(&saved);
    kelp_window_options wo{"kelview", o_.fullscreen ? 1 : 0, 0, 0};
    kelp_set_window_options(&wo);
    kelp_mode graphics = kelp_graphics_mode();
    if (kelp_set_mode(&graphics) != 0) {
        std::fprintf(stderr, "kelview: cannot open the screen: %s\n", kelp_error());
        return 1;
    }
    kelos2init(W, H, kelp_screen());
    reported_.assign(items_.size(), false);
    // A start beyond the end shows the last item: with three items, 9 becomes 3 and then index 2.
    // The list cannot be empty, as main() insists on at least one file.
    show(static_cast<size_t>(std::min<long>(o_.start, static_cast<long>(items_.size())) - 1));
    long frame = 0;
    for (;;) {
        kelp_lock();
        draw();
        kelp_unlock();
        // With a frame count the loop redraws without waiting, and the count goes up after
        // drawing, so even --frames 1 puts one complete frame on the screen for the screenshot.
        if (o_.frames > 0) {
            // A key, a closed window, Ctrl-C or SIGTERM ends the run early.
            if (++frame >= o_.frames || kelp_key_waiting()) break;
            continue;
        }
        if (!key(kelp_wait_key())) break;
    }
    int status = refused_ ? 1 : 0;
    if (!o_.screenshot.empty()) {
        // In the format the name's extension gives, through the table's saver.
        BlockPtr shot(kallocblock(W, H));
        // The screen's bytes go in after the 4-byte block header.
        if (shot) std::memcpy(shot.get() + 4, kelp_screen(), KELP_SCREEN_BYTES);
        kel_clear_error();
        // main() has already made sure that this name has a format with a saver, so the lookup
        // result is used directly. A missing block is caught first, before the saver is called.
        if (!shot || kimageformat_by_name(o_.screenshot.c_str())->save(o_.screenshot.c_str(), shot.get(), shown_.data()) != 0) {
            std::fprintf(stderr, "kelview: %s\n", failure(o_.screenshot).c_str());
            status = 1;
        }
    }
    loaded_.reset();
    kelp_set_mode(&saved);
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    // A load that would end the process (a name missing from a library
    // file, a font entry cut short) fails instead, and kelview shows why.
    kel_set_fatal([](int32_t, const char *) {});
    Options o;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An empty argument counts as a file name, as does everything after a bare "--", which
        // lets names that begin with a dash be given.
        if (options_done || a.empty() || a[0] != '-') {
            o.files.push_back(a);
            continue;
        }
        // Takes the next argument whatever it looks like and moves the loop's index past it, so a
        // password may begin with a dash.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--") options_done = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(help_text().c_str(), stdout);
            return 0;
        } else if (a == "--palette") o.palette_file = value();
        else if (a == "--password") o.password = value();
        else if (a == "--screenshot") o.screenshot = value();
        else if (a == "--fullscreen") o.fullscreen = true;
        else if (a == "--frames" || a == "--start") {
            std::string v = value();
            char *end = nullptr;
            // strtol reports overflow only through errno and does not reset it, so it is cleared
            // first. Trailing characters are caught by the end pointer: "5x" stops at the x and is
            // refused.
            errno = 0;
            long n = std::strtol(v.c_str(), &end, 10);
            if (errno != 0 || v.empty() || *end != '\0' || n < 1) usage_error(a + " takes a whole number of at least 1, not '" + v + "'");
            (a == "--frames" ? o.frames : o.start) = n;
        } else usage_error("unknown option " + a);
    }
    if (o.files.empty()) usage_error("no file to show");
    // Checked before the viewer starts, so that a name that cannot be saved is turned down as
    // wrong usage and not discovered after the frames have been shown.
    if (!o.screenshot.empty()) {
        const kel_image_format *f = kimageformat_by_name(o.screenshot.c_str());
        if (f == nullptr) usage_error("--screenshot " + o.screenshot + ": no picture format has its extension (kelview --help lists them)");
        if (f->save == nullptr) usage_error("--screenshot " + o.screenshot + ": the toolkit does not write " + f->name + " files");
    }
    return Viewer(std::move(o)).run();
}
