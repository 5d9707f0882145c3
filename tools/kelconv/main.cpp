// kelconv: converts pictures between PNG and the toolkit's file formats.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert.h"
#include "names.h"

namespace {

// Turns the argument list into an Options, hands that to convert and maps the outcome to an exit
// status. Words that begin with '-' are taken as options, the others are gathered as file names,
// and the last name becomes the output. Option values pass through number and format_word, or a
// check in the loop itself, and a bad one ends the process in usage_error before convert runs. The
// toolkit's fatal handler and pixel limit are set after parsing but before convert, because
// convert is what loads files.
const char usage_line[] = "usage: kelconv IN... OUT [options]   (kelconv --help tells more)\n";

// The help text; the formats and their extensions come from the
// toolkit's table of formats.
std::string help_text() {
    using kelconv::wrap;
    // Adjacent literals join on their own; a + is needed only where a std::string from wrap,
    // register_rules or format_words comes between them. Text from wrap already ends in a new
    // line, so the literal "\n" after it makes an empty line. The 25 spaces given as its rest
    // argument match the width of "  --from FMT, --to FMT   ", which keeps continuation lines in
    // the description column.
    return "usage: kelconv IN... OUT [options]\n"
           "\n" +
           wrap("Converts pictures between PNG and the toolkit's files. The format of each file is taken from its "
                "extension: " +
                    kelconv::format_extensions() + ".",
                78) +
           "\n"
           "  kelconv title.png title.pcx          a PNG to a toolkit picture\n"
           "  kelconv street.pak street.png --palette game.pal\n"
           "  kelconv run1.png run2.png run.spr    several PNGs to one sprite file\n"
           "  kelconv sheet.png run.spr --cell 64x70   a sheet cut into sprites\n"
           "  kelconv run.spr sheet.png            a sprite file back to a sheet\n"
           "  kelconv photo.png photo.bmp --colors 128 --dither\n"
           "\n"
           "Colours: the toolkit holds each colour as three 0-63 registers; a file holds\n"
           "them as its format does (v a register, c an 8-bit component):\n" +
           kelconv::register_rules(2) +
           wrap("A paletted PNG keeps its indices and palette. A true-colour or grey PNG is quantised to 256 "
                "colours through libimagequant (each colour on the register nearest to it; a picture of no more "
                "colours keeps them all), or mapped onto --palette by nearest colour. Colour 0 is the toolkit's "
                "transparent colour: fully transparent pixels (in a sprite file, those of alpha below --alpha) "
                "become colour 0 and, where a picture has any, no opaque pixel gets colour 0. Several inputs "
                "share one palette. PAK and block files hold no palette: to write one as PNG, give --palette.",
                78) +
           "\n"
           "Options:\n" +
           wrap("the format of the inputs or the output, whatever the names end in (" + kelconv::format_words() + ")", 78,
                "  --from FMT, --to FMT   ", std::string(25, ' ')) +
           "  --colors N             quantise to at most N colours (2-256; default 256)\n"
           "  --dither               Floyd-Steinberg dithering when quantising, against the\n"
           "                         colours the 6-bit registers show\n"
           "  --palette FILE         use the palette of FILE (a palette file or any picture\n"
           "                         with a palette): pictures are mapped onto it by nearest\n"
           "                         colour, pictures without a palette take it as theirs\n"
           "  --transparent-index N  in a paletted PNG, index N is the transparent colour:\n"
           "                         swap it with colour 0\n"
           "  --alpha N              in a sprite file made from true-colour pictures, pixels\n"
           "                         of alpha below N (1-255; default 1: fully transparent\n"
           "                         pixels only) become colour 0\n"
           "  --zero-transparent     mark colour 0 transparent in a PNG written (sheets of\n"
           "                         sprites always are)\n"
           "  --cell WxH             cut one sheet into sprites of W x H, left to right and\n"
           "                         top to bottom; or the cell size of a sheet written\n"
           "  --columns N            sprites per row of a sheet written (default: a square)\n"
           "  --help                 this text\n"
           "\n"
           "OUT is written as the toolkit's savers write: under a new name in its folder,\n"
           "renamed when complete, so a failed conversion leaves no file and an old OUT as\n"
           "it was; a replaced OUT keeps its mode and owner, a link OUT is followed, and a\n"
           "folder, FIFO or device OUT is refused. A sprite file or sheet written keeps\n"
           "colour 0 for transparent pixels only.\n"
           "\n"
           "Exit status: 0 done; 2 wrong usage: whatever the command line alone rules out,\n"
           "found before any file is read (an unknown option, a file name or word that\n"
           "names no format, a format kelconv cannot write, a conversion it does not\n"
           "make, an option that does not apply, such as --cell for a PCX); 1 the\n"
           "conversion failed on the files themselves (one line on standard error says\n"
           "why: missing, damaged, too large, cannot be written).\n"
           "\n"
           "kelconv links libimagequant, which is under the GNU General Public License\n"
           "version 3 or later: the kelconv program as built is under that licence. The\n"
           "toolkit library itself links no such code.\n";
}

// Never returns, which lets callers use a checked value straight afterwards without a fallback. It
// serves both the parsing here and the UsageError that convert throws.
[[noreturn]] void usage_error(const std::string &why) {
    std::fprintf(stderr, "kelconv: %s\n%s", why.c_str(), usage_line);
    std::exit(2);
}

// The test for empty text is needed because strtol would give 0 with end at the terminator, and ""
// would then pass as index 0 for --transparent-index. Trailing characters leave *end non-zero, so
// "12x" is refused. A value too large for long comes back as the limit of long, which the range
// test refuses.
int number(const char *option, const char *text, int low, int high) {
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v < low || v > high)
        usage_error(std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not '" + text + "'");
    return static_cast<int>(v);
}

kelconv::Format format_word(const char *option, const char *text) {
    auto f = kelconv::format_of_word(text);
    if (!f) usage_error(std::string(option) + ": unknown format '" + text + "'");
    return *f;
}

}  // namespace

