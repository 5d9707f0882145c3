// Straight lines shared by the drawing calls that are built from kline's
// horizontal and vertical cases (rectangles, buttons, filled ellipse rows).
// Coordinates are taken at full int width so that callers may pass corners
// one pixel beyond the signed 16-bit range without wrapping.
#pragma once

namespace kel {

// kline's case for a line with x1 == x2 or y1 == y2: a horizontal line on a
// visible row is cut to the clip columns and filled with one byte-fill; else
// a vertical line on a visible column is cut to the clip rows; anything else
// draws nothing.
void straight_line(int x1, int y1, int x2, int y2);

}  // namespace kel
