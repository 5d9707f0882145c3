// Drawing rows: clipped lines, filled rectangles, hollow and filled circles
// of radius 1 to 100, filled ellipses, and the flood fill of a maze.
#include <algorithm>
#include <cstring>

#include "kelos2.h"
#include "peer_libs.h"
#include "peers.h"

namespace peers {
namespace {

// One 320 x 200 surface per library, the toolkit's selected as the screen.
struct Canvas {
    // Both pictures start as W * H zeros. The toolkit keeps a pointer into kel, so whatever is
    // assigned to it later must have this same size.
    std::vector<uint8_t> kel = std::vector<uint8_t>(W * H), plain = std::vector<uint8_t>(W * H);
    BITMAP *al = allegro_picture(W, H);
    SDL_Surface *sdl = sdl_picture(W, H);
    // Needed before a comparison, because the canvas is shared by several rows and still holds
    // what the last one drew.
    void clear() {
        std::fill(kel.begin(), kel.end(), 0);
        std::fill(plain.begin(), plain.end(), 0);
        clear_to_color(al, 0);
        SDL_FillRect(sdl, nullptr, 0);
    }
    void use_kelos2() { kelos2init(W, H, kel.data()); }
};

Canvas &canvas() {
    static Canvas c;
    return c;
}

template <class Fn, class Prepare = void (*)()>
std::function<void(benchmark::State &)> drawing(Fn fn, Prepare prepare = [] {}) {
    return [fn, prepare](benchmark::State &state) {
        // Has to come before use_kelos2. Building the runs of a shape selects a temporary buffer
        // as the toolkit's surface; in the other order the toolkit would go on drawing into that
        // buffer after it was freed.
        prepare();
        Canvas &c = canvas();
        c.use_kelos2();
        uint8_t color = 0;
        for (auto _ : state) {
            // Cycles through 1 to 254: 0 gives 1, 253 gives 254, and 254 gives 1 again. Colour 0
            // is left out, and successive passes write different values.
            color = static_cast<uint8_t>(color % 254 + 1);
            fn(c, color);
            benchmark::ClobberMemory();
        }
    };
}

// Two end points of a line or two opposite corners of a box, both included, in no particular
// order.
struct Seg {
    int x1, y1, x2, y2;
};

// ---- lines -------------------------------------------------------------------

const std::vector<Seg> &segments() {
    static const std::vector<Seg> all = [] {
        std::vector<Seg> v;
        uint32_t seed = 51;
        while (v.size() < 10000) {
            // x runs from -160 to 479 and y from -100 to 299, so many lines cross the screen's
            // edges. A braced list is evaluated from left to right, which keeps the sequence of
            // random numbers, and so the scene, the same everywhere.
            Seg g{static_cast<int>(next_random(seed) % (W + 320)) - 160, static_cast<int>(next_random(seed) % (H + 200)) - 100,
                  static_cast<int>(next_random(seed) % (W + 320)) - 160, static_cast<int>(next_random(seed) % (H + 200)) - 100};
            // Drops horizontal and vertical lines, as well as single points. The loop goes on
            // until 10000 others are found.
            if (g.x1 != g.x2 && g.y1 != g.y2) v.push_back(g);
        }
        return v;
    }();
    return all;
}

// The textbook Bresenham line with a clip test per pixel.
void textbook_line(uint8_t *s, int x0, int y0, int x1, int y1, uint8_t c) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    // dy is kept negative, so err = dx + dy holds the balance of both directions in one number.
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        // The test guards the write alone. The walk continues outside the screen, since the loop
        // ends only at the second end point.
        if (x0 >= 0 && x0 < W && y0 >= 0 && y0 < H) s[y0 * W + x0] = c;
        if (x0 == x1 && y0 == y1) break;
        // Taken once before both tests, so that the x step does not influence the decision on the
        // y step. From (0, 0) to (4, 2), err starts at 2 and the pixels are (0, 0), (1, 1), (2,
        // 1), (3, 2), (4, 2).
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

Row lines_row() {
    return Row{"lines_10000_clipped",
               "10 000 clipped lines",
               {},
               {{Kind::plain, "textbook Bresenham",
                 drawing([](Canvas &c, uint8_t col) {
                     for (const Seg &g : segments()) textbook_line(c.plain.data(), g.x1, g.y1, g.x2, g.y2, col);
                 })},
                {Kind::kelos2, "kline", drawing([](Canvas &, uint8_t col) {
                     ksetcolor(col);
                     // The casts lose nothing: the coordinates lie between -160 and 479.
                     for (const Seg &g : segments())
                         kline(static_cast<int16_t>(g.x1), static_cast<int16_t>(g.y1), static_cast<int16_t>(g.x2),
                               static_cast<int16_t>(g.y2));
                 })},
                {Kind::peer, "allegro line", drawing([](Canvas &c, uint8_t col) {
                     for (const Seg &g : segments()) line(c.al, g.x1, g.y1, g.x2, g.y2, col);
                 })}}};
}

// ---- filled rectangles -----------------------------------------------------------

const std::vector<Seg> &boxes() {
    static const std::vector<Seg> all = [] {
        std::vector<Seg> v;
        uint32_t seed = 52;
        while (v.size() < 2000) {
            Seg g{static_cast<int>(next_random(seed) % (W + 80)) - 40, static_cast<int>(next_random(seed) % (H + 80)) - 40,
                  static_cast<int>(next_random(seed) % (W + 80)) - 40, static_cast<int>(next_random(seed) % (H + 80)) - 40};
            // Rejects boxes that miss the screen entirely. draw_boxes_plain depends on this: after
            // clamping, every box in the list still has at least one row and one column.
            if (std::max(g.x1, g.x2) < 0 || std::min(g.x1, g.x2) >= W || std::max(g.y1, g.y2) < 0 ||
                std::min(g.y1, g.y2) >= H)
                continue;
            v.push_back(g);
        }
        return v;
    }();
    return all;
}

void draw_boxes_plain(Canvas &c, uint8_t col) {
    for (const Seg &g : boxes()) {
        // Sorts the corners, then clamps them to the screen. For x1 = 350 and x2 = 300, l is 300
        // and r is 319, so 20 bytes per row are set. A box wholly outside could make r - l + 1
        // negative, which would turn into a huge size.
        const int l = std::max(0, std::min(g.x1, g.x2)), r = std::min(W - 1, std::max(g.x1, g.x2));
        const int t = std::max(0, std::min(g.y1, g.y2)), b = std::min(H - 1, std::max(g.y1, g.y2));
        for (int y = t; y <= b; ++y) libc_memset(&c.plain[static_cast<size_t>(y) * W + l], col, static_cast<size_t>(r - l + 1));
    }
}
void draw_boxes_kelos2(Canvas &, uint8_t col) {
    ksetcolor(col);
    for (const Seg &g : boxes())
        kbar(static_cast<int16_t>(g.x1), static_cast<int16_t>(g.y1), static_cast<int16_t>(g.x2), static_cast<int16_t>(g.y2));
}
void draw_boxes_allegro(Canvas &c, uint8_t col) {
    for (const Seg &g : boxes()) rectfill(c.al, g.x1, g.y1, g.x2, g.y2, col);
}
void draw_boxes_sdl(Canvas &c, uint8_t col) {
    for (const Seg &g : boxes()) {
        // SDL wants a corner and a size instead of two corners. Both corners belong to the box,
        // hence the + 1: from 10 to 14 is a width of 5. SDL_FillRect does the clipping.
        SDL_Rect r{std::min(g.x1, g.x2), std::min(g.y1, g.y2), std::abs(g.x1 - g.x2) + 1, std::abs(g.y1 - g.y2) + 1};
        SDL_FillRect(c.sdl, &r, col);
    }
}

Row boxes_row() {
    return Row{"filled_rectangles_2000",
               "2000 filled rectangles, clipped",
               [] {
                   // Each box in its own colour, so that the order of drawing shows too.
                   Canvas &c = canvas();
                   c.clear();
                   c.use_kelos2();
                   uint8_t col = 1;
                   for (const Seg &g : boxes()) {
                       ksetcolor(col);
                       kbar(static_cast<int16_t>(g.x1), static_cast<int16_t>(g.y1), static_cast<int16_t>(g.x2),
                            static_cast<int16_t>(g.y2));
                       rectfill(c.al, g.x1, g.y1, g.x2, g.y2, col);
                       SDL_Rect r{std::min(g.x1, g.x2), std::min(g.y1, g.y2), std::abs(g.x1 - g.x2) + 1,
                                  std::abs(g.y1 - g.y2) + 1};
                       SDL_FillRect(c.sdl, &r, col);
                       // Runs from 1 to 255 and then back to 1, so the 256th box has the colour of
                       // the first. Colour 0 is skipped because a box in it could not be told from
                       // the cleared background.
                       col = static_cast<uint8_t>(col % 255 + 1);
                   }
                   std::string why = compare("allegro rectfill", c.kel.data(), pixels_of(c.al).data(), W * H);
                   if (why.empty()) why = compare("sdl2 SDL_FillRect", c.kel.data(), pixels_of(c.sdl).data(), W * H);
                   return why;
               },
               {{Kind::limit, "memset rows", drawing(draw_boxes_plain)},
                {Kind::kelos2, "kbar", drawing(draw_boxes_kelos2)},
                {Kind::peer, "allegro rectfill", drawing(draw_boxes_allegro)},
                {Kind::peer, "sdl2 SDL_FillRect", drawing(draw_boxes_sdl)}}};
}

// ---- circles and ellipses ----------------------------------------------------

struct Shape {
    // Centre and two radii. The circle rows use a alone; the ellipse rows use both.
    int x, y, a, b;
};

const std::vector<Shape> &shapes() {
    static const std::vector<Shape> all = [] {
        std::vector<Shape> v;
        uint32_t seed = 53;
        // Centres are on the screen and radii are 1 to 100, so the shapes are cut only where they
        // reach over an edge.
        for (int i = 0; i < 1000; ++i)
            v.push_back({static_cast<int>(next_random(seed) % W), static_cast<int>(next_random(seed) % H),
                         1 + static_cast<int>(next_random(seed) % 100), 1 + static_cast<int>(next_random(seed) % 100)});
        return v;
    }();
    return all;
}

// The runs that a shape covers on the screen, each row once: what a plain
// loop that already knows the shape's rows writes (the limit of a filled shape).
struct Runs {
    std::vector<std::pair<uint32_t, uint16_t>> runs;  // offset, length
    template <class Draw>
    explicit Runs(Draw draw) {
        std::vector<uint8_t> s(W * H);
        // Leaves the toolkit pointing at s, which is freed when the constructor returns. Whoever
        // builds a Runs must select another surface before drawing again.
        kelos2init(W, H, s.data());
        ksetcolor(1);
        for (const Shape &sh : shapes()) {
            // Clearing before each shape records its pixels in full, even where it overlaps an
            // earlier one. The runs then write as many pixels as drawing the shapes one by one
            // does.
            std::fill(s.begin(), s.end(), 0);
            draw(sh);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W;) {
                    if (!s[y * W + x]) {
                        ++x;
                        continue;
                    }
                    // Finds the end of the run. With pixels 5 to 8 set in row 2, e stops at 9, the
                    // stored pair is offset 645 and length 4, and the scan resumes at 9. The bound
                    // on W keeps a run from continuing into the next row.
                    int e = x;
                    while (e < W && s[y * W + e]) ++e;
                    runs.emplace_back(static_cast<uint32_t>(y * W + x), static_cast<uint16_t>(e - x));
                    x = e;
                }
        }
    }
    void fill(uint8_t *s, uint8_t col) const {
        for (auto [off, n] : runs) libc_memset(s + off, col, n);
    }
};

// The textbook midpoint circle, eight points with a clip test each.
void textbook_circle(uint8_t *s, int cx, int cy, int r, uint8_t c) {
    // x and y walk one eighth of the circle from its top, and d tells whether the next point
    // should also move inwards. The other seven eighths are mirrored from it.
    int x = 0, y = r, d = 1 - r;
    auto put = [&](int px, int py) {
        if (px >= 0 && px < W && py >= 0 && py < H) s[py * W + px] = c;
    };
    while (x <= y) {
        // Where x is 0 or equals y, some of the eight points coincide and are written twice in the
        // same colour.
        put(cx + x, cy + y), put(cx - x, cy + y), put(cx + x, cy - y), put(cx - x, cy - y);
        put(cx + y, cy + x), put(cx - y, cy + x), put(cx + y, cy - x), put(cx - y, cy - x);
        // Both updates use x and y from before the step, so they must come ahead of --y and ++x.
        // For r = 3, d goes -2, 1, 2 and the points are (0, 3), (1, 3), (2, 2); then x is 3, y is
        // 1 and the loop ends.
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    }
}

Row circles_row() {
    return Row{"circles_r1_100",
               "1000 hollow circles, radius 1-100",
               {},
               {{Kind::plain, "textbook midpoint",
                 drawing([](Canvas &c, uint8_t col) {
                     for (const Shape &s : shapes()) textbook_circle(c.plain.data(), s.x, s.y, s.a, col);
                 })},
                {Kind::kelos2, "kcircle", drawing([](Canvas &, uint8_t col) {
                     ksetcolor(col);
                     for (const Shape &s : shapes())
                         kcircle(static_cast<int16_t>(s.x), static_cast<int16_t>(s.y), static_cast<int16_t>(s.a));
                 })},
                {Kind::peer, "allegro circle", drawing([](Canvas &c, uint8_t col) {
                     for (const Shape &s : shapes()) circle(c.al, s.x, s.y, s.a, col);
                 })}}};
}

// Draws in the current colour on the selected surface. The timed entry and circle_runs both use
// it, so the memset limit writes exactly the toolkit's pixels for the circle.
void toolkit_fill_circle(const Shape &s) {
    kfill_circle(static_cast<int16_t>(s.x), static_cast<int16_t>(s.y), static_cast<int16_t>(s.a));
}
void toolkit_fill_ellipse(const Shape &s) {
    kfill_ellipse(static_cast<int16_t>(s.x), static_cast<int16_t>(s.y), static_cast<int16_t>(s.a),
                  static_cast<int16_t>(s.b));
}

const Runs &circle_runs() {
    // Built on the first call. The limit entry passes this function as prepare, so that the costly
    // scan of the shapes happens before the timed loop.
    static const Runs runs(toolkit_fill_circle);
    return runs;
}
const Runs &ellipse_runs() {
    static const Runs runs(toolkit_fill_ellipse);
    return runs;
}

Row filled_circles_row() {
    return Row{"filled_circles_r1_100",
               "1000 filled circles, radius 1-100",
               {},
               {{Kind::limit, "memset of the rows",
                 drawing([](Canvas &c, uint8_t col) { circle_runs().fill(c.plain.data(), col); }, circle_runs)},
                {Kind::kelos2, "kfill_circle", drawing([](Canvas &, uint8_t col) {
                     ksetcolor(col);
                     for (const Shape &s : shapes()) toolkit_fill_circle(s);
                 })},
                {Kind::peer, "allegro circlefill", drawing([](Canvas &c, uint8_t col) {
                     for (const Shape &s : shapes()) circlefill(c.al, s.x, s.y, s.a, col);
                 })}}};
}

Row filled_ellipses_row() {
    return Row{"filled_ellipses_r1_100",
               "1000 filled ellipses, radii 1-100",
               {},
               {{Kind::limit, "memset of the rows",
                 drawing([](Canvas &c, uint8_t col) { ellipse_runs().fill(c.plain.data(), col); }, ellipse_runs)},
                {Kind::kelos2, "kfill_ellipse", drawing([](Canvas &, uint8_t col) {
                     ksetcolor(col);
                     for (const Shape &s : shapes()) toolkit_fill_ellipse(s);
                 })},
                {Kind::peer, "allegro ellipsefill", drawing([](Canvas &c, uint8_t col) {
                     for (const Shape &s : shapes()) ellipsefill(c.al, s.x, s.y, s.a, s.b, col);
                 })}}};
}

// ---- flood fill ------------------------------------------------------------------

// A 320 x 200 maze of one-pixel corridors (colour 1) between walls (colour
// 15): a random spanning tree of the 2 x 2 cell grid.
std::vector<uint8_t> make_maze() {
    std::vector<uint8_t> m(W * H, 15);
    // Gives 159 x 99 cells. Cell (x, y) is the pixel (1 + 2x, 1 + 2y), so the last one is at (317,
    // 197) and a wall remains on every side.
    const int cw = (W - 1) / 2, ch = (H - 1) / 2;
    std::vector<char> in(static_cast<size_t>(cw * ch), 0);
    std::vector<int> frontier;
    uint32_t seed = 54;
    // Joins a cell to the tree, opens its pixel and lists its neighbours. Neighbours already in
    // the tree, or already listed, are pushed again; the main loop sorts them out. Cell 160 is (1,
    // 1) and opens pixel (3, 3).
    auto add = [&](int i) {
        in[static_cast<size_t>(i)] = 1;
        m[static_cast<size_t>(1 + 2 * (i / cw)) * W + 1 + 2 * (i % cw)] = 1;
        const int x = i % cw, y = i / cw;
        if (x > 0) frontier.push_back(i - 1);
        if (x + 1 < cw) frontier.push_back(i + 1);
        if (y > 0) frontier.push_back(i - cw);
        if (y + 1 < ch) frontier.push_back(i + cw);
    };
    add(0);
    while (!frontier.empty()) {
        const size_t k = next_random(seed) % frontier.size();
        const int i = frontier[k];
        // Removes entry k by moving the last one into its place. The order of the list does not
        // matter, as the next pick is random.
        frontier[k] = frontier.back();
        frontier.pop_back();
        // A cell can be listed once for each joined neighbour. Joining it a second time would open
        // another wall and close a loop in the tree.
        if (in[static_cast<size_t>(i)]) continue;
        const int x = i % cw, y = i / cw;
        int joined[4], n = 0;
        if (x > 0 && in[static_cast<size_t>(i - 1)]) joined[n++] = i - 1;
        if (x + 1 < cw && in[static_cast<size_t>(i + 1)]) joined[n++] = i + 1;
        if (y > 0 && in[static_cast<size_t>(i - cw)]) joined[n++] = i - cw;
        if (y + 1 < ch && in[static_cast<size_t>(i + cw)]) joined[n++] = i + cw;
        // n is at least 1, because a cell gets on the list only through a neighbour that has
        // joined, and cells do not leave the tree. The modulo is therefore never by 0.
        const int j = joined[next_random(seed) % static_cast<uint32_t>(n)];
        // Opens the wall pixel halfway between the two cells. For cells (3, 5) and (4, 5), at
        // pixels (7, 11) and (9, 11), it is x = 1 + 3 + 4 = 8 and y = 1 + 5 + 5 = 11.
        m[static_cast<size_t>(1 + (i / cw) + (j / cw)) * W + 1 + (i % cw) + (j % cw)] = 1;
        add(i);
    }
    return m;
}

const std::vector<uint8_t> &maze() {
    static const std::vector<uint8_t> m = make_maze();
    return m;
}

// The plain span-stack flood fill: pop a seed, grow its span, fill it, push
// one seed per run of the target colour on the rows above and below.
void span_stack_fill(uint8_t *s, int x, int y, uint8_t color) {
    // Static so that its memory is reused from call to call; it is cleared before each fill.
    static std::vector<std::pair<int16_t, int16_t>> stack;
    const uint8_t target = s[y * W + x];
    // Without this return the fill would not end, since filled pixels would still match the target
    // and be pushed again.
    if (target == color) return;
    stack.clear();
    stack.emplace_back(x, y);
    while (!stack.empty()) {
        auto [sx, sy] = stack.back();
        stack.pop_back();
        uint8_t *row = s + sy * W;
        // Another span may have filled this pixel after it was pushed, so a stale seed is dropped
        // here.
        if (row[sx] != target) continue;
        int l = sx, r = sx;
        while (l > 0 && row[l - 1] == target) --l;
        while (r < W - 1 && row[r + 1] == target) ++r;
        std::memset(row + l, color, static_cast<size_t>(r - l + 1));
        // Looks for runs only between l and r; a run reaching further is grown when its seed is
        // popped. With l = 2, r = 8 and target pixels at 2, 3 and 6, the seeds are 2 and 6.
        // Testing k == l first also avoids reading n[-1] when l is 0.
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= H) continue;
            const uint8_t *n = s + ny * W;
            for (int k = l; k <= r; ++k)
                if (n[k] == target && (k == l || n[k - 1] != target))
                    stack.emplace_back(static_cast<int16_t>(k), static_cast<int16_t>(ny));
        }
    }
}

