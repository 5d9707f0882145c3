// The filled bar, for callers inside the toolkit that draw bars (the text
// cursor among them) with corners at full int width.
#pragma once

namespace kel {

// kbar: fills the rectangle with corners (x1, y1), (x2, y2) in either order
// with current_color, cut to the clip window; one byte-fill per row.
void fill_bar(int x1, int y1, int x2, int y2);

}  // namespace kel
