// Block files and palette files: a block or a palette byte for byte.
#include "formats/block_file.h"

#include <cstring>

#include "core/block_record.h"
#include "io/save_file.h"
#include "kelos2.h"
#include "library/library_state.h"

namespace kel {

uint8_t *decode_block_file(Reader &in) {
    int16_t width, height;
    if (!in.get_le16s(&width) || !in.get_le16s(&height) || width < 0 || height < 0) return nullptr;
    uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (pixels > in.remaining() + block_file_shortfall_bytes) return nullptr;
    uint8_t *b = load_block_create(width, height);
    if (b == nullptr) return nullptr;
    size_t got = in.read(block_pixels(b), static_cast<size_t>(pixels));
    // Pixels the file does not supply, and the image byte, are 0.
    std::memset(block_pixels(b) + got, 0, static_cast<size_t>(pixels) - got + 1);
    return b;
}

}  // namespace kel

extern "C" {

KEL_API block kloadblock(const char *name) {
    kel::LoadInput input(name);
    if (!input) return nullptr;
    return kel::decode_block_file(input.reader());
}

KEL_API int32_t ksaveblock(const char *name, block b) {
    kel::SaveFile out(name);
    if (!out) return 1;
    out.write(b, kel::block_header_bytes + kel::block_pixel_count(b));
    return out.commit() ? 0 : 1;
}

KEL_API void kloadpalette(const char *name, palette_entry *palette) {
    kel::LoadInput input(name);
    if (input.result() == kel::OpenResult::cannot_open_file) kel::library_fatal("\nCould not find palette file.\n");
    if (input.result() == kel::OpenResult::cannot_open_library)
        kel::library_fatal("\nCannot find library file: %s\n", kel::library_name());
    // Each component read past the end of the file becomes 255.
    auto *bytes = reinterpret_cast<uint8_t *>(palette);
    for (size_t i = 0; i < 256 * sizeof(palette_entry); ++i) bytes[i] = static_cast<uint8_t>(input.reader().get());
}

KEL_API void ksavepalette(const char *name, palette_entry *palette) {
    kel::SaveFile out(name);
    // Nothing to report through; a failed save still keeps the old file.
    if (out) out.write(palette, 256 * sizeof(palette_entry));
    out.commit();
}

}  // extern "C"
