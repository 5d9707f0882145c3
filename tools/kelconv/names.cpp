/*
 * Cuts text at white space and paths at their last dot or slash, and builds new strings from the
 * pieces. Extensions come out in lower case, ready to be compared with lower-case words.
 */
#include "names.h"

#include <cctype>
#include <sstream>

namespace kelconv {

std::string lower_case(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string file_extension(const std::string &path) {
    size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory: "a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return lower_case(path.substr(dot + 1));
}

std::string dotted_extensions(const kel_image_format *f, const char *separator) {
    std::istringstream words(f->extensions);
    std::string out;
    for (std::string e; words >> e;) out += (out.empty() ? "." : separator + std::string(".")) + e;
    return out;
}

std::string wrap(const std::string &text, size_t width, const std::string &first, const std::string &rest) {
    std::istringstream words(text);
    std::string out, line = first;
    bool empty = true;  // line holds no word yet
    for (std::string w; words >> w;) {
        // The 1 is the space before w. A line without a word takes w whatever its length.
        if (!empty && line.size() + 1 + w.size() > width) {
            out += line + "\n";
            line = rest, empty = true;
        }
        line += (empty ? "" : " ") + w;
        empty = false;
    }
    return out + line + "\n";
}

}  // namespace kelconv
