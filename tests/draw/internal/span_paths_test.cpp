// Runs of every length from 1 to 1024, drawn by kbar and khline, on every
// vector path: each sets exactly its own pixels to the colour and leaves
// every byte around it, at each alignment and from either end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kelos2.h"
#include "simd_paths.h"
#include "test_support.h"

namespace {

class SpanPaths : public kel_test::OnEveryPath<> {};
KEL_TEST_ON_EVERY_PATH(SpanPaths);

// A surface 3 rows tall with room for the longest run at every offset.
constexpr int kWidth = 1024 + 40, kRows = 3;

// Background bytes that no run's colour equals.
uint8_t background(size_t i) { return static_cast<uint8_t>(1 + i % 199); }

TEST_P(SpanPaths, EveryRunLengthIsThePerPixelRule) {
    kel_test::BlockPtr surface(kallocblock(kWidth, kRows));
    const size_t bytes = static_cast<size_t>(kWidth) * kRows;
    uint8_t *px = surface.pixels();
    ksetscreen(surface);
    const struct {
        const char *call;
        void (*draw)(int x1, int x2);
    } calls[] = {
        {"kbar", [](int x1, int x2) { kbar(static_cast<int16_t>(x1), 1, static_cast<int16_t>(x2), 1); }},
        {"kbar, right to left", [](int x1, int x2) { kbar(static_cast<int16_t>(x2), 1, static_cast<int16_t>(x1), 1); }},
        {"khline", [](int x1, int x2) { khline(static_cast<int16_t>(x1), static_cast<int16_t>(x2), 1); }},
        {"khline, right to left", [](int x1, int x2) { khline(static_cast<int16_t>(x2), static_cast<int16_t>(x1), 1); }},
    };
    std::vector<uint8_t> expected(bytes);
    for (const auto &c : calls)
        for (int n = 1; n <= 1024; ++n)
            for (int offset : {0, 1, 7, 15, 16, 31, 33}) {
                for (size_t i = 0; i < bytes; ++i) px[i] = expected[i] = background(i);
                const uint8_t colour = static_cast<uint8_t>(200 + n % 56);
                ksetcolor(colour);
                for (int x = offset; x < offset + n; ++x) expected[static_cast<size_t>(kWidth) + x] = colour;
                c.draw(offset, offset + n - 1);
                ASSERT_TRUE(kel_test::same_pixels(expected, std::vector<uint8_t>(px, px + bytes), kWidth))
                    << c.call << ", " << n << " pixels from column " << offset;
            }
    knormscreen();
}

}  // namespace
