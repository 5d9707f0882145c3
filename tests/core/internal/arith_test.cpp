// The fixed-divisor division gives div32's quotient for every dividend.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/arith.h"

namespace {

TEST(DivisorTest, TruncatesExactlyAsDivision) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    auto check = [](int32_t a, int32_t d, const kel::Divisor &by) {
        ASSERT_EQ(by(a), kel::div32(a, d)) << a << " / " << d;
    };
    for (int32_t d = 1; d <= 70000; d += d < 2000 ? 1 : 37) {
        const kel::Divisor by = kel::Divisor::of(d);
        // Whole quotients and their neighbours, near zero and at the ends
        // of the range, where the rounding of a reciprocal goes wrong.
        for (int64_t q : {0LL, 1LL, 2LL, 3LL, 255LL, 65535LL, 2147483647LL / d, 2147483648LL / d - 1}) {
            for (int64_t e : {-1, 0, 1}) {
                const int64_t a = q * d + e;
                if (a <= INT32_MAX) check(static_cast<int32_t>(a), d, by);
                if (-a >= INT32_MIN) check(static_cast<int32_t>(-a), d, by);
            }
        }
        check(INT32_MIN, d, by);
        check(INT32_MAX, d, by);
        check(INT32_MIN, d, kel::Divisor(d));
        for (int i = 0; i < 20; ++i) check(any(rng), d, by);
        for (int i = 0; i < 20; ++i) check(static_cast<int32_t>(any(rng) % (d * 300 + 1)), d, by);
    }
    for (int32_t d : {INT32_MAX, 1 << 30, 123456789}) {
        const kel::Divisor by(d);
        for (int i = 0; i < 1000; ++i) check(any(rng), d, by);
    }
}

}  // namespace
