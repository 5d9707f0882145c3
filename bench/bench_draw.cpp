// Drawing primitives beside plain baselines of the same work: a textbook
// Bresenham line with a clip test per pixel, memset rows for bars, and a
// span-stack flood fill. Every benchmark reports pixels per second (the
// items of Google Benchmark) over the pixels the shapes cover, so a
// primitive and its baseline compare directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "kelos2.h"

namespace {

constexpr int W = 320, H = 200;

struct Seg {
    int16_t x1, y1, x2, y2;
};

std::vector<uint8_t> &screen() {
    static std::vector<uint8_t> s(W * H);
    kelos2init(W, H, s.data());
    return s;
}

int64_t lit_pixels(const std::vector<uint8_t> &s) {
    return static_cast<int64_t>(std::count_if(s.begin(), s.end(), [](uint8_t p) { return p != 0; }));
}

// ---- lines ---------------------------------------------------------------

struct Lines {
    std::vector<Seg> segs;
    int64_t pixels = 0;  // visible pixels of all lines, each line counted alone
    Lines() {
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> px(-160, W + 160), py(-100, H + 100);
        auto &s = screen();
        while (segs.size() < 10000) {
            Seg g{static_cast<int16_t>(px(rng)), static_cast<int16_t>(py(rng)), static_cast<int16_t>(px(rng)),
                  static_cast<int16_t>(py(rng))};
            if (g.x1 == g.x2 || g.y1 == g.y2) continue;  // sloped lines: the walk
            segs.push_back(g);
            std::fill(s.begin(), s.end(), 0);
            ksetcolor(1);
            kline(g.x1, g.y1, g.x2, g.y2);
            pixels += lit_pixels(s);
        }
    }
};
const Lines &lines() {
    static Lines l;
    return l;
}

// The textbook Bresenham line, clip test and address per pixel.
void textbook_line(uint8_t *s, int x0, int y0, int x1, int y1, uint8_t c) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        if (x0 >= 0 && x0 < W && y0 >= 0 && y0 < H) s[y0 * W + x0] = c;
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

void BM_textbook_bresenham_clipped(benchmark::State &state) {
    const auto &l = lines();
    uint8_t *s = screen().data();
    uint8_t c = 0;
    for (auto _ : state) {
        ++c;
        for (const auto &g : l.segs) textbook_line(s, g.x1, g.y1, g.x2, g.y2, c);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * l.pixels);
}

void BM_kline_clipped(benchmark::State &state) {
    const auto &l = lines();
    screen();
    for (auto _ : state) {
        ksetcolor(static_cast<uint8_t>(current_color + 1));
        for (const auto &g : l.segs) kline(g.x1, g.y1, g.x2, g.y2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * l.pixels);
}

// ---- bars ----------------------------------------------------------------

struct Bars {
    std::vector<Seg> rects;    // as given, corners in any order, partly off screen
    std::vector<Seg> clipped;  // the visible part, ordered
    int64_t pixels = 0;
    Bars() {
        std::mt19937 rng(2);
        std::uniform_int_distribution<int> px(-40, W + 40), py(-40, H + 40);
        while (rects.size() < 2000) {
            Seg g{static_cast<int16_t>(px(rng)), static_cast<int16_t>(py(rng)), static_cast<int16_t>(px(rng)),
                  static_cast<int16_t>(py(rng))};
            const int l = std::max<int>(0, std::min(g.x1, g.x2)), r = std::min<int>(W - 1, std::max(g.x1, g.x2));
            const int t = std::max<int>(0, std::min(g.y1, g.y2)), b = std::min<int>(H - 1, std::max(g.y1, g.y2));
            if (l > r || t > b) continue;
            rects.push_back(g);
            clipped.push_back({static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
                               static_cast<int16_t>(b)});
            pixels += static_cast<int64_t>(r - l + 1) * (b - t + 1);
        }
    }
};
const Bars &bars() {
    static Bars b;
    return b;
}

void BM_memset_rows(benchmark::State &state) {
    const auto &b = bars();
    uint8_t *s = screen().data();
    uint8_t c = 0;
    for (auto _ : state) {
        ++c;
        for (const auto &g : b.clipped)
            for (int y = g.y1; y <= g.y2; ++y) std::memset(s + y * W + g.x1, c, static_cast<size_t>(g.x2 - g.x1 + 1));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * b.pixels);
}

void BM_kbar(benchmark::State &state) {
    const auto &b = bars();
    screen();
    for (auto _ : state) {
        ksetcolor(static_cast<uint8_t>(current_color + 1));
        for (const auto &g : b.rects) kbar(g.x1, g.y1, g.x2, g.y2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * b.pixels);
}

// ---- circles and ellipses -------------------------------------------------

struct Shape {
    int16_t x, y, a, b;
};

// Shapes of radius 1 to 100 at random centres, some of them cut by the
// screen's edges, with the pixels each covers when drawn alone.
struct Shapes {
    std::vector<Shape> shapes;
    int64_t pixels = 0;
    template <class Draw>
    Shapes(unsigned seed, Draw draw) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1), radius(1, 100);
        auto &s = screen();
        for (int i = 0; i < 1000; ++i) {
            Shape sh{static_cast<int16_t>(px(rng)), static_cast<int16_t>(py(rng)), static_cast<int16_t>(radius(rng)),
                     static_cast<int16_t>(radius(rng))};
            shapes.push_back(sh);
            std::fill(s.begin(), s.end(), 0);
            ksetcolor(1);
            draw(sh);
            pixels += lit_pixels(s);
        }
    }
};

template <class Draw>
void run_shapes(benchmark::State &state, const Shapes &set, Draw draw) {
    screen();
    for (auto _ : state) {
        ksetcolor(static_cast<uint8_t>(current_color + 1));
        for (const auto &sh : set.shapes) draw(sh);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * set.pixels);
}

void draw_circle(const Shape &s) { kcircle(s.x, s.y, s.a); }
void draw_fill_circle(const Shape &s) { kfill_circle(s.x, s.y, s.a); }
void draw_fill_ellipse(const Shape &s) { kfill_ellipse(s.x, s.y, s.a, s.b); }

void BM_kcircle(benchmark::State &state) {
    static const Shapes set(3, draw_circle);
    run_shapes(state, set, draw_circle);
}
void BM_kfill_circle(benchmark::State &state) {
    static const Shapes set(3, draw_fill_circle);
    run_shapes(state, set, draw_fill_circle);
}
void BM_kfill_ellipse(benchmark::State &state) {
    static const Shapes set(4, draw_fill_ellipse);
    run_shapes(state, set, draw_fill_ellipse);
}

// ---- region fill ------------------------------------------------------------

// A 320 x 200 maze of one-pixel corridors (colour 1) between walls
// (colour 15): a randomised spanning tree of the 2 x 2 cell grid, grown by
// joining each cell to a random already-joined neighbour in a random order
// of the frontier.
std::vector<uint8_t> make_maze() {
    std::vector<uint8_t> m(W * H, 15);
    const int cw = (W - 1) / 2, ch = (H - 1) / 2;
    std::vector<char> in(static_cast<size_t>(cw * ch), 0);
    std::vector<int> frontier;
    std::mt19937 rng(5);
    auto cell = [&](int i) -> uint8_t & { return m[static_cast<size_t>(1 + 2 * (i / cw)) * W + 1 + 2 * (i % cw)]; };
    auto add = [&](int i) {
        in[static_cast<size_t>(i)] = 1;
        cell(i) = 1;
        const int x = i % cw, y = i / cw;
        if (x > 0) frontier.push_back(i - 1);
        if (x + 1 < cw) frontier.push_back(i + 1);
        if (y > 0) frontier.push_back(i - cw);
        if (y + 1 < ch) frontier.push_back(i + cw);
    };
    add(0);
    while (!frontier.empty()) {
        const size_t k = rng() % frontier.size();
        const int i = frontier[k];
        frontier[k] = frontier.back();
        frontier.pop_back();
        if (in[static_cast<size_t>(i)]) continue;
        const int x = i % cw, y = i / cw;
        int joined[4], n = 0;
        if (x > 0 && in[static_cast<size_t>(i - 1)]) joined[n++] = i - 1;
        if (x + 1 < cw && in[static_cast<size_t>(i + 1)]) joined[n++] = i + 1;
        if (y > 0 && in[static_cast<size_t>(i - cw)]) joined[n++] = i - cw;
        if (y + 1 < ch && in[static_cast<size_t>(i + cw)]) joined[n++] = i + cw;
        const int j = joined[rng() % n];
        m[static_cast<size_t>(1 + (i / cw) + (j / cw)) * W + 1 + (i % cw) + (j % cw)] = 1;  // the wall between
        add(i);
    }
    return m;
}

// The plain span-stack flood fill: pop a seed, grow its span, fill it,
// push one seed per run of the target colour on the rows above and below.
void span_stack_fill(uint8_t *s, int x, int y, uint8_t color, std::vector<std::pair<int16_t, int16_t>> &stack) {
    const uint8_t target = s[y * W + x];
    if (target == color) return;
    stack.clear();
    stack.emplace_back(x, y);
    while (!stack.empty()) {
        auto [sx, sy] = stack.back();
        stack.pop_back();
        uint8_t *row = s + sy * W;
        if (row[sx] != target) continue;
        int l = sx, r = sx;
        while (l > 0 && row[l - 1] == target) --l;
        while (r < W - 1 && row[r + 1] == target) ++r;
        std::memset(row + l, color, static_cast<size_t>(r - l + 1));
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= H) continue;
            const uint8_t *n = s + ny * W;
            for (int k = l; k <= r; ++k)
                if (n[k] == target && (k == l || n[k - 1] != target)) stack.emplace_back(k, ny);
        }
    }
}

