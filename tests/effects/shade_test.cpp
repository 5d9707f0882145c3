// Shade tables and palette remapping: kputblock_shade and kremap.
#include <array>
#include <cstdlib>
#include <functional>

#include "effects_support.h"
#include "simd_paths.h"

using effects_test::H;
using effects_test::W;
using effects_test::Window;
using kel_test::BlockPtr;
using kel_test::ScreenTest;

namespace {

// Each test runs on every vector path of the kernels.
class ShadeTest : public kel_test::OnEveryPath<ScreenTest> {};
KEL_TEST_ON_EVERY_PATH(ShadeTest);
using effects_test::mode_rules;
using effects_test::Pixel;

// Every pixel of b put at (x, y) that lies inside the clip window.
void reference_put(std::vector<uint8_t> &dst, int x, int y, block b, const Pixel &pixel) {
    // The four bytes before the pixels are skipped by the index 4 + r * w + c. The clip test is
    // what keeps dst from being indexed outside the surface when x or y is negative.
    const int w = kgetblockwidth(b), h = kgetblockheight(b);
    const Window clip = effects_test::current_clip();
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (clip.contains(x + c, y + r)) pixel(dst[static_cast<size_t>(y + r) * W + x + c], b[4 + r * w + c]);
}

// Draws from the caller's generator, so a call here shifts the later sizes, positions and pixels
// of the same seed. The window stays set until the next kclip.
void random_clip(std::mt19937 &rng) {
    const Window w = effects_test::random_window(rng);
    kclip(static_cast<int16_t>(w.l), static_cast<int16_t>(w.t), static_cast<int16_t>(w.r), static_cast<int16_t>(w.b));
}

TEST_P(ShadeTest, IdentityTableGivesKputblock) {
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    std::mt19937 rng(1);
    // With y halved to -45..165 and heights of 1 to 51, blocks hang over the edges or miss the 320
    // x 200 surface altogether.
    std::uniform_int_distribution<int> size(1, 100), pos(-90, 330);
    for (int n = 0; n < 300; ++n) {
        BlockPtr b(kallocblock(static_cast<int16_t>(size(rng)), static_cast<int16_t>(size(rng) / 2 + 1)));
        kel_test::fill_random(b, rng, 0.4);
        random_clip(rng);
        const auto x = static_cast<int16_t>(pos(rng)), y = static_cast<int16_t>(pos(rng) / 2);
        // Only modes 0 and 1 fit here: the table has 256 entries, while mode 3 looks up a pair of
        // pixels and needs 65536.
        const int mode = n % 2;
        effects_test::fill_screen(screen, rng);
        // Both calls must start from the same background, as pixels left alone keep what was
        // there.
        const std::vector<uint8_t> before = screen;
        kputblock(x, y, b, mode);
        const std::vector<uint8_t> put = screen;
        screen = before;  // the same buffer, still the surface
        kputblock_shade(x, y, b, identity, mode);
        ASSERT_TRUE(effects_test::same_pixels(put, screen)) << "mode " << mode << " case " << n;
    }
}

TEST_P(ShadeTest, EveryModeMatchesItsRule) {
    std::mt19937 rng(2);
    // One entry for each pair of surface and shape pixel, 256 * 256, as mode 3 needs.
    std::vector<uint8_t> table(65536);
    for (auto &v : table) v = static_cast<uint8_t>(rng());
    const auto rules = mode_rules(table.data());
    std::uniform_int_distribution<int> size(1, 100), pos(-90, 330);
    for (int n = 0; n < 500; ++n) {
        // 500 cases over modes 0 to 4 give 100 of each.
        const int mode = n % 5;
        BlockPtr b(kallocblock(static_cast<int16_t>(size(rng)), static_cast<int16_t>(size(rng) / 2 + 1)));
        kel_test::fill_random(b, rng, 0.4);
        random_clip(rng);
        const int x = pos(rng), y = pos(rng) / 2;
        effects_test::fill_screen(screen, rng);
        // Copied before the kernel draws, because some rules read the old surface pixel.
        std::vector<uint8_t> expected = screen;
        reference_put(expected, x, y, b, rules[mode]);
        kputblock_shade(static_cast<int16_t>(x), static_cast<int16_t>(y), b, table.data(), mode);
        ASSERT_TRUE(effects_test::same_pixels(expected, screen))
            << "mode " << mode << ", " << b.width() << "x" << b.height() << " at " << x << "," << y;
    }
}

TEST_P(ShadeTest, ModeEdgeCases) {
    BlockPtr b(kallocblock(40, 3));
    // 40 is not a multiple of 3, so the holes shift from row to row: they start at x = 0, 2 and 1
    // in rows 0, 1 and 2.
    for (int i = 0; i < 120; ++i) b.pixels()[i] = i % 3 == 0 ? 0 : 9;
    std::vector<uint8_t> table(65536, 0);
    for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k + 1);
    // Mode 3 takes the surface pixel as the high byte of the index: 7 * 256 + 9 = 1801. With the
    // two swapped it would read entry 2311, which is 0.
    table[7 * 256 + 9] = 200;

