// Triangles: the seven members of the triangle renderer on 10 000 random
// triangles of about 500 pixels each (the solid and the plainly textured
// member also on 50 000 of about 50 and 1000 of about 5000), inside the
// 320 x 200 screen, beside
// Allegro's triangle3d (flat, Gouraud, affine textured, lit, translucent),
// with a 256 x 256 texture whose texels are mapped about one to one.
//
// Each library fills by its own edge and span rule (the toolkit leaves out
// the bottom row of its solid and translucent members and the right end of
// the translucent spans, and rounds its steps its own way), so no pixel
// agreement is checked. The check makes sure instead that both draw about
// the same work: over every triangle drawn alone on a cleared surface, the
// number of pixels each library changes lies within 20% of the other's
// (40% for the small ones, whose edges weigh more).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "kelos2.h"
#include "peer_libs.h"
#include "peers.h"

namespace peers {
namespace {

constexpr int kTexture = 256;

// A set of random triangles: how many, the distance of the second and third
// corners from the first, the range of twice their area, and how far apart
// (per cent) the pixel counts of the two libraries may lie: the smaller the
// triangles, the larger the share of their edge rows and columns, where the
// libraries' rules differ.
struct Size {
    const char *suffix, *title;
    int count, r_min, r_span, area2_min, area2_max, tolerance;
};
constexpr Size kSizes[] = {
    {"", "10 000 triangles", 10000, 15, 31, 900, 1100, 20},  // about 500 pixels
    {"_50px", "50 000 triangles of about 50 pixels", 50000, 5, 10, 90, 110, 40},
    {"_5000px", "1000 triangles of about 5000 pixels", 1000, 50, 91, 9000, 11000, 20},
};

struct Triangles {
    std::vector<triangle_vertex> vertices;  // 3 per triangle
    std::vector<V3D> al_vertices;           // 3 per triangle
    std::vector<V3D> al_flat;               // the same, every corner at the first corner's level
    std::vector<std::pair<uint32_t, uint16_t>> runs;  // the toolkit's solid rows: offset, length
    std::vector<uint8_t> kel = std::vector<uint8_t>(W * H), plain = std::vector<uint8_t>(W * H);
    block texture = kallocblock(kTexture, kTexture);
    BITMAP *al = allegro_picture(W, H);
    BITMAP *al_texture = nullptr;
    // Shade level table: row s, column b is b at level s; translucency
    // table: row p (on the surface), column b (drawn). No entry is 0, so
    // that every pixel drawn on a cleared surface shows.
    std::vector<uint8_t> shade = std::vector<uint8_t>(65536), blend = std::vector<uint8_t>(65536);
    // Allegro's tables: its light table has the toolkit's layout (level,
    // texel); its translucency table is indexed (drawn, on the surface).
    COLOR_MAP al_light{}, al_trans{};

