// The triangle members on 10 000 random triangles of about 500 pixels each,
// and the polygon calls on 10 000 random convex octagons of about 500
// pixels, all wholly on the 320 x 200 screen. Every benchmark reports
// pixels per second (the items of Google Benchmark) over the pixels each
// call writes, and the time per shape as the counter time_per_shape. The
// texture lies on each triangle at its own scale from a random texel on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kelos2.h"

namespace {

constexpr int W = 320, H = 200, Shapes = 10000;

std::vector<uint8_t> &screen() {
    static std::vector<uint8_t> s(W * H);
    return s;
}

// Random triangles scaled to an area of about 500 pixels, none too thin
// (each angle at least about 15 degrees), placed wholly on the screen.
std::vector<triangle_vertex> make_triangles() {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), px(40, W - 40), py(40, H - 40);
    std::uniform_int_distribution<int> col(0, 255), tex(0, 255);
    std::vector<triangle_vertex> v;
    while (v.size() < 3 * static_cast<size_t>(Shapes)) {
        double x[3], y[3];
        for (int i = 0; i < 3; ++i) x[i] = unit(rng), y[i] = unit(rng);
        const double area = std::abs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0])) / 2;
        double min_sin = 1;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            const double ax = x[j] - x[i], ay = y[j] - y[i], bx = x[k] - x[i], by = y[k] - y[i];
            min_sin = std::min(min_sin, 2 * area / (std::hypot(ax, ay) * std::hypot(bx, by)));
        }
        if (area < 1e-3 || min_sin < 0.26) continue;
        const double scale = std::sqrt(500.0 / area), cx = px(rng), cy = py(rng);
        // The texture is laid on the triangle at its own scale, from a
        // random texel on.
        const int u0 = tex(rng), v0 = tex(rng);
        for (int i = 0; i < 3; ++i) {
            triangle_vertex t;
            t.x = static_cast<int16_t>(std::lround(cx + x[i] * scale));
            t.y = static_cast<int16_t>(std::lround(cy + y[i] * scale));
            t.u = u0 + t.x;
            t.v = v0 + t.y;
            t.color = static_cast<uint16_t>(col(rng));
            v.push_back(t);
        }
    }
    return v;
}

// Convex octagons of about 500 pixels: eight angles round a circle of
// radius 13.3, in order, each radius varied a little.
std::vector<poly_point> make_octagons() {
    std::mt19937 rng(2025);
    std::uniform_real_distribution<double> jitter(-0.25, 0.25), rad(-1.0, 1.0), px(30, W - 30), py(30, H - 30);
    std::uniform_int_distribution<int> col(0, 255), tex(0, 63);
    std::vector<poly_point> p;
    for (int s = 0; s < Shapes; ++s) {
        const double cx = px(rng), cy = py(rng);
        for (int i = 0; i < 8; ++i) {
            const double a = (i + jitter(rng)) * 6.283185307179586 / 8, r = 13.3 + rad(rng);
            p.push_back({static_cast<int16_t>(std::lround(cx + r * std::cos(a))),
                         static_cast<int16_t>(std::lround(cy + r * std::sin(a))), static_cast<int16_t>(col(rng)),
                         static_cast<int16_t>(tex(rng))});
        }
    }
    return p;
}

struct Scene {
    std::vector<triangle_vertex> triangles = make_triangles();
    std::vector<poly_point> octagons = make_octagons();
    std::vector<uint8_t> table = std::vector<uint8_t>(65536);
    block texture = nullptr, small_texture = nullptr;
    Scene() {
        kelos2init(W, H, screen().data());
        kinitpoly(H);
        kinit_triangle_renderer(H);
        std::mt19937 rng(3);
        for (auto &t : table) t = static_cast<uint8_t>(1 + rng() % 255);
        texture = kallocblock(256, 256);
        small_texture = kallocblock(256, 64);
        for (int i = 0; i < 65536; ++i) texture[4 + i] = static_cast<uint8_t>(1 + rng() % 255);
        for (int i = 0; i < 256 * 64; ++i) small_texture[4 + i] = static_cast<uint8_t>(1 + rng() % 255);
    }
};
Scene &scene() {
    static Scene s;
    return s;
}

