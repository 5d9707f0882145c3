// The text cursor with a fake key test: what is on the surface at each
// poll, how many polls each phase makes, and that everything is put back.
#include <functional>

#include "test_support.h"

namespace {

struct Poll {
    std::vector<uint8_t> screen;  // the surface at the poll
};

std::vector<Poll> polls;
int key_after = -1;                   // the poll (from 1) from which on a key waits; -1: never
const std::vector<uint8_t> *watched;  // the screen the fake key test copies

int fake_keyhit() {
    polls.push_back(Poll{*watched});
    return key_after >= 0 && static_cast<int>(polls.size()) >= key_after;
}

struct Cursor : kel_test::ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        polls.clear();
        key_after = -1;
        watched = &screen;
        kel_set_keyhit(fake_keyhit);
        ktextgrid(0);
        cursor_flash_polls = 0;
        std::mt19937 rng(3);
        for (uint8_t &p : screen) p = static_cast<uint8_t>(rng() % 100 + 1);
    }
    void TearDown() override {
        kel_set_keyhit(nullptr);
        cursor_flash_polls = 0;
        ksetcursor(0, 0);
        ktextgrid(0);
        ScreenTest::TearDown();
    }
    // The surface with the rectangle (corners in either order) filled, cut to the clip window.
    std::vector<uint8_t> with_bar(const std::vector<uint8_t> &s, int x1, int y1, int x2, int y2, uint8_t c) {
        std::vector<uint8_t> out = s;
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
            for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
                if (x >= clip_left && x <= clip_right && y >= clip_top && y <= clip_bottom)
                    out[static_cast<size_t>(y) * W + x] = c;
        return out;
    }
};

TEST_F(Cursor, ShowsTheBarAtThePenAndPutsTheCellBack) {
    ksetcursor(6, 7);
    ksetcolor(200);
    kouttextxy(16, 40, nullptr, "ab");
    const std::vector<uint8_t> before = screen;
    kflashcursor();
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[0].screen, with_bar(before, 32, 46, 39, 47, 200));
    EXPECT_EQ(polls[1].screen, before);
    EXPECT_EQ(screen, before);
}

TEST_F(Cursor, RowsBelowTheSavedCellKeepTheBar) {
    ksetcursor(5, 2);  // top below bottom: the bar covers rows 2-5, rows 0-2 are saved
    ksetcolor(201);
    kouttextxy(100, 50, nullptr, "");
    const std::vector<uint8_t> before = screen;
    kflashcursor();
    EXPECT_EQ(polls[0].screen, with_bar(before, 100, 52, 107, 55, 201));
    EXPECT_EQ(screen, with_bar(before, 100, 53, 107, 55, 201));
}

TEST_F(Cursor, PollsPerPhase) {
    struct Case {
        int16_t setting;
        int key_after;
        size_t polls;
    } cases[] = {
        {0, -1, 2}, {1, -1, 2}, {5, -1, 10}, {5, 1, 2}, {5, 3, 3 + 1}, {-4, -1, 2},
    };
    for (const Case &c : cases) {
        polls.clear();
        key_after = c.key_after;
        cursor_flash_polls = c.setting;
        const std::vector<uint8_t> before = screen;
        kflashcursor();
        EXPECT_EQ(polls.size(), c.polls) << "setting " << c.setting << ", key from poll " << c.key_after;
        EXPECT_EQ(screen, before);
    }
}

TEST_F(Cursor, CellModeLeavesThePenAtTheCellColumn) {
    ktextgrid(1);
    ksetcursor(0, 1);
    ksetcolor(250);
    kouttextxy(3, 2, nullptr, "xy");
    EXPECT_EQ(text_x, 3);
    const std::vector<uint8_t> before = screen;
    kflashcursor();
    EXPECT_EQ(polls[0].screen, with_bar(before, 3, 2, 10, 3, 250));
    EXPECT_EQ(screen, before);
}

// At the surface's edges the saved cell reaches past it (the ninth column
// of the last cell, the rows below the last line): only what lies on the
// surface is saved and put back, and nothing outside it is read.
TEST_F(Cursor, AtTheEdgesOfTheSurface) {
    struct Case {
        int16_t x, y, top, bottom;
    } cases[] = {
        {312, 192, 0, 7}, {316, 100, 0, 7}, {-4, 10, 0, 3}, {100, 196, 2, 7}, {100, -3, 0, 5}, {319, 199, 0, 0},
        {400, 300, 0, 7}, {312, 199, 0, -3},
    };
    kclip(0, 0, 318, 198);
    for (const Case &c : cases) {
        polls.clear();
        ksetcursor(c.top, c.bottom);
        ksetcolor(222);
        kouttextxy(c.x, c.y, nullptr, "");
        const std::vector<uint8_t> before = screen;
        kflashcursor();
        EXPECT_EQ(polls[0].screen, with_bar(before, c.x, c.y + c.top, c.x + 7, c.y + c.bottom, 222))
            << c.x << "," << c.y;
        std::vector<uint8_t> want = before;
        if (c.bottom < 0) {
            // Rows y-3..y saved and put back from row y on, as the grab is laid out.
            want = with_bar(before, c.x, c.y + c.top, c.x + 7, c.y + c.bottom, 222);
            for (int r = 0; r <= -c.bottom; ++r)
                for (int i = 0; i < 9; ++i) {
                    int sx = c.x + i, sy = c.y + c.bottom + r, dy = c.y + r;
                    if (sx < 0 || sx >= W || sy < 0 || sy >= H || dy > clip_bottom || sx > clip_right) continue;
                    want[static_cast<size_t>(dy) * W + sx] = before[static_cast<size_t>(sy) * W + sx];
                }
        }
        EXPECT_EQ(screen, want) << c.x << "," << c.y;
    }
}

}  // namespace