    explicit Triangles(const Size &size) {
        uint32_t seed = 111;
        uint8_t *texels = texture + 4;
        for (int i = 0; i < kTexture * kTexture; ++i) texels[i] = static_cast<uint8_t>(1 + next_random(seed) % 255);
        al_texture = allegro_picture(kTexture, kTexture, texels);
        for (int s = 0; s < 256; ++s)
            for (int b = 0; b < 256; ++b) {
                const auto lit = static_cast<uint8_t>(1 + (b * (s + 1) / 256) % 255);
                const auto mixed = static_cast<uint8_t>(1 + ((s + b) / 2) % 255);
                shade[static_cast<size_t>(s) * 256 + b] = lit;
                blend[static_cast<size_t>(s) * 256 + b] = mixed;
                al_light.data[s][b] = lit;
                al_trans.data[b][s] = mixed;
            }
        // A random corner inside the screen and two more at 15 to 45 pixels
        // from it, kept when the whole triangle lies inside the screen and
        // its area is 450 to 550 pixels.
        while (vertices.size() < 3 * static_cast<size_t>(size.count)) {
            int x[3], y[3];
            x[0] = static_cast<int>(next_random(seed) % W);
            y[0] = static_cast<int>(next_random(seed) % H);
            for (int k = 1; k < 3; ++k) {
                const double a = (next_random(seed) % 3600) * M_PI / 1800, r = size.r_min + next_random(seed) % size.r_span;
                x[k] = x[0] + static_cast<int>(std::lround(r * std::cos(a)));
                y[k] = y[0] + static_cast<int>(std::lround(r * std::sin(a)));
            }
            bool inside = true;
            for (int k = 0; k < 3; ++k) inside = inside && x[k] >= 0 && x[k] < W && y[k] >= 0 && y[k] < H;
            const int area2 = std::abs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
            if (!inside || area2 < size.area2_min || area2 > size.area2_max) continue;
            // Texels about one to one with the pixels, inside the texture.
            const int u0 = 50 + static_cast<int>(next_random(seed) % 156), v0 = 50 + static_cast<int>(next_random(seed) % 156);
            for (int k = 0; k < 3; ++k) {
                const int u = u0 + x[k] - x[0], v = v0 + y[k] - y[0];
                const int c = 1 + static_cast<int>(next_random(seed) % 255);
                vertices.push_back(triangle_vertex{static_cast<int16_t>(x[k]), static_cast<int16_t>(y[k]), u, v,
                                                   static_cast<uint16_t>(c)});
                al_vertices.push_back(V3D{x[k] << 16, y[k] << 16, 1 << 16, u << 16, v << 16, c});
                al_flat.push_back(al_vertices.back());
                al_flat.back().c = al_vertices[al_vertices.size() - 1 - k].c;
            }
        }
        // The rows the toolkit's solid member fills, each triangle drawn alone.
        kelos2init(W, H, kel.data());
        kinit_triangle_renderer(H);
        ksetcolor(1);
        std::fill(kel.begin(), kel.end(), 0);
        for (size_t i = 0; i < vertices.size(); i += 3) {
            ktriangle_solid(&vertices[i]);
            int x0, y0, x1, y1;
            bbox(i, x0, y0, x1, y1);
            for (int y = y0; y <= y1; ++y) {
                uint8_t *row = &kel[static_cast<size_t>(y) * W];
                for (int x = x0; x <= x1;) {
                    if (!row[x]) {
                        ++x;
                        continue;
                    }
                    int e = x;
                    while (e <= x1 && row[e]) ++e;
                    runs.emplace_back(static_cast<uint32_t>(y * W + x), static_cast<uint16_t>(e - x));
                    x = e;
                }
                std::memset(row + x0, 0, static_cast<size_t>(x1 - x0 + 1));
            }
        }
    }

    // The pixels triangle i can touch in either library: its corners' box
    // with a pixel's margin, cut to the screen.
    void bbox(size_t i, int &x0, int &y0, int &x1, int &y1) const {
        x0 = W, y0 = H, x1 = 0, y1 = 0;
        for (size_t k = i; k < i + 3; ++k) {
            x0 = std::min<int>(x0, vertices[k].x), x1 = std::max<int>(x1, vertices[k].x);
            y0 = std::min<int>(y0, vertices[k].y), y1 = std::max<int>(y1, vertices[k].y);
        }
        x0 = std::max(0, x0 - 1), y0 = std::max(0, y0 - 1), x1 = std::min(W - 1, x1 + 1), y1 = std::min(H - 1, y1 + 1);
    }

