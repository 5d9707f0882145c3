// kelfont: turns a BDF bitmap font into the toolkit's font file.
//
// Every glyph of the font file is a cell of the font's full height (ascent
// plus descent) and the glyph's advance width, so that text drawn with it
// keeps one baseline. The font file holds character codes 0-127, glyphs at
// most 72 pixels wide, and the drawing code reaches only its first 32768
// bytes; kelfont says which glyphs it leaves out for each reason and fails
// when none would be left.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "kelos2.h"
#include "picture.h"

namespace {

constexpr int exit_failed = 1;   // unreadable or damaged input, nothing to write, cannot write
constexpr int exit_refused = 2;  // bad usage

constexpr int max_code = 127;
constexpr int max_width = 72;
constexpr size_t reach = 32768;   // bytes the drawing code can address
constexpr int max_bdf_size = 4096;  // largest BBX or cell side read from a BDF
// In front of the table lie 15 signature bytes and the table's own 16-bit offset. Its 128 entries
// of two bytes end where the first glyph starts, at 17 + 256 = 273.
constexpr size_t table_offset = 17;
constexpr size_t glyphs_offset = table_offset + 256;

const char usage_line[] = "usage: kelfont [--quiet] BDF-FILE FONT-FILE\n";
const char help_text[] =
    "\n"
    "Converts the BDF bitmap font BDF-FILE into the toolkit's font file\n"
    "FONT-FILE (for kloadfont). Each glyph becomes a cell as wide as its\n"
    "advance and as high as the font's ascent plus descent. Glyphs with codes\n"
    "above 127, glyphs wider than 72 pixels and glyphs that would lie past\n"
    "the first 32768 bytes of the file are left out, each named on standard\n"
    "error; codes with no glyph draw nothing and measure 0.\n"
    "\n"
    "  --quiet   report only errors\n"
    "  --help    this text\n"
    "\n"
    "exit codes: 0 written, 1 the BDF file cannot be read or is damaged, no\n"
    "glyph can be stored, or FONT-FILE cannot be written; 2 bad usage\n";

// Ends the process, so callers need no path for a failure. The font file is saved only at the end
// of main, so a failure before that leaves an existing one alone.
[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "kelfont: %s\n", message.c_str());
    std::exit(exit_failed);
}

[[noreturn]] void refuse(const std::string &message) {
    std::fprintf(stderr, "kelfont: %s\n%s", message.c_str(), usage_line);
    std::exit(exit_refused);
}

struct BdfGlyph {
    std::string name;
    // Stays -1 without an ENCODING line, the same value as ENCODING -1; main leaves out both.
    long code = -1;
    int advance = -1;             // DWIDTH x; -1 when not given
    int w = 0, h = 0, xoff = 0, yoff = 0;  // BBX
    std::vector<std::vector<uint8_t>> rows;  // h rows of pixels, 1 = set
    int line = 0;                 // of STARTCHAR
};

struct BdfFont {
    // A value below 0, given or not, makes main work out both from the bounding box.
    int ascent = -1, descent = -1;
    bool has_box = false;
    int box_w = 0, box_h = 0, box_x = 0, box_y = 0;  // FONTBOUNDINGBOX
    std::vector<BdfGlyph> glyphs;
};

// Reads a font line by line. next() loads a line into words_, and keyword() and number() look at
// that line until next() is called again. parse() handles the lines of the font itself and hands
// each glyph to glyph(), which takes the lines up to ENDCHAR. The first mistake ends the process
// through error(), so a font that is returned has been read up to ENDFONT.
class Parser {
public:
    Parser(std::istream &in, std::string file) : in_(in), file_(std::move(file)) {}

    BdfFont parse() {
        BdfFont font;
        if (!next() || keyword() != "STARTFONT") error("not a BDF font (no STARTFONT on its first line)");
        bool ended = false;
        // Lines with other keywords, such as the font's properties, are passed over. When a
        // keyword comes twice, the later values replace the earlier ones.
        while (next()) {
            std::string k = keyword();
            if (k == "FONTBOUNDINGBOX") {
                font.has_box = true;
                font.box_w = number(1, 0, max_bdf_size);
                font.box_h = number(2, 0, max_bdf_size);
                font.box_x = number(3, -max_bdf_size, max_bdf_size);
                font.box_y = number(4, -max_bdf_size, max_bdf_size);
            } else if (k == "FONT_ASCENT") {
                font.ascent = number(1, -max_bdf_size, max_bdf_size);
            } else if (k == "FONT_DESCENT") {
                font.descent = number(1, -max_bdf_size, max_bdf_size);
            } else if (k == "STARTCHAR") {
                font.glyphs.push_back(glyph());
            } else if (k == "ENDFONT") {
                ended = true;
                break;
            }
        }
        // Tells a file that was cut off between two glyphs from a finished one. Text after ENDFONT
        // is not read.
        if (!ended) error("the font ends without ENDFONT");
        return font;
    }

private:
    std::istream &in_;
    std::string file_;
    int line_no_ = 0;
    std::vector<std::string> words_;

