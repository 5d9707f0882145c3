// Opening a file for reading without waiting on it.
//
// Every file the toolkit and its tools read is opened here: without
// blocking (a FIFO with no writer would otherwise wait forever), then
// checked to be a regular file. A folder, a FIFO, a device or a socket is
// a file that cannot be opened, so that each caller gives the answer it
// gives for a missing file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kelos2.h"

namespace kel {

// The regular file name opened for reading raw bytes, or null. When why is
// given it receives the reason on failure, a text that lives as long as
// the library, in words that can follow the name: "is a folder", "is not a
// regular file (a FIFO, a device or a socket)", or the system's text for
// the error; code, when given, receives the failure's code: KEL_ERR_MEMORY
// when the system was short of memory, else KEL_ERR_OPEN.
std::FILE *open_regular_file(const char *name, const char **why = nullptr, int32_t *code = nullptr);

}  // namespace kel