int main(int argc, char **argv) {
    kelconv::Options o;
    std::vector<std::string> files;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A lone "-" and an empty argument count as file names, as does everything after "--", so
        // a file whose name begins with '-' can still be given.
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
            continue;
        }
        // Advances the loop's own i, so the value is not looked at again as an argument. The next
        // word is taken whatever it looks like: "--palette --dither" names a palette file
        // "--dither".
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) usage_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--") options_done = true;
        else if (a == "--help" || a == "-h") {
            // Acts as soon as it is reached: later arguments are not examined, but a bad one
            // before it has already ended the run with status 2.
            std::fputs(help_text().c_str(), stdout);
            return 0;
        } else if (a == "--from") o.from = format_word("--from", value());
        else if (a == "--to") o.to = format_word("--to", value());
        else if (a == "--colors" || a == "--colours") o.colours = number("--colors", value(), 2, 256);
        else if (a == "--dither") o.dither = true;
        else if (a == "--palette") o.palette_file = value();
        else if (a == "--transparent-index") o.transparent_index = number("--transparent-index", value(), 0, 255);
        else if (a == "--zero-transparent") o.zero_transparent = true;
        else if (a == "--alpha") o.alpha = number("--alpha", value(), 1, 255);
        else if (a == "--columns") o.columns = number("--columns", value(), 1, 32767);
        else if (a == "--cell") {
            const char *v = value();
            int w = 0, h = 0;
            char extra = 0;
            // The %c catches anything after the second number: "64x70" fills two fields and
            // passes, "64x70x" fills three and "64" only one, and both are refused.
            if (std::sscanf(v, "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > 32767 || h > 32767)
                usage_error(std::string("--cell takes WxH, such as 64x70, not '") + v + "'");
            // Both are set together and are at least 1, so convert can test cell_width > 0 alone
            // to learn whether --cell was given.
            o.cell_width = w, o.cell_height = h;
        } else usage_error("unknown option " + a);
    }
    // With two names or more, taking the last as the output still leaves at least one input.
    if (files.size() < 2) usage_error(files.empty() ? "no input and no output file" : "no output file");
    // With a palette given, convert maps colours by map_to_palette, which takes no dither
    // argument, so --dither would have no effect there.
    if (o.dither && !o.palette_file.empty()) usage_error("--dither goes with quantising, not with --palette");
    o.output = files.back();
    files.pop_back();
    o.inputs = files;
    // Loads report their failures (kel_error_text) instead of ending the process.
    kel_set_fatal([](int32_t, const char *) {});
    // Pictures are held in true colour, four bytes a pixel, while they are converted.
    kel_set_pixel_limit(kelconv::max_pixels);
    try {
        kelconv::convert(o);
    } catch (const kelconv::UsageError &e) {
        // UsageError derives from Error, so its handler has to stand first; otherwise these
        // failures would end with status 1 and no usage line.
        usage_error(e.what());
    } catch (const kelconv::Error &e) {
        std::fprintf(stderr, "kelconv: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc &) {
        // std::bad_alloc is not an Error and needs its own handler. One picture at the pixel limit
        // takes 2^26 x 4 bytes, 256 MiB, in true colour, and several inputs are held at once.
        std::fprintf(stderr, "kelconv: out of memory\n");
        return 1;
    }
    return 0;
}