    [[noreturn]] void error(const std::string &what) {
        fail(file_ + ":" + std::to_string(line_no_) + ": " + what);
    }

    // Passes over blank lines and comments, within a bitmap too, but counts them so that messages
    // give the file's own line numbers. Returns false at the end of the input.
    bool next() {
        std::string line;
        while (std::getline(in_, line)) {
            ++line_no_;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::istringstream words(line);
            words_.clear();
            for (std::string w; words >> w;) words_.push_back(w);
            if (!words_.empty() && words_[0] != "COMMENT") return true;
        }
        return false;
    }

    std::string keyword() const { return words_.empty() ? std::string() : words_[0]; }

    int number(size_t i, long lo, long hi) {
        // Word 0 is the keyword, so i is also how many numbers the line must have: "BBX 8 16 0"
        // fails at number(4, ...) with "needs 4 numbers".
        if (i >= words_.size()) error(keyword() + " needs " + std::to_string(i) + " numbers");
        const std::string &w = words_[i];
        char *end = nullptr;
        // strtol reports an overflow through errno but does not reset it, so an old value would
        // look like a bad number. It also stops quietly at the first foreign character; the test
        // of *end refuses words such as "12x".
        errno = 0;
        long v = std::strtol(w.c_str(), &end, 10);
        if (w.empty() || *end != '\0' || errno != 0) error(keyword() + ": '" + w + "' is not a number");
        if (v < lo || v > hi)
            error(keyword() + ": " + w + " is outside " + std::to_string(lo) + " to " + std::to_string(hi));
        return static_cast<int>(v);
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Called with the STARTCHAR line still in words_, from which it takes the name. Returns at
    // ENDCHAR, and parse() goes on with the line after it.
    BdfGlyph glyph() {
        BdfGlyph g;
        g.line = line_no_;
        g.name = words_.size() > 1 ? words_[1] : "";
        bool has_box = false;
        while (next()) {
            std::string k = keyword();
            if (k == "ENCODING") {
                g.code = number(1, -1, 0x7FFFFFFF);
            } else if (k == "DWIDTH") {
                g.advance = number(1, -max_bdf_size, max_bdf_size);
            } else if (k == "BBX") {
                has_box = true;
                g.w = number(1, 0, max_bdf_size);
                g.h = number(2, 0, max_bdf_size);
                g.xoff = number(3, -max_bdf_size, max_bdf_size);
                g.yoff = number(4, -max_bdf_size, max_bdf_size);
            } else if (k == "BITMAP") {
                // The box gives the number of rows and their length, so it has to be known before
                // the first row is read.
                if (!has_box) error("BITMAP before BBX in glyph " + g.name);
                // Rows are padded to whole bytes of two digits each: a width of 9 needs (9 + 7) /
                // 8 * 2 = 4 digits.
                size_t digits = static_cast<size_t>((g.w + 7) / 8) * 2;
                for (int r = 0; r < g.h; ++r) {
                    if (!next()) error("the font ends inside the bitmap of glyph " + g.name);
                    const std::string &hex = words_[0];
                    // A longer row is accepted. Its extra digits must be hexadecimal as well but
                    // set no pixels.
                    if (words_.size() != 1 || hex.size() < digits)
                        error("bitmap row of glyph " + g.name + " needs " + std::to_string(digits) +
                              " hexadecimal digits");
                    std::vector<uint8_t> row(static_cast<size_t>(g.w));
                    for (size_t d = 0; d < hex.size(); ++d)
                        if (hex_digit(hex[d]) < 0) error("bitmap row '" + hex + "' of glyph " + g.name + " is not hexadecimal");
                    // A digit holds four pixels, the leftmost in its top bit: pixel 5 comes from
                    // digit 1, shifted right by 3 - 1 = 2.
                    for (int i = 0; i < g.w; ++i)
                        row[static_cast<size_t>(i)] = (hex_digit(hex[static_cast<size_t>(i / 4)]) >> (3 - i % 4)) & 1;
                    g.rows.push_back(std::move(row));
                }
            } else if (k == "ENDCHAR") {
                if (!has_box) error("glyph " + g.name + " has no BBX");
                // Only BITMAP adds rows, so a glyph of height 0 may do without it, and a second
                // BITMAP in a glyph with rows fails here.
                if (static_cast<int>(g.rows.size()) != g.h) error("glyph " + g.name + " has no BITMAP");
                return g;
            } else if (k == "STARTCHAR" || k == "ENDFONT") {
                error("glyph " + g.name + " ends without ENDCHAR");
            }
        }
        error("the font ends inside glyph " + g.name);
    }
};

// The cell width: the advance, or where the bitmap ends when there is no
// usable advance.
int cell_width(const BdfGlyph &g) {
    if (g.advance >= 0) return g.advance;
    // With xoff 1 and a bitmap 7 wide the cell is 8 wide. A bitmap that lies wholly left of the
    // origin gives 0, never a negative width.
    return g.xoff + g.w > 0 ? g.xoff + g.w : 0;
}

std::string describe(const BdfGlyph &g) {
    std::string s = std::to_string(g.code);
    // Only visible ASCII characters are shown in quotes: code 65 named A reads "65 'A' (A)", while
    // a space or control code has just its number and name.
    if (g.code >= 0x21 && g.code <= 0x7E) s += " '" + std::string(1, static_cast<char>(g.code)) + "'";
    if (!g.name.empty()) s += " (" + g.name + ")";
    return s;
}

// "N glyphs <reason>: a, b, c" with at most a few names.
void report(bool quiet, const std::string &reason, const std::vector<std::string> &names) {
    if (quiet || names.empty()) return;
    std::string list;
    const size_t shown = 12;
    for (size_t i = 0; i < names.size() && i < shown; ++i) list += (i ? ", " : "") + names[i];
    // Of 15 names, 12 are listed and ", and 3 more" follows.
    if (names.size() > shown) list += ", and " + std::to_string(names.size() - shown) + " more";
    std::fprintf(stderr, "kelfont: left out %zu glyph%s %s: %s\n", names.size(), names.size() == 1 ? "" : "s",
                 reason.c_str(), list.c_str());
}

// Low byte first: 273, which is 0x0111, is stored as 0x11, 0x01. Both bytes must already exist in
// f.
void put16(std::vector<uint8_t> &f, size_t at, int v) {
    f[at] = static_cast<uint8_t>(v & 0xFF);
    f[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

int main(int argc, char **argv) {
    bool quiet = false;
    std::vector<std::string> files;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // After "--" a name may begin with a dash. A single "-" is taken as a file name in either
        // case.
        if (!options_ended && a == "--") {
            options_ended = true;
        } else if (!options_ended && (a == "--help" || a == "-h")) {
            std::fputs(usage_line, stdout);
            std::fputs(help_text, stdout);
            return 0;
        } else if (!options_ended && (a == "--quiet" || a == "-q")) {
            quiet = true;
        } else if (!options_ended && a.size() > 1 && a[0] == '-') {
            refuse("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) refuse(files.size() < 2 ? "needs a BDF file and a font file" : "too many files");

    // A regular file only, opened without waiting on a FIFO.
    std::string text;
    try {
        std::vector<uint8_t> bytes = kelconv::read_input_file(files[0], size_t{1} << 30);
        text.assign(bytes.begin(), bytes.end());
    } catch (const kelconv::Error &e) {
        fail(e.what());
    }
    std::istringstream in(text);
    // font.glyphs must not change after this, because chosen keeps pointers to its elements.
    BdfFont font = Parser(in, files[0]).parse();

    int ascent = font.ascent, descent = font.descent;
    // One missing or negative value discards both, so that ascent and descent come from the same
    // source. A box 16 high with box_y -4 gives ascent 16 - 4 = 12 and descent 4.
    if (ascent < 0 || descent < 0) {
        if (!font.has_box) fail(files[0] + ": no FONT_ASCENT and FONT_DESCENT and no FONTBOUNDINGBOX");
        ascent = font.box_h + font.box_y;
        descent = -font.box_y;
    }
    const int height = ascent + descent;
    if (height <= 0 || height > max_bdf_size)
        fail(files[0] + ": font height " + std::to_string(height) + " (ascent plus descent) is not 1 to " +
             std::to_string(max_bdf_size));

    // One glyph per code 0-127, the first of the file for each.
    std::map<long, const BdfGlyph *> chosen;
    std::vector<std::string> high, wide, repeated, no_code, cut;
    for (const BdfGlyph &g : font.glyphs) {
        // The tests run in this order so that a glyph which is too wide does not claim its code: a
        // later, narrower glyph with the same code can still be chosen.
        int advance = cell_width(g);
        if (g.code < 0)
            no_code.push_back(g.name.empty() ? "line " + std::to_string(g.line) : g.name);
        else if (g.code > max_code)
            high.push_back(describe(g));
        else if (advance > max_width)
            wide.push_back(describe(g) + " " + std::to_string(advance) + " wide");
        else if (chosen.count(g.code))
            repeated.push_back(describe(g));
        else
            chosen[g.code] = &g;
    }

    // Header, table, one empty glyph for the codes without one, the glyphs.
    std::vector<uint8_t> out(glyphs_offset + 4, 0);
    // The text has 14 characters; the 15th byte is its closing zero.
    std::memcpy(out.data(), "kelos2 font\r\n\x1a", 15);
    put16(out, 15, static_cast<int>(table_offset));
    // Every code starts out at the empty glyph, whose four zero bytes mean width 0 and height 0. A
    // glyph that is stored replaces the entry of its code.
    for (int c = 0; c <= max_code; ++c) put16(out, table_offset + 2 * static_cast<size_t>(c), static_cast<int>(glyphs_offset));
    std::vector<std::string> beyond;
    int stored = 0;
    // The map runs in order of code, so low codes get their room first whatever their order in the
    // BDF file.
    for (auto [code, g] : chosen) {
        int w = cell_width(*g);
        // A row takes at least one byte, even at width 0, and 9 pixels take two. A glyph 8 wide in
        // a font 16 high needs 4 + 16 = 20 bytes.
        size_t row_bytes = w <= 8 ? 1 : static_cast<size_t>(w + 7) / 8;
        size_t at = out.size(), size = 4 + row_bytes * static_cast<size_t>(height);
        // The loop goes on after a glyph that does not fit, since a narrower one may still do so.
        // The limit also keeps every offset within the table's 16 bits.
        if (at + size > reach) {
            beyond.push_back(describe(*g));
            continue;
        }
        out.resize(at + size, 0);
        put16(out, at, w);
        put16(out, at + 2, height);
        bool clipped = false;
        for (int j = 0; j < g->h; ++j)
            for (int i = 0; i < g->w; ++i) {
                if (!g->rows[static_cast<size_t>(j)][static_cast<size_t>(i)]) continue;
                // yoff + h is the bitmap's top edge above the baseline, and the cell's top edge is
                // ascent above it. With ascent 12, yoff -2 and h 9, the first bitmap row lands in
                // cell row 12 - 7 = 5.
                int cx = g->xoff + i, cy = ascent - (g->yoff + g->h) + j;
                if (cx < 0 || cx >= w || cy < 0 || cy >= height) {
                    clipped = true;
                    continue;
                }
                // The leftmost pixel is the top bit: cx = 10 sets 0x80 >> 2 = 0x20 in the second
                // byte of its row.
                out[at + 4 + static_cast<size_t>(cy) * row_bytes + static_cast<size_t>(cx) / 8] |=
                    static_cast<uint8_t>(0x80 >> (cx % 8));
            }
        // The glyph is still stored, without the pixels that fell outside, and is named once
        // however many were lost.
        if (clipped) cut.push_back(describe(*g));
        put16(out, table_offset + 2 * static_cast<size_t>(code), static_cast<int>(at));
        ++stored;
    }

    report(quiet, "with codes above 127 (the font file holds codes 0-127)", high);
    report(quiet, "wider than 72 pixels", wide);
    report(quiet, "past the first 32768 bytes, which the drawing code cannot reach", beyond);
    report(quiet, "with no character code (ENCODING -1)", no_code);
    report(quiet, "that repeat an earlier glyph's code", repeated);
    // Kept apart from report(), whose text says "left out": these glyphs are in the font file.
    if (!quiet && !cut.empty()) {
        std::string list;
        for (size_t i = 0; i < cut.size() && i < 12; ++i) list += (i ? ", " : "") + cut[i];
        std::fprintf(stderr, "kelfont: pixels outside the cell cut from %zu glyph%s: %s%s\n", cut.size(),
                     cut.size() == 1 ? "" : "s", list.c_str(), cut.size() > 12 ? ", ..." : "");
    }
    // Comes after the reports, so that the reasons for each omission have been printed before this
    // error unless --quiet is given.
    if (stored == 0) fail("no glyph of " + files[0] + " can be stored in a font file; nothing written");

    // Written whole or not at all: an old FONT-FILE stays until the new one is complete.
    // Through the toolkit's save path, as the toolkit's own savers write.
    if (ksavefile(files[1].c_str(), out.data(), out.size()) != 0) fail(kel_error_text());
    if (!quiet)
        std::printf("kelfont: wrote %s: %d glyphs, %d rows high, %zu bytes\n", files[1].c_str(), stored, height,
                    out.size());
    return 0;
}
