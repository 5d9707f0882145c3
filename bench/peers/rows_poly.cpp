// Polygons: 1000 convex 8-vertex polygons, partly off the screen.
#include <cmath>
#include <cstring>

#include "kelos2.h"
#include "peer_libs.h"
#include "peers.h"

namespace peers {
namespace {

// Generates 1000 octagons once, in the point layouts of the toolkit and of Allegro, and times
// filling them. The constructor also draws each one with the toolkit and records the pixel rows it
// covers; replaying those rows with memset gives the lower limit for the same writes. The timed
// entries go through drawing, which points the library at the canvas and changes the colour on
// every pass.
struct Octagons {
    std::vector<poly_point> points;  // 8 per polygon
    std::vector<int> al_points;      // x, y pairs, 8 per polygon
    std::vector<std::pair<uint32_t, uint16_t>> runs;  // the toolkit's rows: offset, length
    std::vector<uint8_t> kel = std::vector<uint8_t>(W * H), plain = std::vector<uint8_t>(W * H);
    BITMAP *al = allegro_picture(W, H);
    Octagons() {
        uint32_t seed = 101;
        for (int i = 0; i < 1000; ++i) {
            // Centres run from -30 to W + 29. The cast comes before the subtraction because the
            // random value is unsigned and would wrap below zero.
            const int cx = static_cast<int>(next_random(seed) % (W + 60)) - 30;
            const int cy = static_cast<int>(next_random(seed) % (H + 60)) - 30;
            // The radius is 10 to 59, so with W = 320 the x coordinates stay within -89 to 408 and
            // fit in int16_t.
            const double r = 10 + next_random(seed) % 50, turn = (next_random(seed) % 360) * M_PI / 180;
            for (int k = 0; k < 8; ++k) {
                const double a = turn + k * M_PI / 4;
                // Rounds to the nearest pixel: radius 10 at 45 degrees gives 7.07, so 7.
                // Truncation would pull vertices towards the centre.
                const int x = cx + static_cast<int>(std::lround(r * std::cos(a)));
                const int y = cy + static_cast<int>(std::lround(r * std::sin(a)));
                points.push_back(poly_point{static_cast<int16_t>(x), static_cast<int16_t>(y), 0, 0});
                al_points.push_back(x);
                al_points.push_back(y);
            }
        }
        // The rows the toolkit fills, each polygon drawn alone.
        kelos2init(W, H, kel.data());
        kinitpoly(H);
        // Any nonzero colour would do, as the scan below looks for pixels that differ from the
        // cleared 0.
        ksetcolor(1);
        for (size_t i = 0; i < points.size(); i += 8) {
            // Cleared for each polygon, otherwise rows of overlapping polygons would merge and the
            // limit would write fewer bytes than the toolkit.
            std::fill(kel.begin(), kel.end(), 0);
            ksolidpoly(&points[i], 8, 0, 0, khline);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W;) {
                    if (!kel[y * W + x]) {
                        ++x;
                        continue;
                    }
                    int e = x;
                    while (e < W && kel[y * W + e]) ++e;
                    // Pixels 10 to 14 set in row y give e = 15, so offset y * W + 10 and length 5.
                    // A run ends at the screen edge and never goes on into the next row.
                    runs.emplace_back(static_cast<uint32_t>(y * W + x), static_cast<uint16_t>(e - x));
                    x = e;
                }
        }
    }
};

Octagons &octagons() {
    static Octagons o;
    return o;
}

std::vector<Row> make() {
    auto drawing = [](auto fn) {
        return [fn](benchmark::State &state) {
            Octagons &o = octagons();
            // Set again although the constructor did so, since other rows may have moved the
            // library to another buffer since.
            kelos2init(W, H, o.kel.data());
            kinitpoly(H);
            uint8_t color = 0;
            for (auto _ : state) {
                // Cycles through 1 to 254 and back to 1, so each pass writes another value and
                // never 0.
                color = static_cast<uint8_t>(color % 254 + 1);
                fn(o, color);
                benchmark::ClobberMemory();
            }
        };
    };
    return {Row{"polygons_8_vertices",
                "1000 convex 8-vertex polygons, clipped",
                {},  // each library has its own edge rule
                {{Kind::limit, "memset of the rows", drawing([](Octagons &o, uint8_t col) {
                      for (auto [off, n] : o.runs) libc_memset(o.plain.data() + off, col, n);
                  })},
                 {Kind::kelos2, "ksolidpoly with khline", drawing([](Octagons &o, uint8_t col) {
                      ksetcolor(col);
                      for (size_t i = 0; i < o.points.size(); i += 8) ksolidpoly(&o.points[i], 8, 0, 0, khline);
                  })},
                 {Kind::peer, "allegro polygon", drawing([](Octagons &o, uint8_t col) {
                      // A polygon takes 16 ints, 8 pairs of x and y, against 8 poly_point elements
                      // for the toolkit.
                      for (size_t i = 0; i < o.al_points.size(); i += 16) polygon(o.al, 8, &o.al_points[i], col);
                  })}}}};
}

const AddRows added(make);

}  // namespace
}  // namespace peers
