// kellib: makes, lists, extracts and checks library files.
#include <cstdio>

#include "kellib_run.h"

int main(int argc, char **argv) { return kellib::run(argc, argv, stdout, stderr); }
