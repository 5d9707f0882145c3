// Opening a file for reading without waiting on it.
//
// Every file the toolkit and its tools read is opened here: without
// blocking (a FIFO with no writer would otherwise wait forever), then
// checked to be a regular file. A folder, a FIFO, a device or a socket is
// a file that cannot be opened, so that each caller gives the answer it
// gives for a missing file.
#pragma once

#include <cstdio>
#include <string>

namespace kel {

// The regular file name opened for reading raw bytes, or null. When why is
// given it receives the reason on failure, in words that can follow the
// name: "is a folder", "is not a regular file (a FIFO, a device or a
// socket)", or the system's text for the error.
std::FILE *open_regular_file(const char *name, std::string *why = nullptr);

}  // namespace kel
