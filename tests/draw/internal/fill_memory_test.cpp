// The region fill when its span records run out part-way.
#include <cstdlib>

#include "draw/fill.h"
#include "draw_support.h"

using namespace draw_test;

namespace {

// Record memory that gives out after a set number of records and counts
// what is still held.
int records_left = 0;
int records_held = 0;
int records_peak = 0;

void *limited_allocate(size_t bytes) {
    if (records_left == 0) return nullptr;
    --records_left;
    ++records_held;
    records_peak = std::max(records_peak, records_held);
    return std::malloc(bytes);
}
void counted_release(void *p) {
    --records_held;
    std::free(p);
}
const kel::FillSpanMemory limited = {limited_allocate, counted_release};

class FillMemoryTest : public kel_test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        records_held = records_peak = 0;
        kel::set_fill_span_memory(&limited);
    }
    void TearDown() override {
        kel::set_fill_span_memory(nullptr);
        ScreenTest::TearDown();
    }
    // A serpentine corridor: full rows joined by single pixels at
    // alternate ends, so that the path grows one record per row and join.
    void draw_serpentine() {
        kcls(15);
        ksetcolor(0);
        for (int y = 1; y < H - 1; y += 2) kbar(1, static_cast<int16_t>(y), W - 2, static_cast<int16_t>(y));
        for (int y = 2; y < H - 1; y += 2) {
            const int16_t x = (y / 2) % 2 ? W - 2 : 1;
            kputpixel(x, static_cast<int16_t>(y));
        }
    }
};

TEST_F(FillMemoryTest, RunningOutReleasesEveryRecordAndLeavesThePartFilled) {
    for (int budget : {0, 1, 2, 17, 60}) {
        SCOPED_TRACE(budget);
        draw_serpentine();
        records_left = budget;
        ksetcolor(4);
        kel_clear_error();
        kregionfill(1, 1);
        EXPECT_EQ(records_held, 0);
        EXPECT_EQ(kel_error(), KEL_ERR_MEMORY);
        const long filled = std::count(screen.begin(), screen.end(), 4);
        // The records granted fill corridor rows (318 pixels) and the
        // one-pixel joins between them in turn; the one that could not be
        // had fills nothing.
        EXPECT_EQ(filled, (budget + 1) / 2 * (W - 2) + budget / 2) << "budget " << budget;
    }
}

// Running out part-way shows the order of the walk: each span's row below
// is worked through before its row above. Records the walk has returned
// from serve again, so a budget limits the depth of the path: from row 100
// the path down is 100 records deep, the path up 101.
TEST_F(FillMemoryTest, WorksBelowBeforeAbove) {
    const struct {
        int budget;
        int first_row, last_row;  // the rows filled
    } cases[] = {{1, 100, 100}, {2, 100, 101}, {50, 100, 149}, {100, 1, 199}, {101, 0, 199}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.budget);
        kcls(0);
        kclip(10, 0, 300, 199);
        records_left = c.budget;
        ksetcolor(4);
        kregionfill(50, 100);
        for (int y = 0; y < H; ++y)
            EXPECT_EQ(at(10, y) == 4 && at(300, y) == 4, y >= c.first_row && y <= c.last_row) << y;
        EXPECT_EQ(std::count(screen.begin(), screen.end(), 4), (c.last_row - c.first_row + 1) * 291);
        EXPECT_EQ(records_held, 0);
    }
}

TEST_F(FillMemoryTest, RunningOutAfterReturnsReleasesKeptRecordsToo) {
    // Noise makes a walk that returns and descends again many times; each
    // budget stops it somewhere else. What got filled is always part of the
    // region the whole fill would have filled.
    std::mt19937 rng(51);
    for (int budget = 1; budget < 120; budget += 7) {
        SCOPED_TRACE(budget);
        for (auto &p : screen) p = rng() % 100 < 60 ? 0 : 15;
        screen[static_cast<size_t>(100) * W + 160] = 0;
        std::vector<uint8_t> whole = screen;
        reference_flood(whole, 160, 100, {0, 0, W - 1, H - 1}, 4);
        records_left = budget;
        ksetcolor(4);
        kregionfill(160, 100);
        EXPECT_EQ(records_held, 0);
        for (size_t i = 0; i < screen.size(); ++i)
            if (screen[i] == 4) {
                ASSERT_EQ(whole[i], 4) << i;
            }
    }
}

TEST_F(FillMemoryTest, HoldsOneRecordPerLevelOfThePathOnly) {
    // A plain surface filled from the top row: one span per row, each the
    // child of the one above, so the path is as deep as the surface is tall...
    kcls(0);
    records_left = 1 << 30;
    ksetcolor(4);
    kregionfill(10, 0);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 4), W * H);
    EXPECT_EQ(records_peak, H);
    EXPECT_EQ(records_held, 0);
    // ...and an open area costs no more than its depth, not its size.
    kcls(0);
    ksetcolor(15);
    kbar(0, 100, 159, 100);
    records_peak = 0;
    ksetcolor(4);
    kregionfill(300, 150);
    EXPECT_LE(records_peak, 2 * H);
    EXPECT_EQ(records_held, 0);
}

}  // namespace
