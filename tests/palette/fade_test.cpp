// Fades: the step rules, and the timed fades watched through a recording
// sleep hook (how often, how long, and the palette table at each wait).
#include <array>
#include <vector>

#include "test_support.h"

namespace {

using Palette = std::array<palette_entry, 256>;
using Table = std::array<std::array<uint8_t, 4>, 256>;

// One call of the sleep hook: the delay it was asked for and a full copy of the table. A copy is
// needed because the fade goes on to overwrite palette_table.
struct Sleep {
    uint32_t ms;
    Table table;  // palette_table when the wait began
};
// Global because the hook is a plain function that receives nothing but the delay. SetUp clears
// it, so indexes and counts start at 0 in each Fade test.
std::vector<Sleep> sleeps;

// Returns at once without waiting, so a fade runs at full speed whatever delay it is given.
void recording_sleep(uint32_t ms) {
    Sleep s{ms, {}};
    std::memcpy(s.table.data(), palette_table, sizeof palette_table);
    sleeps.push_back(s);
}

class Fade : public ::testing::Test {
protected:
    void SetUp() override {
        sleeps.clear();
        // 0x55 is 85, above the 0-63 range, and differs from the 0 a fade puts in the fourth byte.
        // An entry that still shows it has not been written.
        std::memset(palette_table, 0x55, sizeof palette_table);
        kel_set_sleep(recording_sleep);
    }
    void TearDown() override { kel_set_sleep(nullptr); }
};

// All values stay within 0 to 63, and the three intensities of an entry run differently. Entry 70,
// for example, is {6, 33, 57}, so mixed-up channels or entries are noticed.
Palette mixed_palette() {
    Palette p{};
    for (int i = 0; i < 256; ++i)
        p[i] = palette_entry{static_cast<uint8_t>(i % 64), static_cast<uint8_t>((i * 5 + 3) % 64),
                             static_cast<uint8_t>(63 - i % 64)};
    return p;
}

bool same(const palette_entry &a, const palette_entry &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Table entry i as the user colour it shows (and its zero byte).
palette_entry shown(const Table &t, int i) { return palette_entry{t[i][2], t[i][1], t[i][0]}; }

// The k-th step of a fade of one intensity from a to b, each step by at most 1.
uint8_t after_steps(int a, int b, int k) {
    // Clamped at b, so more steps than needed do no harm: from 0 to 5, step 3 gives 3 and step 7
    // gives 5.
    if (a < b) return static_cast<uint8_t>(a + k < b ? a + k : b);
    // Also handles a == b, where the result is b for any k.
    return static_cast<uint8_t>(a - k > b ? a - k : b);
}

// Entry 0 is stepped once by each rule: out goes down and stops at 0, in goes up and stops at the
// target, between goes either way.
TEST(FadeStep, OneStepRules) {
    struct Case {
        const char *call;
        palette_entry current, target, expected;
    } cases[] = {
        {"out", {0, 1, 2}, {}, {0, 0, 1}},
        {"in", {8, 3, 5}, {10, 0, 5}, {9, 3, 5}},  // never downwards
        {"between", {8, 3, 5}, {10, 0, 5}, {9, 2, 5}},
        {"between", {0, 255, 63}, {255, 0, 63}, {1, 254, 63}},
    };
    for (const Case &c : cases) {
        Palette cur{}, tgt{};
        // The other 255 entries get 7 while their targets are 0, so an out or between step that
        // strays past the range would turn one into 6.
        cur.fill(palette_entry{7, 7, 7});
        cur[0] = c.current;
        tgt[0] = c.target;
        Palette before = cur;
        std::string call = c.call;
        if (call == "out") kfade_out_once(0, 0, cur.data());
        // The argument order differs: the in step takes the target first and changes its last
        // argument, while the between step changes its first.
        if (call == "in") kfade_in_once(0, 0, tgt.data(), cur.data());
        if (call == "between") kfade_between_once(0, 0, cur.data(), tgt.data());
        EXPECT_TRUE(same(cur[0], c.expected)) << call << ": " << int(cur[0].red) << "," << int(cur[0].green) << ","
                                              << int(cur[0].blue);
        for (int i = 1; i < 256; ++i) ASSERT_TRUE(same(cur[i], before[i])) << call << " touched entry " << i;
    }
}

// Every range length, so that the wide and the narrow part of a step both
// meet entries at every position: equal to the rule applied byte by byte.
TEST(FadeStep, RangesOfEveryLengthMatchThePlainRule) {
    Palette cur = mixed_palette(), tgt{};
    // Red falls, blue rises and green stays at 31, so the targets lie above, below and on the
    // current values in different entries.
    for (int i = 0; i < 256; ++i) tgt[i] = palette_entry{static_cast<uint8_t>(255 - i), 31, static_cast<uint8_t>(i)};
    // For a first above 0 the inner loop begins at first - 1, an empty range that must change
    // nothing. For first = 0 it begins at 0, because a byte cannot hold -1.
    for (int first : {0, 1, 5, 17, 200, 255})
        for (int last = first > 0 ? first - 1 : 0; last < 256; last += 7) {
            Palette a = cur, b = cur, c = cur;
            kfade_out_once(static_cast<uint8_t>(first), static_cast<uint8_t>(last), a.data());
            kfade_in_once(static_cast<uint8_t>(first), static_cast<uint8_t>(last), tgt.data(), b.data());
            kfade_between_once(static_cast<uint8_t>(first), static_cast<uint8_t>(last), c.data(), tgt.data());
            // Views both palettes as 768 single bytes, three per entry. Byte 52 is the green of
            // entry 17, since 52 / 3 is 17 with 1 left over.
            const uint8_t *p = &cur[0].red, *t = &tgt[0].red;
            for (int k = 0; k < 768; ++k) {
                bool inside = last >= first && k / 3 >= first && k / 3 <= last;
                int out = inside ? p[k] - (p[k] > 0) : p[k];
                int in = inside ? p[k] + (p[k] < t[k]) : p[k];
                // Each comparison counts as 1 or 0. With p = 5 and t = 9 this is 5 + 1 - 0 = 6,
                // and with equal values nothing changes.
                int between = inside ? p[k] + (p[k] < t[k]) - (p[k] > t[k]) : p[k];
                ASSERT_EQ((&a[0].red)[k], out) << first << ".." << last << " byte " << k;
                ASSERT_EQ((&b[0].red)[k], in) << first << ".." << last << " byte " << k;
                ASSERT_EQ((&c[0].red)[k], between) << first << ".." << last << " byte " << k;
            }
        }
}

TEST_F(Fade, FadeOutSleepsAfterEachOfItsSixtyFourSteps) {
    Palette p = mixed_palette(), before = p;
    kfade_out(16, 31, 7, p.data());
    // No value here is above 63, so the last of the 64 steps moves nothing, but it is still made
    // and waited for.
    ASSERT_EQ(sleeps.size(), 64u);
    for (size_t k = 0; k < sleeps.size(); ++k) {
        EXPECT_EQ(sleeps[k].ms, 7u);
        // The table is set before the wait: at wait k it shows step k + 1.
        for (int i = 0; i < 256; ++i) {
            palette_entry s = shown(sleeps[k].table, i);
            if (i < 16 || i > 31) {
                ASSERT_EQ(sleeps[k].table[i][0], 0x55) << "entry " << i << " outside the range";
                continue;
            }
            int n = static_cast<int>(k) + 1;
            ASSERT_TRUE(same(s, {after_steps(p[i].red, 0, n), after_steps(p[i].green, 0, n),
                                 after_steps(p[i].blue, 0, n)}))
                << "step " << n << " entry " << i;
            ASSERT_EQ(sleeps[k].table[i][3], 0);
        }
    }
    // The caller's palette comes back unchanged, although every step showed darker colours: the
    // fade must not darken p itself.
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(same(p[i], before[i]));
}

TEST_F(Fade, FadeOutOfTheWholePaletteWithNoDelay) {
    Palette p = mixed_palette(), before = p;
    kfade_out(0, 255, 0, p.data());
    ASSERT_EQ(sleeps.size(), 64u);
    for (const Sleep &s : sleeps) EXPECT_EQ(s.ms, 0u);
    // The OR of the four bytes is 0 just when each of them is, so one check covers the colours and
    // the fourth byte.
    for (auto &e : palette_table) ASSERT_EQ(e[0] | e[1] | e[2] | e[3], 0);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(same(p[i], before[i]));
}

TEST_F(Fade, FadeInStartsBlackAndEndsOnThePalette) {
    Palette p = mixed_palette(), before = p;
    // 64 steps up from black reach 64 at most. Of this entry, green arrives exactly, while red and
    // blue are still short of 70 and 200 at the end.
    p[40] = palette_entry{70, 64, 200};  // above the 0-63 range
    kfade_in(0, 255, 10, p.data());
    ASSERT_EQ(sleeps.size(), 64u);
    for (size_t k = 0; k < sleeps.size(); ++k) {
        EXPECT_EQ(sleeps[k].ms, 10u);
        int n = static_cast<int>(k) + 1;
        // Steps of 13 keep the output small and visit 39 and 52, so the raised entry 40 is not
        // among those checked here.
        for (int i = 0; i < 256; i += 13) {
            palette_entry s = shown(sleeps[k].table, i);
            ASSERT_TRUE(same(s, {after_steps(0, p[i].red, n), after_steps(0, p[i].green, n),
                                 after_steps(0, p[i].blue, n)}))
                << "step " << n << " entry " << i;
        }
    }
    for (int i = 0; i < 256; ++i) {
        if (i == 40) continue;
        ASSERT_TRUE(same(p[i], before[i])) << i;
        ASSERT_TRUE(same(shown(sleeps.back().table, i), before[i])) << i;
    }
    // The values reached are written back to the caller's palette: 70 and 200 become 64. The other
    // entries, at 63 or less, arrive at their own values and so look unchanged.
    EXPECT_TRUE(same(p[40], {64, 64, 64}));
}

// A range of two entries. Their neighbours keep the 0x55 filler in the table, so the black start
// must also be limited to the range.
TEST_F(Fade, FadeInTouchesOnlyItsRange) {
    Palette p = mixed_palette(), before = p;
    kfade_in(100, 101, 3, p.data());
    ASSERT_EQ(sleeps.size(), 64u);
    for (int i = 0; i < 256; ++i) {
        if (i == 100 || i == 101)
            EXPECT_TRUE(same(shown(sleeps.back().table, i), before[i]));
        else
            EXPECT_EQ(palette_table[i][0], 0x55) << i;
        EXPECT_TRUE(same(p[i], before[i])) << i;
    }
}

TEST_F(Fade, EmptyRangesStillWaitEveryStep) {
    Palette p = mixed_palette(), q = mixed_palette(), before = p;
    // A copy of the filled table, taken before the first fade, to prove that three fades over an
    // empty range write nothing.
    Table untouched;
    std::memcpy(untouched.data(), palette_table, sizeof palette_table);
    kfade_out(10, 5, 20, p.data());
    EXPECT_EQ(sleeps.size(), 64u);
    kfade_in(10, 5, 20, p.data());
    EXPECT_EQ(sleeps.size(), 128u);
    kfade_between(10, 5, 20, p.data(), q.data());
    // Out and in make 64 waits each, between makes 255, one for each possible difference of a
    // byte: 383 in total.
    EXPECT_EQ(sleeps.size(), 128u + 255u);
    for (const Sleep &s : sleeps) EXPECT_EQ(s.ms, 20u);
    EXPECT_EQ(std::memcmp(untouched.data(), palette_table, sizeof palette_table), 0);
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(same(p[i], before[i]));
}

// The order is the reverse of fading out and in: wait first, then set the table. The last table is
// therefore set after the last wait and has to be checked in palette_table itself.
TEST_F(Fade, FadeBetweenWaitsBeforeSettingTheTable) {
    Palette cur{}, tgt{};
    cur[3] = palette_entry{0, 255, 9};
    tgt[3] = palette_entry{255, 0, 9};
    tgt[4] = palette_entry{1, 1, 1};  // outside the range
    kfade_between(2, 3, 1, cur.data(), tgt.data());
    ASSERT_EQ(sleeps.size(), 255u);
    // Wait k sees the table of step k (none at the first wait).
    EXPECT_EQ(sleeps[0].table[3][2], 0x55);
    for (size_t k = 1; k < sleeps.size(); ++k) {
        // The table stores blue, green, red, so index 2 is the red that climbs from 0. At wait 100
        // it is 100 and green is 155.
        ASSERT_EQ(sleeps[k].table[3][2], k) << k;
        ASSERT_EQ(sleeps[k].table[3][1], 255 - k) << k;
        ASSERT_EQ(sleeps[k].table[3][0], 9);
    }
    // Unlike kfade_out, this fade leaves the caller's current palette at the target within the
    // range. Entry 4 keeps its 0 because the range ends at 3.
    EXPECT_TRUE(same(cur[3], tgt[3]));
    EXPECT_TRUE(same(cur[4], {0, 0, 0}));
    EXPECT_TRUE(same(shown(*reinterpret_cast<Table *>(palette_table), 3), tgt[3]));
}

TEST_F(Fade, FadeBetweenEqualPalettesStillMakesEveryStep) {
    Palette cur = mixed_palette(), tgt = cur;
    // The number of steps is fixed and does not depend on how far the colours are apart, so equal
    // palettes take 255 waits too.
    kfade_between(0, 255, -1, cur.data(), tgt.data());
    ASSERT_EQ(sleeps.size(), 255u);
    EXPECT_EQ(sleeps[0].ms, 0xFFFFFFFFu);  // the delay's 32 bits, unchanged
    // Nothing had to move, yet the table no longer holds the filler: the range is written to it
    // even when the colours stay the same.
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(same(shown(*reinterpret_cast<Table *>(palette_table), i), tgt[i]));
}

}  // namespace
