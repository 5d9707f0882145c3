// The one table of picture formats: a block and its palette in one file.
//
// Each row names the format, lists its extensions, tests a file's first
// bytes for the format's mark, and gives the decoder and the saver that the
// format's own calls use. kloadimage picks the row by content, ksaveimage by
// extension, and the tools, the fuzz seeds and the benchmarks list the rows
// through kimageformat. Adding a format is one row in format_table.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/reader.h"
#include "io/save_file.h"
#include "kelos2.h"

namespace kel {

// How many of a file's first bytes a content test sees (fewer when the file
// is shorter).
constexpr size_t image_head_bytes = 16;

struct ImageFormat {
    const char *name;        // "PCX"
    const char *extensions;  // lower case without the dot, separated by spaces: "iff lbm ilbm"
    bool palette;            // its files hold a palette that a load fills in
    // True when head (n bytes) begins a file of this format. Null: the
    // format has no mark; kloadimage tries it, by decoding, only after no
    // other row's test matched.
    bool (*matches)(const uint8_t *head, size_t n);
    // Decodes from in as the format's loader does after its open, its
    // palette rules included; null with the failure recorded, or null alone
    // for a file that is not of the format.
    uint8_t *(*decode)(Reader &in, palette_entry *palette);
    // Writes b and palette as the format's saver does; null when the
    // toolkit does not write the format.
    void (*save)(SaveFile &out, const uint8_t *b, const palette_entry *palette);
    // The format's public calls, as kel_image_format hands them out: the
    // loader by name and from memory, and the saver (null exactly when
    // save is).
    block (*load_file)(const char *name, palette_entry *palette);
    block (*load_memory)(const void *data, size_t size, palette_entry *palette);
    int32_t (*save_file)(const char *name, block b, palette_entry *palette);
};

// The row whose test matches head, or null.
const ImageFormat *image_format_by_content(const uint8_t *head, size_t n);
// The row with the extension of path (after its last dot, in any case), or
// null.
const ImageFormat *image_format_by_extension(const char *path);

}  // namespace kel
