// File names and the picture formats' extensions as kelconv and kelview
// name them, taken from the toolkit's table of formats (kimageformat), and
// the wrapping of the help texts that list them.
#pragma once

#include <string>

#include "kelos2.h"

namespace kelconv {

// s with its ASCII letters in lower case.
std::string lower_case(std::string s);

// The extension of path in lower case, after its last dot when that lies in
// its last component; "" when there is none.
std::string file_extension(const std::string &path);

// The extensions of format f with their dots, joined by separator:
// ".iff/.lbm/.ilbm" for IFF with "/".
std::string dotted_extensions(const kel_image_format *f, const char *separator);

// text as lines of at most width characters (a longer word stands alone),
// broken at spaces, each ending in a new line; the first line begins with
// first, the others with rest.
std::string wrap(const std::string &text, size_t width, const std::string &first = "", const std::string &rest = "");

}  // namespace kelconv
