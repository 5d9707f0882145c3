// Block files and palette files: a block or a palette byte for byte.
#include "formats/block_file.h"

#include <cstring>

#include "core/block_record.h"
#include "formats/entry_points.h"
#include "kelos2.h"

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

void decode_palette_file(Reader &in, palette_entry *palette) {
    // Each component read past the end of the file becomes 255.
    auto *bytes = reinterpret_cast<uint8_t *>(palette);
    for (size_t i = 0; i < 256 * sizeof(palette_entry); ++i) bytes[i] = static_cast<uint8_t>(in.get());
}

}  // namespace kel

extern "C" {

KEL_API block kloadblock(const char *name) noexcept { return kel::load_named(name, "block", kel::decode_block_file); }

KEL_API block kloadblock_mem(const void *data, size_t size) noexcept {
    return kel::load_memory(data, size, "block", kel::decode_block_file);
}

KEL_API int32_t ksaveblock(const char *name, block b) noexcept {
    return kel::save_named(name, 1, [&](kel::SaveFile &out) {
        out.write(b, kel::block_header_bytes + kel::block_pixel_count(b));
    });
}

KEL_API void kloadpalette(const char *name, palette_entry *palette) noexcept {
    kel::OpenResult opened;
    {
        kel::LoadInput input(name);
        opened = input.result();
        if (input) kel::decode_palette_file(input.reader(), palette);
    }
    // With the input closed: a hook may jump away.
    if (opened == kel::OpenResult::cannot_open_file)
        kel::fatal("\nCould not find palette file.\n");
    else if (opened == kel::OpenResult::cannot_open_library)
        kel::fatal_cannot_find_library();
}

KEL_API int32_t kloadpalette_mem(const void *data, size_t size, palette_entry *palette) noexcept {
    if (!kel::memory_input_ok(data, size)) return -1;
    kel::Reader in(static_cast<const uint8_t *>(data), size);
    kel::decode_palette_file(in, palette);
    return 0;
}

KEL_API void ksavepalette(const char *name, palette_entry *palette) noexcept {
    // No result to report through, only the failure recorded; a failed save
    // still keeps the old file.
    kel::save_named(name, 1, [&](kel::SaveFile &out) { out.write(palette, 256 * sizeof(palette_entry)); });
}

}  // extern "C"