    V3D *al_triangle(size_t i) { return &al_vertices[i]; }
};

Triangles &triangles(int size) {
    static std::unique_ptr<Triangles> made[std::size(kSizes)];
    if (!made[size]) made[size] = std::make_unique<Triangles>(kSizes[size]);
    return *made[size];
}

// One member drawing triangle i, for the toolkit and for Allegro.
using KelDraw = void (*)(Triangles &, size_t);
using AlDraw = void (*)(Triangles &, size_t);

struct Member {
    const char *name, *title;
    const char *kel_who;
    KelDraw kel;
    const char *al_who;  // null: Allegro has no such member
    AlDraw al;
    const char *counted_against;  // the Allegro entry counted when al is null
    AlDraw al_counted;
};

void al_tri(Triangles &t, size_t i, int type, BITMAP *texture) {
    V3D *v = t.al_triangle(i);
    triangle3d(t.al, type, texture, &v[0], &v[1], &v[2]);
}

// Changed pixels of every triangle drawn alone on a cleared surface.
template <class Draw, class RowOf>
long count_pixels(Triangles &t, RowOf row_of, Draw draw) {
    long changed = 0;
    for (size_t i = 0; i < t.vertices.size(); i += 3) {
        draw(i);
        int x0, y0, x1, y1;
        t.bbox(i, x0, y0, x1, y1);
        for (int y = y0; y <= y1; ++y) {
            uint8_t *row = row_of(y);
            for (int x = x0; x <= x1; ++x) changed += row[x] != 0;
            std::memset(row + x0, 0, static_cast<size_t>(x1 - x0 + 1));
        }
    }
    return changed;
}

std::string check_member(const Member &m, int size) {
    Triangles &t = triangles(size);
    std::fill(t.kel.begin(), t.kel.end(), 0);
    kelos2init(W, H, t.kel.data());
    kinit_triangle_renderer(H);
    ksetcolor(1);
    const long kel = count_pixels(
        t, [&](int y) { return &t.kel[static_cast<size_t>(y) * W]; }, [&](size_t i) { m.kel(t, i); });
    clear_to_color(t.al, 0);
    AlDraw al = m.al ? m.al : m.al_counted;
    const long peer = count_pixels(t, [&](int y) { return t.al->line[y]; }, [&](size_t i) { al(t, i); });
    const std::string who = m.al ? m.al_who : m.counted_against;
    const int tolerance = kSizes[size].tolerance;
    if (kel == 0 || peer == 0 || std::abs(kel - peer) * 100 > tolerance * std::max(kel, peer))
        return std::string(m.kel_who) + " changed " + std::to_string(kel) + " pixels, " + who + " " +
               std::to_string(peer) + ": not within " + std::to_string(tolerance) + "% of each other";
    return "";
}

std::vector<Row> make() {
    static const Member members[] = {
        {"triangles_solid", "10 000 triangles, solid", "ktriangle_solid",
         [](Triangles &t, size_t i) { ktriangle_solid(&t.vertices[i]); }, "allegro triangle3d POLYTYPE_FLAT",
         [](Triangles &t, size_t i) { al_tri(t, i, POLYTYPE_FLAT, nullptr); }, nullptr, nullptr},
        {"triangles_gouraud", "10 000 triangles, Gouraud", "ktriangle_gouraud",
         [](Triangles &t, size_t i) { ktriangle_gouraud(&t.vertices[i]); }, "allegro triangle3d POLYTYPE_GCOL",
         [](Triangles &t, size_t i) { al_tri(t, i, POLYTYPE_GCOL, nullptr); }, nullptr, nullptr},
        {"triangles_texture", "10 000 triangles, affine textured", "ktriangle_texture",
         [](Triangles &t, size_t i) { ktriangle_texture(&t.vertices[i], t.texture); },
         "allegro triangle3d POLYTYPE_ATEX",
         [](Triangles &t, size_t i) { al_tri(t, i, POLYTYPE_ATEX, t.al_texture); }, nullptr, nullptr},
        {"triangles_flat_shaded_texture", "10 000 triangles, textured, one shade level",
         "ktriangle_flat_shaded_texture",
         [](Triangles &t, size_t i) {
             ktriangle_flat_shaded_texture(&t.vertices[i], t.texture, static_cast<int16_t>(t.vertices[i].color),
                                           t.shade.data());
         },
         "allegro triangle3d POLYTYPE_ATEX_LIT (one light level)",
         [](Triangles &t, size_t i) {
             V3D *v = &t.al_flat[i];
             color_map = &t.al_light;
             triangle3d(t.al, POLYTYPE_ATEX_LIT, t.al_texture, &v[0], &v[1], &v[2]);
         },
         nullptr, nullptr},
        {"triangles_gouraud_shaded_texture", "10 000 triangles, textured, shade levels interpolated",
         "ktriangle_gouraud_shaded_texture",
         [](Triangles &t, size_t i) { ktriangle_gouraud_shaded_texture(&t.vertices[i], t.texture, t.shade.data()); },
         "allegro triangle3d POLYTYPE_ATEX_LIT",
         [](Triangles &t, size_t i) {
             color_map = &t.al_light;
             al_tri(t, i, POLYTYPE_ATEX_LIT, t.al_texture);
         },
         nullptr, nullptr},
        {"triangles_translucent_texture", "10 000 triangles, textured, translucent",
         "ktriangle_translucent_texture",
         [](Triangles &t, size_t i) { ktriangle_translucent_texture(&t.vertices[i], t.texture, t.blend.data()); },
         "allegro triangle3d POLYTYPE_ATEX_TRANS",
         [](Triangles &t, size_t i) {
             color_map = &t.al_trans;
             al_tri(t, i, POLYTYPE_ATEX_TRANS, t.al_texture);
         },
         nullptr, nullptr},
        // Allegro's translucent polygons are textured only: this row has no
        // peer, and its count is checked against Allegro's Gouraud fill.
        {"triangles_translucent_gouraud", "10 000 triangles, Gouraud, translucent (no peer)",
         "ktriangle_translucent_gouraud",
         [](Triangles &t, size_t i) { ktriangle_translucent_gouraud(&t.vertices[i], t.blend.data()); }, nullptr,
         nullptr, "allegro triangle3d POLYTYPE_GCOL",
         [](Triangles &t, size_t i) { al_tri(t, i, POLYTYPE_GCOL, nullptr); }},
    };
    auto drawing = [](int size, auto fn) {
        return [size, fn](benchmark::State &state) {
            Triangles &t = triangles(size);
            kelos2init(W, H, t.kel.data());
            kinit_triangle_renderer(H);
            uint8_t color = 0;
            for (auto _ : state) {
                color = static_cast<uint8_t>(color % 254 + 1);
                fn(t, color);
                benchmark::ClobberMemory();
            }
        };
    };
    std::vector<Row> out;
    // Every member at about 500 pixels; the solid and the plainly textured
    // ones also small and large, so that a cost per row or per triangle shows.
    for (int size = 0; size < static_cast<int>(std::size(kSizes)); ++size) {
        for (const Member &m : members) {
            if (size > 0 && m.kel != members[0].kel && m.kel != members[2].kel) continue;
            std::string title = m.title;
            if (size > 0) title = kSizes[size].title + title.substr(title.find(','));
            Row row{m.name + std::string(kSizes[size].suffix), title, [&m, size] { return check_member(m, size); }, {}};
            if (m.kel == members[0].kel)
                row.entries.push_back({Kind::limit, "memset of the rows", drawing(size, [](Triangles &t, uint8_t col) {
                                           for (auto [off, n] : t.runs) libc_memset(t.plain.data() + off, col, n);
                                       })});
            const KelDraw kel = m.kel;
            row.entries.push_back({Kind::kelos2, m.kel_who, drawing(size, [kel](Triangles &t, uint8_t col) {
                                       ksetcolor(col);
                                       for (size_t i = 0; i < t.vertices.size(); i += 3) kel(t, i);
                                   })});
            if (m.al) {
                const AlDraw al = m.al;
                row.entries.push_back({Kind::peer, m.al_who, drawing(size, [al](Triangles &t, uint8_t) {
                                           for (size_t i = 0; i < t.vertices.size(); i += 3) al(t, i);
                                       })});
            }
            long pixels = 0;
            for (auto [off, n] : triangles(size).runs) pixels += n;
            row.pixels = pixels;
            out.push_back(std::move(row));
        }
    }
    return out;
}

const AddRows added(make);

}  // namespace
}  // namespace peers