    // Values 50 to 89 differ along the row, so a lookup by the shape's 9, giving 10, would show.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x) at(x, y) = static_cast<uint8_t>(x + 50);
    kputblock_shade(0, 0, b, table.data(), 2);  // the surface under the shape plus 1
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x) EXPECT_EQ(at(x, y), b.at(x, y) ? x + 51 : x + 50) << x << "," << y;

    std::fill(screen.begin(), screen.end(), 7);
    kputblock_shade(0, 0, b, table.data(), 3);  // 9 over 7
    for (int x = 0; x < 40; ++x) EXPECT_EQ(at(x, 1), b.at(x, 1) ? 200 : 7) << x;

    std::fill(screen.begin(), screen.end(), 7);
    // table[0] is 1, whereas looking up the shape's 9 would give 10 and the surface's 7 would give
    // 8.
    kputblock_shade(0, 0, b, table.data(), 4);  // the shape in table[0]
    for (int x = 0; x < 40; ++x) EXPECT_EQ(at(x, 2), b.at(x, 2) ? 1 : 7) << x;

    std::vector<uint8_t> before = screen;
    // Unknown modes must draw nothing. 65536 cut to 16 bits would turn into the valid mode 0.
    for (int32_t mode : {5, -1, 65536}) kputblock_shade(0, 0, b, table.data(), mode);
    kputblock_shade(0, 0, nullptr, table.data(), 0);
    EXPECT_TRUE(effects_test::same_pixels(before, screen));
}

// The colour map by a plain search: lowest index among the nearest.
std::array<uint8_t, 256> reference_map(const palette_entry *from, const palette_entry *to) {
    std::array<uint8_t, 256> map{};
    for (int i = 0; i < 256; ++i) {
        // Above the largest possible distance, 3 * 255 = 765, so index 0 is always taken first.
        int best = 1000;
        for (int j = 0; j < 256; ++j) {
            const int d = std::abs(from[i].red - to[j].red) + std::abs(from[i].green - to[j].green) +
                          std::abs(from[i].blue - to[j].blue);
            // Strictly less, so a later colour at the same distance does not replace an earlier
            // one.
            if (d < best) {
                best = d;
                map[i] = static_cast<uint8_t>(j);
            }
        }
    }
    return map;
}

TEST_P(ShadeTest, RemapSendsEveryPixelToTheNearestNewColour) {
    std::mt19937 rng(4);
    std::array<palette_entry, 256> from{}, to{};
    for (auto *p : {&from, &to})
        for (auto &e : *p) e = {static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64),
                                static_cast<uint8_t>(rng() % 64)};
    const auto map = reference_map(from.data(), to.data());
    // The last size has no pixels at all; kremap must cope with it and leave nothing to compare.
    for (auto [w, h] : {std::pair{37, 11}, std::pair{1, 1}, std::pair{64, 2}, std::pair{0, 3}}) {
        BlockPtr b(kallocblock(static_cast<int16_t>(w), static_cast<int16_t>(h)));
        kel_test::fill_random(b, rng, 0.1);
        // kremap changes the block in place, so the old pixels are saved first.
        std::vector<uint8_t> expected(b.pixels(), b.pixels() + w * h);
        for (auto &p : expected) p = map[p];
        kremap(from.data(), b, to.data());
        EXPECT_TRUE(effects_test::same_pixels(expected, std::vector<uint8_t>(b.pixels(), b.pixels() + w * h), w + 1));
    }
    // A null block remaps the whole surface, whatever the clip window.
    effects_test::fill_screen(screen, rng);
    std::vector<uint8_t> expected = screen;
    for (auto &p : expected) p = map[p];
    // If the window were obeyed, only 11 x 11 pixels would change and the comparison would fail.
    kclip(10, 10, 20, 20);
    kremap(from.data(), nullptr, to.data());
    EXPECT_TRUE(effects_test::same_pixels(expected, screen));
}

TEST_P(ShadeTest, RemapEdgeCases) {
    // The same palette of distinct colours changes nothing.
    std::array<palette_entry, 256> p{};
    // i % 64 and i / 64 together give back i, for example 130 becomes (2, 2, 5). No two colours
    // are equal, so each index is nearest to itself alone; a duplicate would be sent to its lowest
    // index.
    for (int i = 0; i < 256; ++i) p[i] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 64), 5};
    std::mt19937 rng(6);
    BlockPtr b(kallocblock(50, 7));
    kel_test::fill_random(b, rng, 0.1);
    std::vector<uint8_t> before(b.pixels(), b.pixels() + 350);
    kremap(p.data(), b, p.data());
    EXPECT_TRUE(effects_test::same_pixels(before, std::vector<uint8_t>(b.pixels(), b.pixels() + 350), 50));

    // Colours 5 and 9 both at distance 2 from old colour 3: 5 wins.
    std::array<palette_entry, 256> from{}, to{};
    // Fills the other entries with a far colour, 159 away from (10, 10, 10), so that only 5 and 9
    // compete.
    for (auto &e : to) e = {63, 63, 63};
    from[3] = {10, 10, 10};
    to[5] = {11, 11, 10};
    to[9] = {10, 12, 10};
    BlockPtr one(kallocblock(1, 1));
    one.at(0, 0) = 3;
    kremap(from.data(), one, to.data());
    EXPECT_EQ(one.at(0, 0), 5);

    // Intensities beyond 63: still the nearest colour.
    from[4] = {255, 255, 255};
    // From (255, 255, 255) this one is 192 + 192 + 193 = 577 away and (63, 63, 63) is 576, so a
    // difference of one decides between sums too large for a byte.
    to[200] = {63, 63, 62};
    one.at(0, 0) = 4;
    kremap(from.data(), one, to.data());
    EXPECT_EQ(one.at(0, 0), 0);  // colour 0 is (63, 63, 63), the nearest
}

}  // namespace
