// Fixed-width integer arithmetic of the toolkit, written out explicitly.
//
// The toolkit's behaviour is defined in terms of signed 16-bit and 32-bit
// values that wrap around and of divisions that truncate toward zero. C++
// promotes small types to int and makes signed overflow undefined, so every
// place that relies on wrap-around goes through one of these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace kel {

// Low 16 bits of v as a signed value (two's complement wrap).
constexpr int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// Low 32 bits of v as a signed value (two's complement wrap).
constexpr int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// 16-bit wrapping add, subtract and multiply.
constexpr int16_t add16(int32_t a, int32_t b) { return wrap16(static_cast<int64_t>(a) + b); }
constexpr int16_t sub16(int32_t a, int32_t b) { return wrap16(static_cast<int64_t>(a) - b); }
constexpr int16_t mul16(int32_t a, int32_t b) { return wrap16(static_cast<int64_t>(a) * b); }

// 32-bit wrapping add, subtract and multiply.
constexpr int32_t add32(int32_t a, int32_t b) { return wrap32(static_cast<int64_t>(a) + b); }
constexpr int32_t sub32(int32_t a, int32_t b) { return wrap32(static_cast<int64_t>(a) - b); }
constexpr int32_t mul32(int32_t a, int32_t b) { return wrap32(static_cast<int64_t>(a) * b); }

// Signed 32-bit division truncating toward zero, as the machine divides.
// INT32_MIN / -1 wraps to INT32_MIN instead of trapping; a zero divisor
// yields 0 (callers avoid it; this only keeps a damaged input from trapping).
constexpr int32_t div32(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return wrap32(-static_cast<int64_t>(a));
    return a / b;
}

// Remainder with the sign of the dividend, matching div32.
constexpr int32_t rem32(int32_t a, int32_t b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}

// Floating-point value truncated toward zero to signed 32 bits, as the
// machine converts: NaN and values outside the range give INT32_MIN instead
// of leaving the result undefined.
constexpr int32_t trunc32f(float v) {
    if (!(v > -2147483904.0f && v < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
constexpr int32_t trunc32d(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Division of 32-bit dividends by one positive divisor, truncating toward
// zero exactly as div32 does, by one multiplication each: for the span and
// edge steps that share a divisor. The scaled reciprocal errs upward by
// less than 2^-49.5 of the quotient, which lifts exact quotients clear of
// the rounding below them but never reaches the next whole number, because
// a quotient that is not whole lies at least 1 / divisor from every whole
// number while |quotient| x 2^-49.5 < 2^31 x 2^-49.5 / divisor is smaller.
namespace divisor_detail {
constexpr double scale_of(int32_t divisor) { return (1.0 / divisor) * (1.0 + 0x1p-50); }
constexpr int32_t tabled = 1024;
struct Table {
    double scale[tabled + 1];
    constexpr Table() : scale() {
        for (int32_t d = 1; d <= tabled; ++d) scale[d] = scale_of(d);
    }
};
inline constexpr Table table{};
}  // namespace divisor_detail

class Divisor {
public:
    explicit Divisor(int32_t divisor) : scale_(divisor_detail::scale_of(divisor)) {}
    int32_t operator()(int32_t dividend) const { return static_cast<int32_t>(dividend * scale_); }

    // The same for the small divisors of spans and edges, from a table
    // computed when the program is compiled: no division at all.
    static Divisor of(int32_t divisor) {
        return divisor > 0 && divisor <= divisor_detail::tabled ? Divisor(divisor_detail::table.scale[divisor], 0)
                                                                 : Divisor(divisor);
    }

private:
    constexpr Divisor(double scale, int) : scale_(scale) {}
    double scale_;
};

// Size arithmetic for allocations: false when the result would not fit.
inline bool checked_mul(size_t a, size_t b, size_t *out) {
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return false;
    *out = a * b;
    return true;
}
inline bool checked_add(size_t a, size_t b, size_t *out) {
    if (b > std::numeric_limits<size_t>::max() - a) return false;
    *out = a + b;
    return true;
}

}  // namespace kel
