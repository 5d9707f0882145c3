// kellib's commands, callable in-process (by the program and by the fuzz
// target): makes, lists, extracts and checks library files.
#pragma once

#include <cstdio>

namespace kellib {

// Runs kellib with argv[1..argc-1] as its arguments, writing what it
// prints to out and its messages to err. Returns the exit code: 0 done,
// 1 a file could not be read or written or a library is damaged or
// locked, 2 refused (bad usage, a name or password that cannot be
// stored). Files it was writing when it failed are removed.
int run(int argc, char **argv, std::FILE *out, std::FILE *err);

}  // namespace kellib