// Each pass floods the whole maze from (1, 1), turning its corridors from
// one colour to the other, so that no pass needs the picture restored.
template <class Fn>
std::function<void(benchmark::State &)> flooding(Fn fn) {
    return [fn](benchmark::State &state) {
        Canvas &c = canvas();
        c.use_kelos2();
        // Puts the corridors back to colour 1, whatever an earlier entry left, so that the first
        // pass in colour 2 has work to do.
        c.kel = c.plain = maze();
        set_pixels(c.al, maze().data());
        uint8_t color = 2;
        for (auto _ : state) {
            fn(c, color);
            color = color == 2 ? 1 : 2;
            benchmark::ClobberMemory();
        }
    };
}

Row flood_row() {
    return Row{"flood_fill_maze",
               "flood fill of a 320 x 200 maze",
               [] {
                   Canvas &c = canvas();
                   c.kel = c.plain = maze();
                   c.use_kelos2();
                   set_pixels(c.al, maze().data());
                   ksetcolor(2);
                   kregionfill(1, 1);
                   floodfill(c.al, 1, 1, 2);
                   span_stack_fill(c.plain.data(), 1, 1, 2);
                   std::string why = compare("allegro floodfill", c.kel.data(), pixels_of(c.al).data(), W * H);
                   if (why.empty()) why = compare("plain fill", c.kel.data(), c.plain.data(), W * H);
                   // Equal pictures alone would not show that the fill was complete. All corridors
                   // are connected, so after a fill from (1, 1) no pixel of colour 1 may remain.
                   if (why.empty() && std::count(c.kel.begin(), c.kel.end(), 1) != 0) why = "the fill left corridors";
                   return why;
               },
               {{Kind::plain, "span-stack fill", flooding([](Canvas &c, uint8_t col) { span_stack_fill(c.plain.data(), 1, 1, col); })},
                {Kind::kelos2, "kregionfill", flooding([](Canvas &, uint8_t col) {
                     ksetcolor(col);
                     kregionfill(1, 1);
                 })},
                {Kind::peer, "allegro floodfill", flooding([](Canvas &c, uint8_t col) { floodfill(c.al, 1, 1, col); })}}};
}

