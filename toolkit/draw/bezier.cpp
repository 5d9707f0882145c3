// Bezier curves: the points of a curve of any degree, for the caller to draw.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/arith.h"
#include "core/error.h"
#include "kelos2.h"

namespace {

// Truncates toward zero and keeps the low 16 bits, as a store of the
// integer part into a 16-bit field does. A value that is not a number
// (possible only for degrees whose coefficients overflow a double) gives 0.
int16_t truncate_to_i16(double v) {
    if (std::isnan(v)) return 0;
    constexpr double limit = 4611686018427387904.0;  // 2^62, far past any coordinate
    if (v > limit) v = limit;
    if (v < -limit) v = -limit;
    return kel::wrap16(static_cast<int64_t>(v));
}

}  // namespace

extern "C" {

KEL_API void kbezier(poly_point *points, int16_t count, poly_point *curve, int16_t steps) noexcept {
    // Without a control point there is no curve, and with one step the step
    // size 1 / (steps - 1) would divide by zero: such calls leave the curve
    // as it is. A single control point (degree 0) gives that point back.
    if (count < 1 || steps < 2) return;
    const int n = count - 1;
    double *binomial = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(count)));
    if (binomial == nullptr) {
        kel::set_error(KEL_ERR_MEMORY, nullptr, "out of memory for the work table of a curve of %d points", count);
        return;
    }
    binomial[0] = 1.0;
    for (int k = 0; k <= n - 2; ++k) binomial[k + 1] = static_cast<double>(n - k) * binomial[k] / (k + 1);
    binomial[n] = 1.0;

    const double step = 1.0 / (steps - 1);
    for (int i = 0; i < steps; ++i) {
        const double t = i * step;
        double w, r, x, y;
        if (t <= 0.5) {
            const double s = 1.0 - t;
            w = 1.0;
            for (int j = 0; j < n; ++j) w *= s;
            r = t / s;
            x = points[n].x;
            y = points[n].y;
            for (int j = n - 1; j >= 0; --j) {
                x = points[j].x * binomial[j] + r * x;
                y = points[j].y * binomial[j] + r * y;
            }
        } else {
            w = 1.0;
            for (int j = 0; j < n; ++j) w *= t;
            r = (1.0 - t) / t;
            x = points[0].x;
            y = points[0].y;
            for (int j = 1; j <= n; ++j) {
                x = points[j].x * binomial[j] + r * x;
                y = points[j].y * binomial[j] + r * y;
            }
        }
        curve[i].x = truncate_to_i16(x * w);
        curve[i].y = truncate_to_i16(y * w);
    }
    std::free(binomial);
}

}  // extern "C"