struct Maze {
    std::vector<uint8_t> picture = make_maze();
    int64_t pixels = std::count(picture.begin(), picture.end(), 1);
};
const Maze &maze() {
    static Maze m;
    return m;
}

// Each pass floods the whole maze, turning its corridors from one colour
// to the other, so no pass needs the picture restored.
void BM_span_stack_fill_maze(benchmark::State &state) {
    const auto &m = maze();
    auto &s = screen();
    s = m.picture;
    std::vector<std::pair<int16_t, int16_t>> stack;
    stack.reserve(W * H);
    uint8_t c = 2;
    for (auto _ : state) {
        span_stack_fill(s.data(), 1, 1, c, stack);
        c = c == 2 ? 1 : 2;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * m.pixels);
}

void BM_kregionfill_maze(benchmark::State &state) {
    const auto &m = maze();
    auto &s = screen();
    s = m.picture;
    uint8_t c = 2;
    for (auto _ : state) {
        ksetcolor(c);
        kregionfill(1, 1);
        c = c == 2 ? 1 : 2;
        benchmark::ClobberMemory();
    }
    if (std::count(s.begin(), s.end(), 15) + m.pixels != W * H) state.SkipWithError("the fill left the maze");
    state.SetItemsProcessed(state.iterations() * m.pixels);
}

}  // namespace

BENCHMARK(BM_textbook_bresenham_clipped);
BENCHMARK(BM_kline_clipped);
BENCHMARK(BM_memset_rows);
BENCHMARK(BM_kbar);
BENCHMARK(BM_kcircle);
BENCHMARK(BM_kfill_circle);
BENCHMARK(BM_kfill_ellipse);
BENCHMARK(BM_span_stack_fill_maze);
BENCHMARK(BM_kregionfill_maze);