// Open areas: a surface of one colour flooded from its centre, each pass
// turning it from one colour to the other, at three sizes.
struct OpenArea {
    int w, h;
    std::vector<uint8_t> kel;
    BITMAP *al;
    OpenArea(int width, int height) : w(width), h(height), kel(static_cast<size_t>(w) * h, 1), al(allegro_picture(w, h)) {
        // allegro_picture starts with zeros, so the bitmap has to be set to the colour 1 that kel
        // already holds.
        clear_to_color(al, 1);
    }
    void use() {
        kelos2init(static_cast<int16_t>(w), static_cast<int16_t>(h), kel.data());
        // Sets the clip rectangle to the whole area. Its corners are inclusive, hence w - 1 and h
        // - 1.
        kclip(0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1));
    }
};

template <int Wd, int Ht>
OpenArea &open_area() {
    static OpenArea a(Wd, Ht);
    return a;
}

template <int Wd, int Ht>
Row open_flood_row(const char *name, const char *title) {
    auto timed = [](auto fn) {
        return [fn](benchmark::State &state) {
            OpenArea &a = open_area<Wd, Ht>();
            a.use();
            uint8_t color = 2;
            for (auto _ : state) {
                fn(a, color);
                color = color == 2 ? 1 : 2;
                benchmark::ClobberMemory();
            }
        };
    };
    // The last member gives the pixels of one pass, 1024 x 768 = 786432 for the largest area, from
    // which the time per pixel is worked out. The memset limit covers the same number of bytes.
    return Row{name,
               title,
               [] {
                   OpenArea &a = open_area<Wd, Ht>();
                   a.use();
                   // Timed passes or an earlier check may have left either colour, so both
                   // pictures are set to 1 before the fill with 2.
                   std::fill(a.kel.begin(), a.kel.end(), 1);
                   clear_to_color(a.al, 1);
                   ksetcolor(2);
                   kregionfill(Wd / 2, Ht / 2);
                   floodfill(a.al, Wd / 2, Ht / 2, 2);
                   std::string why = compare("allegro floodfill", a.kel.data(), pixels_of(a.al).data(), a.kel.size());
                   // Catches the case where both fills stop early at the same pixels: every pixel
                   // must have colour 2, which is 2560 of them for 64 x 40.
                   if (why.empty() && std::count(a.kel.begin(), a.kel.end(), 2) != Wd * Ht) why = "the fill left pixels";
                   return why;
               },
               {memset_limit(size_t{Wd} * Ht),
                {Kind::kelos2, "kregionfill", timed([](OpenArea &, uint8_t col) {
                     ksetcolor(col);
                     kregionfill(Wd / 2, Ht / 2);
                 })},
                {Kind::peer, "allegro floodfill",
                 timed([](OpenArea &a, uint8_t col) { floodfill(a.al, Wd / 2, Ht / 2, col); })}},
               long{Wd} * Ht};
}

std::vector<Row> make() {
    return {lines_row(),
            boxes_row(),
            circles_row(),
            filled_circles_row(),
            filled_ellipses_row(),
            flood_row(),
            open_flood_row<64, 40>("flood_fill_open_64x40", "flood fill of an open 64 x 40 area"),
            open_flood_row<320, 200>("flood_fill_open_320x200", "flood fill of an open 320 x 200 area"),
            open_flood_row<1024, 768>("flood_fill_open_1024x768", "flood fill of an open 1024 x 768 area")};
}

const AddRows added(make);

}  // namespace
}  // namespace peers
