// The transparency mode of the text state.
#include "text/glyph_draw.h"

#include "kelos2.h"

namespace kel {

GlyphMode glyph_mode() {
    if (text_transparent == 0) return GlyphMode::glyph_only;
    if (text_transparent == 1) return GlyphMode::background_only;
    return GlyphMode::both;
}

}  // namespace kel
