// Colour translation: blocks put through a shade table, and images
// remapped from one palette to the nearest colours of another.
#include "core/block_record.h"
#include "core/clip.h"
#include "core/surface.h"
#include "effects/shade_rows.h"
#include "kelos2.h"

extern "C" {

KEL_API void kputblock_shade(int16_t x, int16_t y, block b, uint8_t *table, int32_t mode) noexcept {
    // The mode is range-checked before it is cast to ShadeMode below; a value outside 0 to 4 draws
    // nothing.
    if (b == nullptr || mode < 0 || mode > 4) return;
    const int width = kel::block_width(b);
    kel::ClippedRect r;
    if (!kel::clip_to_window(x, y, width, kel::block_height(b), &r)) return;
    // Source rows stay a full block width apart even when clipped: with width 10, skip_y 2 and
    // skip_x 3, reading starts at offset 23.
    const uint8_t *src = kel::block_pixels(b) + static_cast<ptrdiff_t>(r.skip_y) * width + r.skip_x;
    kel::shade_rect(static_cast<kel::ShadeMode>(mode), kel::surface_at(r.x, r.y), surface_width, src, width,
                    static_cast<size_t>(r.width), static_cast<size_t>(r.height), table);
}

KEL_API void kremap(palette_entry *old_palette, block b, palette_entry *new_palette) noexcept {
    uint8_t map[256];
    // Equal distances go to the lowest new index. Value 0 is mapped like the rest, so zero pixels
    // may not stay 0.
    kel::build_colour_map(old_palette, new_palette, map);
    uint8_t *pixels;
    size_t count;
    // Without a block the whole surface is remapped in place, whatever the clip window.
    if (b != nullptr) {
        pixels = kel::block_pixels(b);
        count = kel::block_pixel_count(b);
    } else {
        pixels = current_surface;
        count = surface_width > 0 && surface_height > 0 ? static_cast<size_t>(surface_width) * surface_height : 0;
    }
    kel::map_bytes(pixels, count, map);
}

}  // extern "C"
