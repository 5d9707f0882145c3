// One conversion of kelconv: the inputs, the output and the choices the
// command line made.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit_files.h"

namespace kelconv {

struct Options {
    std::vector<std::string> inputs;
    std::string output;
    std::optional<Format> from, to;
    int colours = 256;              // --colors
    bool dither = false;            // --dither
    std::string palette_file;       // --palette
    int transparent_index = -1;     // --transparent-index
    bool zero_transparent = false;  // --zero-transparent
    int cell_width = 0, cell_height = 0;  // --cell
    int columns = 0;                // --columns
    int alpha = 1;                  // --alpha: in a sprite file, alpha below it becomes colour 0
};

// Reads the inputs, converts them and writes the output through the
// toolkit's save path (complete, or not at all). Throws UsageError for
// what the command line alone rules out, found before any file is read (a
// file name or word that names no format, a format kelconv cannot write,
// a conversion it does not make, an option that does not apply), and
// Error for every failure that the files themselves cause (nothing is
// written at the output then).
void convert(const Options &options);

}  // namespace kelconv