// Pixels that draw writes over all shapes, counted shape by shape on a
// cleared screen (every written pixel becomes nonzero: colours, texels and
// tables hold no 0).
template <typename Draw>
int64_t count_pixels(int shapes, Draw draw) {
    auto &s = screen();
    int64_t n = 0;
    ksetcolor(1);
    for (int i = 0; i < shapes; ++i) {
        std::fill(s.begin(), s.end(), 0);
        draw(i);
        n += std::count_if(s.begin(), s.end(), [](uint8_t p) { return p != 0; });
    }
    return n;
}

template <typename Draw>
void run(benchmark::State &state, Draw draw) {
    scene();
    // The scene's own screen, whatever ran before (a benchmark may leave the
    // toolkit drawing on a screen of its own that is gone).
    kelos2init(W, H, screen().data());
    static const int64_t pixels = count_pixels(Shapes, draw);  // one per Draw type, so per benchmark
    ksetcolor(1);
    for (auto _ : state) {
        for (int i = 0; i < Shapes; ++i) draw(i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    // Seconds per shape, printed with an SI prefix (n: nanoseconds).
    state.counters["time_per_shape"] = benchmark::Counter(static_cast<double>(state.iterations()) * Shapes,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

triangle_vertex *tri(int i) { return &scene().triangles[3 * static_cast<size_t>(i)]; }
poly_point *oct(int i) { return &scene().octagons[8 * static_cast<size_t>(i)]; }

void BM_triangle_solid(benchmark::State &state) {
    run(state, [](int i) { ktriangle_solid(tri(i)); });
}
void BM_triangle_gouraud(benchmark::State &state) {
    run(state, [](int i) { ktriangle_gouraud(tri(i)); });
}
void BM_triangle_translucent_gouraud(benchmark::State &state) {
    run(state, [](int i) { ktriangle_translucent_gouraud(tri(i), scene().table.data()); });
}
void BM_triangle_texture(benchmark::State &state) {
    run(state, [](int i) { ktriangle_texture(tri(i), scene().texture); });
}
void BM_triangle_flat_shaded_texture(benchmark::State &state) {
    run(state, [](int i) { ktriangle_flat_shaded_texture(tri(i), scene().texture, 7, scene().table.data()); });
}
void BM_triangle_gouraud_shaded_texture(benchmark::State &state) {
    run(state, [](int i) { ktriangle_gouraud_shaded_texture(tri(i), scene().texture, scene().table.data()); });
}
void BM_triangle_translucent_texture(benchmark::State &state) {
    run(state, [](int i) { ktriangle_translucent_texture(tri(i), scene().texture, scene().table.data()); });
}

void BM_solidpoly_octagon(benchmark::State &state) {
    run(state, [](int i) { ksolidpoly(oct(i), 8, 0, 0, khline); });
}
void BM_gouraudpoly_octagon(benchmark::State &state) {
    run(state, [](int i) { kgouraudpoly(oct(i), 8, 0, 0); });
}
void BM_texturedpoly_octagon(benchmark::State &state) {
    // Texture columns 0-255 would run past the rows of a 256-wide texture
    // only within it: the rows are 0-63 of a 256 x 64 texture.
    run(state, [](int i) { ktexturedpoly(oct(i), 8, 0, 0, scene().small_texture, 0); });
}
void BM_scanpoly_octagon(benchmark::State &state) {
    // Converted once, drawn as often as the others.
    static std::vector<scan_polygon> converted = [] {
        std::vector<scan_polygon> v(Shapes);
        for (int i = 0; i < Shapes; ++i) kscan_convertpoly(oct(i), 8, &v[static_cast<size_t>(i)]);
        return v;
    }();
    run(state, [](int i) { kdraw_scanpoly(0, 0, &converted[static_cast<size_t>(i)], khline); });
}

}  // namespace

BENCHMARK(BM_triangle_solid);
BENCHMARK(BM_triangle_gouraud);
BENCHMARK(BM_triangle_translucent_gouraud);
BENCHMARK(BM_triangle_texture);
BENCHMARK(BM_triangle_flat_shaded_texture);
BENCHMARK(BM_triangle_gouraud_shaded_texture);
BENCHMARK(BM_triangle_translucent_texture);
BENCHMARK(BM_solidpoly_octagon);
BENCHMARK(BM_gouraudpoly_octagon);
BENCHMARK(BM_texturedpoly_octagon);
BENCHMARK(BM_scanpoly_octagon);
