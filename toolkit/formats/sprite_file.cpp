// Sprite files: a numbered set of blocks and one palette.
#include "formats/sprite_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/block_record.h"
#include "core/endian.h"
#include "formats/entry_points.h"

namespace kel {

namespace {

// Compares exactly the 13 signature bytes, leaving out the literal's terminating zero, so s must
// point at no fewer than 13 readable bytes.
bool signature_matches(const uint8_t *s) {
    // Folds only ASCII a to z, so the match ignores case without depending on the locale.
    auto upper = [](uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; };
    for (size_t i = 0; i < sprite_signature_bytes; ++i)
        if (upper(s[i]) != upper(static_cast<uint8_t>(sprite_signature[i]))) return false;
    return true;
}

void put16(SaveFile &out, uint16_t v) {
    uint8_t b[2];
    put_le16(b, v);
    out.write(b, 2);
}

}  // namespace

// The table is indexed by the sprite number itself, not by its distance from first, so it must
// reach entry last. The signature is checked before the palette or table is written, which leaves
// both unchanged for a foreign file.
SpriteLoad decode_sprites(Reader &in, palette_entry *palette, block *table, int16_t first, int16_t last) {
    uint8_t head[2 + sprite_signature_bytes];
    if (!in.read_exact(head, sizeof head) || !signature_matches(head + 2)) return SpriteLoad::not_sprite_file;
    uint16_t version = get_le16(head);
    // The palette takes what the file has of it.
    in.read(palette, 256 * sizeof(palette_entry));
    // Read as signed: a missing word, or one of 0x8000 and up, gives a negative number, so the
    // sprite loop never runs and the result is still loaded.
    int16_t highest = -1;
    if (!in.get_le16s(&highest)) highest = -1;

    // The counters are int, so the loop ends even when last is 32767. Old pointers in the range
    // are overwritten, not freed.
    int from = std::max<int>(first, 0);
    for (int n = from; n <= last; ++n) table[n] = nullptr;

    // Files up to version 3 carry no entry for number 0: their first entry is sprite 1.
    for (int n = version <= 3 ? 1 : 0; n <= highest; ++n) {
        uint16_t present, width, height;
        if (!in.get_le16(&present)) return SpriteLoad::cut_short;
        if (present != 1) continue;
        if (!in.get_le16(&width) || !in.get_le16(&height)) return SpriteLoad::cut_short;
        // Widened first, since 65535 * 65535 would overflow the int that both factors promote to.
        uint64_t pixels = static_cast<uint64_t>(width) * height;
        // Unwanted pixels must still be passed over to reach the next present word. This goes on
        // beyond last, so a file that ends there is also cut_short.
        if (n < from || n > last) {
            if (!in.skip(pixels)) return SpriteLoad::cut_short;
            continue;
        }
        // A block the file cannot fill, or cannot be held in a block, ends
        // the load here.
        if (pixels > in.remaining()) return SpriteLoad::cut_short;
        uint8_t *b = load_block_create(width, height);
        if (b == nullptr) return SpriteLoad::no_block;
        in.read(block_pixels(b), static_cast<size_t>(pixels));
        *block_image_byte(b) = 0;
        // Stored only once filled, so a load that stops early leaves null here.
        table[n] = b;
    }
    return SpriteLoad::loaded;
}

// Failures show only through the recorded error; the result is 0 either way.
int32_t load_sprites(Reader &in, palette_entry *palette, block *table, int16_t first, int16_t last) {
    switch (decode_sprites(in, palette, table, first, last)) {
        case SpriteLoad::not_sprite_file:
            set_error(KEL_ERR_FORMAT, nullptr, "not a sprite file");
            break;
        case SpriteLoad::cut_short:
            set_error(KEL_ERR_FORMAT, nullptr, "the sprite file is cut short");
            break;
        case SpriteLoad::loaded:
        case SpriteLoad::no_block:  // recorded by the block allocator
            break;
    }
    return 0;
}

}  // namespace kel

extern "C" {

KEL_API int32_t kloadsprites(palette_entry *palette, const char *name, block *table, int16_t first, int16_t last) noexcept {
    kel::ErrorSubject subject(name);
    kel::LoadInput input(name);
    if (!input) return -1;
    return kel::load_sprites(input.reader(), palette, table, first, last);
}

KEL_API int32_t kloadsprites_mem(palette_entry *palette, const void *data, size_t size, block *table, int16_t first,
                                 int16_t last) noexcept {
    kel::ErrorSubject subject(kel::memory_input_name);
    if (!kel::memory_input_ok(data, size)) return -1;
    kel::Reader in(static_cast<const uint8_t *>(data), size);
    return kel::load_sprites(in, palette, table, first, last);
}

KEL_API int32_t ksavesprites(palette_entry *palette, const char *name, block *table, int16_t first, int16_t last) noexcept {
    return kel::save_named(name, -1, [&](kel::SaveFile &out) { kel::save_sprites(out, palette, table, first, last); });
}

// Entries are nulled after freeing, so a repeated call over the same range does nothing.
KEL_API void kfreesprites(block *table, int16_t first, int16_t last) noexcept {
    for (int n = std::max<int>(first, 0); n <= last; ++n) {
        std::free(table[n]);
        table[n] = nullptr;
    }
}

}  // extern "C"

namespace kel {

void save_sprites(SaveFile &out, const palette_entry *palette, block *table, int16_t first, int16_t last) {
    kel::put16(out, kel::sprite_file_version);
    out.write(kel::sprite_signature, kel::sprite_signature_bytes);
    out.write(palette, 256 * sizeof(palette_entry));
    // The scan starts at 0 whatever first is, so the table must be readable from its first entry.
    int highest = 0;
    for (int n = 0; n <= last; ++n)
        if (table[n] != nullptr) highest = n;
    kel::put16(out, static_cast<uint16_t>(highest));
    // With first 3, three absent words stand for sprites 0 to 2, keeping later entries at the
    // numbers the loader counts.
    for (int n = 0; n < first; ++n) kel::put16(out, 0);
    for (int n = std::max<int>(first, 0); n <= highest; ++n) {
        block b = table[n];
        kel::put16(out, b != nullptr ? 1 : 0);
        if (b != nullptr) out.write(b, kel::block_header_bytes + kel::block_pixel_count(b));
    }
}

}  // namespace kel
