// mkassets: draws scrolldemo's data files with the toolkit.
//
//   mkassets FOLDER
//
// writes FOLDER/street.pak, a 320 x 200 street scene that tiles across its
// left and right edges (rows 0-51 sky, rows 52-119 houses, rows 120-199
// ground with detail that grows towards the bottom), and FOLDER/run.spr,
// 30 frames of a running figure (sprites 0-29, colour 0 transparent) with
// the palette that both share. Everything is drawn procedurally and the
// same every time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kelos2.h"

namespace {

constexpr int W = 320, H = 200;
constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------------
// Palette
// ------------------------------------------------------------------

// Colour numbers of the shared palette.
enum Colour : uint8_t {
    kSky = 1,           // 1-32: sky, dark at the top to pale at the horizon
    kSkyShades = 32,
    kCloud = 33,        // 33-36: cloud, lit to shaded
    kFar = 37,          // 37-40: distant buildings, near to far
    kFarWindow = 41,
    kWall = 48,         // 48-65: six wall colours, three shades each (light, base, dark)
    kRoof = 66,         // 66-69: roofs
    kGlass = 70, kGlassLit = 71, kFrame = 72, kSill = 73,
    kDoor = 74, kDoorRed = 75, kStep = 76,
    kIron = 77, kLamp = 78,
    kPave = 100,        // 100-103: paving, light to dark
    kJoint = 104,
    kKerbTop = 105, kKerbFace = 106, kGutter = 107,
    kRoad = 110,        // 110-113: asphalt, light to dark
    kWhite = 114, kYellow = 115,
    kGrass = 120,       // 120-127: grass, dark to light
    kFlowerYellow = 128, kFlowerWhite = 129, kFlowerRed = 130, kSoil = 131,
    kSkin = 200, kSkinFar = 201, kShirt = 202, kShirtFar = 203, kShorts = 204, kShortsFar = 205,
    kShoe = 206, kShoeFar = 207, kHair = 208, kOutline = 209, kSock = 210,
};

struct Rgb {
    int r, g, b;
};

void set(palette_entry *pal, int index, Rgb c) {
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 63 ? 63 : v); };
    ksetrgb(static_cast<uint8_t>(index), clamp(c.r), clamp(c.g), clamp(c.b), pal);
}

Rgb mix(Rgb a, Rgb b, double t) {
    return {static_cast<int>(std::lround(a.r + (b.r - a.r) * t)), static_cast<int>(std::lround(a.g + (b.g - a.g) * t)),
            static_cast<int>(std::lround(a.b + (b.b - a.b) * t))};
}

void make_palette(palette_entry *pal) {
    for (int i = 0; i < kSkyShades; ++i) set(pal, kSky + i, mix({10, 22, 48}, {46, 54, 60}, i / double(kSkyShades - 1)));
    const Rgb cloud[] = {{63, 63, 63}, {56, 58, 61}, {48, 51, 57}, {40, 44, 52}};
    for (int i = 0; i < 4; ++i) set(pal, kCloud + i, cloud[i]);
    const Rgb far[] = {{30, 35, 44}, {33, 38, 47}, {36, 41, 50}, {39, 44, 52}};
    for (int i = 0; i < 4; ++i) set(pal, kFar + i, far[i]);
    set(pal, kFarWindow, {50, 48, 34});
    const Rgb walls[] = {{44, 20, 14}, {50, 40, 22}, {54, 50, 40}, {30, 36, 42}, {34, 42, 30}, {52, 34, 36}};
    for (int i = 0; i < 6; ++i) {
        set(pal, kWall + 3 * i, mix(walls[i], {63, 63, 63}, 0.18));
        set(pal, kWall + 3 * i + 1, walls[i]);
        set(pal, kWall + 3 * i + 2, mix(walls[i], {0, 0, 0}, 0.35));
    }
    const Rgb roofs[] = {{18, 20, 26}, {40, 16, 12}, {28, 20, 14}, {24, 26, 28}};
    for (int i = 0; i < 4; ++i) set(pal, kRoof + i, roofs[i]);
    set(pal, kGlass, {12, 16, 24});
    set(pal, kGlassLit, {60, 52, 28});
    set(pal, kFrame, {58, 58, 56});
    set(pal, kSill, {44, 44, 42});
    set(pal, kDoor, {22, 14, 8});
    set(pal, kDoorRed, {44, 8, 8});
    set(pal, kStep, {36, 36, 36});
    set(pal, kIron, {10, 12, 12});
    set(pal, kLamp, {63, 58, 36});
    for (int i = 0; i < 4; ++i) set(pal, kPave + i, mix({46, 45, 42}, {30, 29, 28}, i / 3.0));
    set(pal, kJoint, {22, 22, 21});
    set(pal, kKerbTop, {52, 52, 50});
    set(pal, kKerbFace, {34, 34, 33});
    set(pal, kGutter, {14, 14, 15});
    for (int i = 0; i < 4; ++i) set(pal, kRoad + i, mix({26, 26, 28}, {12, 12, 14}, i / 3.0));
    set(pal, kWhite, {60, 60, 58});
    set(pal, kYellow, {60, 50, 8});
    for (int i = 0; i < 8; ++i) set(pal, kGrass + i, mix({6, 20, 4}, {26, 46, 12}, i / 7.0));
    set(pal, kFlowerYellow, {63, 56, 10});
    set(pal, kFlowerWhite, {62, 62, 60});
    set(pal, kFlowerRed, {58, 12, 14});
    set(pal, kSoil, {22, 15, 8});
    set(pal, kSkin, {58, 42, 30});
    set(pal, kSkinFar, {44, 30, 21});
    set(pal, kShirt, {12, 30, 58});
    set(pal, kShirtFar, {8, 20, 42});
    set(pal, kShorts, {58, 56, 54});
    set(pal, kShortsFar, {42, 40, 40});
    set(pal, kShoe, {60, 14, 10});
    set(pal, kShoeFar, {40, 9, 7});
    set(pal, kHair, {20, 12, 6});
    set(pal, kOutline, {4, 4, 6});
    set(pal, kSock, {62, 62, 62});
}

// ------------------------------------------------------------------
// Drawing helpers
// ------------------------------------------------------------------

// A well-mixed hash of a few integers, 0 to 2^32 - 1.
uint32_t hash(uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Plots on the current surface; on the scene, columns wrap around so that
// everything drawn across an edge continues on the other side.
bool wrap_columns = false;
void plot(int x, int y, uint8_t colour) {
    if (wrap_columns) x = ((x % W) + W) % W;
    ksetcolor(colour);
    kputpixel(static_cast<int16_t>(x), static_cast<int16_t>(y));
}

void fill_rect(int x0, int y0, int x1, int y1, uint8_t colour) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) plot(x, y, colour);
}

void fill_ellipse(double cx, double cy, double rx, double ry, uint8_t colour) {
    for (int y = static_cast<int>(std::floor(cy - ry)); y <= static_cast<int>(std::ceil(cy + ry)); ++y)
        for (int x = static_cast<int>(std::floor(cx - rx)); x <= static_cast<int>(std::ceil(cx + rx)); ++x) {
            double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy <= 1.0) plot(x, y, colour);
        }
}

// 4 x 4 ordered dither threshold, 0 to 1.
double bayer(int x, int y) {
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (m[y & 3][x & 3] + 0.5) / 16.0;
}

// Sky colour of row y (0 at the top) at column x, dithered.
uint8_t sky_colour(int x, int y) {
    double t = y / 119.0 * (kSkyShades - 1);
    int base = static_cast<int>(t);
    int shade = base + ((t - base) > bayer(x, y) ? 1 : 0);
    if (shade > kSkyShades - 1) shade = kSkyShades - 1;
    return static_cast<uint8_t>(kSky + shade);
}

// ------------------------------------------------------------------
// The street scene
// ------------------------------------------------------------------

void draw_sky() {
    for (int y = 0; y <= 119; ++y)
        for (int x = 0; x < W; ++x) plot(x, y, sky_colour(x, y));
    // Clouds: clusters of ellipses, lit from above.
    const struct {
        double x, y, size;
    } clouds[] = {{40, 14, 1.0}, {150, 26, 0.7}, {250, 10, 1.2}, {305, 36, 0.6}, {95, 40, 0.5}};
    for (const auto &c : clouds) {
        for (int shade = 3; shade >= 0; --shade)
            for (int k = 0; k < 6; ++k) {
                double ox = (k - 2.5) * 7 * c.size, oy = (k % 2 ? -2.0 : 1.0) * c.size;
                double rx = (9 + 3 * (k % 3)) * c.size - shade * 0.6, ry = 5 * c.size - shade * 0.5;
                fill_ellipse(c.x + ox, c.y + oy - shade * 0.8 * c.size, rx, ry, static_cast<uint8_t>(kCloud + shade));
            }
    }
}

void draw_far_buildings() {
    // Two layers of distant blocks behind the houses, each a whole number of
    // buildings across the width.
    for (int layer = 1; layer >= 0; --layer) {
        int x = 0, i = 0;
        while (x < W) {
            int w = 14 + static_cast<int>(hash(i, layer, 7) % 18);
            if (x + w > W - 10) w = W - x;  // the last one closes the width exactly
            int top = 58 + layer * 10 + static_cast<int>(hash(i, layer, 11) % 22);
            uint8_t c = static_cast<uint8_t>(kFar + layer * 2 + (i & 1));
            fill_rect(x, top, x + w - 1, 119, c);
            for (int wy = top + 3; wy < 112; wy += 4)
                for (int wx = x + 2; wx < x + w - 2; wx += 3)
                    if (hash(wx, wy, layer) % 7 == 0) plot(wx, wy, kFarWindow);
            x += w;
            ++i;
        }
    }
}

struct House {
    int width;
    int wall;    // 0-5
    int roof;    // 0-3
    int eaves;   // row of the top of the wall
    bool gable;  // a pitched roof, else a flat one with a parapet
    int floors;
};

void draw_window(int x, int y, int w, int h, bool lit) {
    fill_rect(x - 1, y - 1, x + w, y + h, kFrame);
    fill_rect(x, y, x + w - 1, y + h - 1, lit ? kGlassLit : kGlass);
    fill_rect(x + w / 2, y, x + w / 2, y + h - 1, kFrame);  // mullion
    fill_rect(x, y + h / 2, x + w - 1, y + h / 2, kFrame);  // transom
    fill_rect(x - 2, y + h + 1, x + w + 1, y + h + 1, kSill);
}

void draw_house(int x0, const House &h, int index) {
    const int x1 = x0 + h.width - 1;
    const uint8_t light = static_cast<uint8_t>(kWall + 3 * h.wall), base = light + 1, dark = light + 2;
    // Wall with courses of bricks: a darker line every third row, joints staggered.
    for (int y = h.eaves; y <= 119; ++y)
        for (int x = x0; x <= x1; ++x) {
            uint8_t c = base;
            int course = (y - h.eaves) / 3;
            if ((y - h.eaves) % 3 == 2 || (x - x0 + (course & 1) * 4) % 8 == 0)
                c = dark;
            else if (hash(x, y, index) % 9 == 0)
                c = light;
            plot(x, y, c);
        }
    // Shade at the party wall, light at the other edge.
    fill_rect(x0, h.eaves, x0, 119, dark);
    fill_rect(x1, h.eaves, x1, 119, light);
    // Roof.
    const uint8_t roof = static_cast<uint8_t>(kRoof + h.roof);
    if (h.gable) {
        int half = (h.width + 1) / 2;
        for (int k = 0; k < half / 2 + 2; ++k) {
            int y = h.eaves - 1 - k;
            int a = x0 - 1 + 2 * k, b = x1 + 1 - 2 * k;
            if (a > b) break;
            fill_rect(a, y, b, y, roof);
            if (k % 2 == 0) fill_rect(a + 1, y, b - 1, y, static_cast<uint8_t>(kRoof + (h.roof + 1) % 4));
        }
        // Chimney.
        int cx = x0 + h.width / 4;
        fill_rect(cx, h.eaves - half / 2 - 3, cx + 3, h.eaves - 2, dark);
        fill_rect(cx - 1, h.eaves - half / 2 - 4, cx + 4, h.eaves - half / 2 - 3, kRoof);
    } else {
        fill_rect(x0, h.eaves - 3, x1, h.eaves - 1, light);
        fill_rect(x0, h.eaves - 4, x1, h.eaves - 4, dark);
    }
    // Windows, floor by floor; the ground floor has a door.
    const int floor_h = (119 - h.eaves) / h.floors;
    const int columns = h.width >= 44 ? 3 : 2;
    const int slot = h.width / columns;
    for (int f = 0; f < h.floors; ++f) {
        int top = h.eaves + 4 + f * floor_h;
        for (int c = 0; c < columns; ++c) {
            int wx = x0 + c * slot + (slot - 8) / 2;
            bool ground = f == h.floors - 1;
            if (ground && c == columns - 1) {
                // Door with a step.
                int dy = 119 - 15;
                fill_rect(wx - 1, dy - 1, wx + 8, 117, kFrame);
                fill_rect(wx, dy, wx + 7, 117, (index % 2) ? kDoorRed : kDoor);
                plot(wx + 6, dy + 8, kLamp);
                fill_rect(wx - 2, 118, wx + 9, 119, kStep);
            } else {
                draw_window(wx, top, 8, std::min(10, floor_h - 7), hash(index, f, c) % 3 == 0);
            }
        }
    }
}

void draw_houses() {
    const House houses[] = {
        {44, 0, 0, 74, true, 3},  {36, 2, 1, 82, false, 2}, {52, 1, 2, 70, true, 3}, {40, 3, 3, 78, false, 3},
        {48, 5, 0, 76, true, 3},  {34, 4, 1, 84, false, 2}, {66, 0, 2, 72, true, 3},
    };
    int x = 0, i = 0;
    for (const House &h : houses) {
        draw_house(x, h, i++);
        x += h.width;
    }
    // Street lamps in front of the houses.
    for (int lx : {20, 132, 236}) {
        fill_rect(lx, 88, lx + 1, 119, kIron);
        fill_rect(lx - 2, 118, lx + 3, 119, kIron);
        fill_rect(lx + 1, 87, lx + 6, 88, kIron);
        fill_rect(lx + 4, 89, lx + 7, 91, kLamp);
    }
}

// Ground row r (0 = farthest, 79 = nearest); depth scale grows linearly
// towards the viewer, like the rows' speeds.
double depth_scale(int r) { return (r + 4) / 84.0; }

// How many features of a given near size fit across the row at its depth;
// always a whole number, so that every row tiles.
int across(int r, double near_size) {
    int n = static_cast<int>(std::lround(W / (near_size * depth_scale(r))));
    return n < 1 ? 1 : n;
}

// Index of the cell of n equal cells that column x falls in.
int cell_of(int x, int n) { return x * n / W; }
bool cell_edge(int x, int n) { return x == 0 || cell_of(x, n) != cell_of(x - 1, n); }

void draw_paving(int y, int r, int slab_row, int slabs, int seed) {
    for (int x = 0; x < W; ++x) {
        int cell = cell_of(x, slabs * 4);
        uint32_t h = hash(cell, y, seed);
        uint8_t c = static_cast<uint8_t>(kPave + (hash(cell_of(x, slabs), slab_row, seed) % 2) + (h % 5 == 0 ? 2 : 0));
        if (cell_edge(x, slabs)) c = kJoint;
        if (r > 40 && hash(x, y, seed + 1) % 97 == 0) c = kJoint;  // cracks and grit near the viewer
        plot(x, y, c);
    }
}

void draw_ground() {
    for (int r = 0; r < 80; ++r) {
        const int y = 120 + r;
        if (r <= 7) {
            // Far pavement, slabs in two rows.
            if (r == 3) {
                fill_rect(0, y, W - 1, y, kJoint);
                for (int x = 0; x < W; ++x)
                    if (hash(x, y) % 5 == 0) plot(x, y, kPave + 3);
            } else {
                draw_paving(y, r, r < 3, across(r, 40), 1);
            }
        } else if (r <= 10) {
            // Far kerb: top face, then its front face; kerb stones.
            int n = across(r, 60);
            for (int x = 0; x < W; ++x) {
                uint8_t c = r <= 9 ? kKerbTop : kKerbFace;
                if (cell_edge(x, n) || hash(x, y) % 11 == 0) c = r <= 9 ? kKerbFace : kJoint;
                plot(x, y, c);
            }
        } else if (r == 11) {
            for (int x = 0; x < W; ++x) plot(x, y, hash(x, y) % 4 ? kGutter : kRoad + 3);
        } else if (r <= 40) {
            // Road: asphalt grain whose size grows with nearness, a dashed
            // centre line and a worn yellow line by the near kerb.
            int grains = across(r, 3);
            for (int x = 0; x < W; ++x) {
                uint32_t h = hash(cell_of(x, grains), y, 5);
                uint8_t c = static_cast<uint8_t>(kRoad + 1 + (h % 3));
                if (h % 13 == 0) c = kRoad;
                plot(x, y, c);
            }
            if (r >= 24 && r <= 26) {
                int dashes = across(25, 120);
                for (int x = 0; x < W; ++x)
                    if ((x * dashes * 2 / W) % 2 == 0 && hash(x, y, 9) % 23) plot(x, y, kWhite);
            }
            if (r >= 37 && r <= 38) {
                for (int x = 0; x < W; ++x)
                    if (hash(x / 3, y, 3) % 9) plot(x, y, kYellow);
            }
        } else if (r <= 42) {
            for (int x = 0; x < W; ++x) plot(x, y, hash(x, y) % 5 ? kGutter : kRoad + 2);
        } else if (r <= 49) {
            // Near kerb.
            int n = across(r, 60);
            for (int x = 0; x < W; ++x) {
                uint8_t c = r <= 46 ? kKerbFace : kKerbTop;
                if (cell_edge(x, n)) c = kJoint;
                else if (hash(x, y, 2) % 13 == 0) c = r <= 46 ? kJoint : kKerbFace;
                plot(x, y, c);
            }
        } else if (r <= 65) {
            // Near pavement: large slabs in two rows with a joint between.
            if (r == 50 || r == 58) {
                fill_rect(0, y, W - 1, y, kJoint);
            } else {
                draw_paving(y, r, r > 58, across(r, 40), 3);
            }
        } else {
            // Grass verge: soil at its edge, blades and flowers growing
            // larger towards the viewer.
            for (int x = 0; x < W; ++x) {
                uint8_t c = static_cast<uint8_t>(kGrass + 2 + hash(x, y, 4) % 4);
                if (r == 66 && hash(x, 1, 4) % 3 == 0) c = kSoil;
                plot(x, y, c);
            }
        }
    }
    // Blades of grass: short strokes rising from each row of the verge.
    for (int r = 67; r < 80; ++r) {
        const int y = 120 + r;
        const double s = depth_scale(r);
        for (int x = 0; x < W; ++x) {
            uint32_t h = hash(x, y, 6);
            if (h % 3) continue;
            int len = 1 + static_cast<int>((h >> 8) % static_cast<uint32_t>(1 + 4 * s));
            uint8_t c = static_cast<uint8_t>(kGrass + 4 + (h >> 16) % 4);
            for (int k = 0; k < len && y - k >= 186; ++k) plot(x, y - k, c);
            if ((h >> 4) % 9 == 0) plot(x + 1, y - len, static_cast<uint8_t>(kGrass + (h >> 12) % 2));
        }
    }
    // Flowers.
    for (int i = 0; i < 40; ++i) {
        int x = static_cast<int>(hash(i, 77) % W), r = 68 + static_cast<int>(hash(i, 78) % 11);
        double size = 0.6 + 1.2 * depth_scale(r);
        uint8_t c = i % 3 == 0 ? kFlowerRed : i % 3 == 1 ? kFlowerYellow : kFlowerWhite;
        fill_ellipse(x + 0.5, 120 + r + 0.5, size, size * 0.8, c);
    }
}

block make_street() {
    block scene = kallocblock(W, H);
    if (!scene) return nullptr;
    ksetscreen(scene);
    wrap_columns = true;
    draw_sky();
    draw_far_buildings();
    draw_houses();
    draw_ground();
    wrap_columns = false;
    knormscreen();
    return scene;
}

// ------------------------------------------------------------------
// The running figure
// ------------------------------------------------------------------

constexpr int kFigW = 64, kFigH = 70, kFrames = 30;

struct P {
    double x, y;
};

// Direction of an angle measured from straight down, forward (+x) positive.
P dir(double degrees) {
    double a = degrees * kPi / 180.0;
    return {std::sin(a), std::cos(a)};
}
P along(P from, double length, double degrees) {
    P d = dir(degrees);
    return {from.x + d.x * length, from.y + d.y * length};
}

struct Limb {
    P a, b;
    double ra, rb;
    uint8_t colour;
};

// Distance-based fill of a tapered capsule into the figure's pixels.
void paint(std::vector<uint8_t> &px, const Limb &l, double dy) {
    for (int y = 0; y < kFigH; ++y)
        for (int x = 0; x < kFigW; ++x) {
            double fx = x + 0.5, fy = y + 0.5 - dy;
            double vx = l.b.x - l.a.x, vy = l.b.y - l.a.y;
            double len2 = vx * vx + vy * vy;
            double t = len2 > 0 ? ((fx - l.a.x) * vx + (fy - l.a.y) * vy) / len2 : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            double cx = l.a.x + vx * t, cy = l.a.y + vy * t;
            double r = l.ra + (l.rb - l.ra) * t;
            if ((fx - cx) * (fx - cx) + (fy - cy) * (fy - cy) <= r * r) px[y * kFigW + x] = l.colour;
        }
}

struct Leg {
    P hip, knee, ankle, toe;
};

Leg leg(P hip, double phase) {
    const double thigh = 40.0 * std::sin(phase) + 4.0;
    const double swing = std::max(0.0, std::cos(phase + 0.25));
    const double stance = std::max(0.0, -std::cos(phase));
    const double knee_bend = 12.0 + 100.0 * std::pow(swing, 1.6) + 14.0 * stance * stance;
    const double shin = thigh - knee_bend;
    Leg l;
    l.hip = hip;
    l.knee = along(hip, 17, thigh);
    l.ankle = along(l.knee, 16, shin);
    // The foot points forward, dropping its toe as it pushes off.
    const double push = std::max(0.0, std::sin(phase - kPi / 2)) * 25.0 * (std::cos(phase) < 0 ? 0.3 : 1.0);
    l.toe = along(l.ankle, 7, shin + 90.0 - push);
    return l;
}

struct Arm {
    P shoulder, elbow, hand;
};

Arm arm(P shoulder, double phase) {
    const double upper = -42.0 * std::sin(phase) + 6.0;
    const double bend = 80.0 + 18.0 * std::sin(phase);
    Arm a;
    a.shoulder = shoulder;
    a.elbow = along(shoulder, 12, upper);
    a.hand = along(a.elbow, 11, upper + bend);
    return a;
}

std::vector<uint8_t> figure_frame(int frame) {
    const double phase = 2.0 * kPi * frame / kFrames;
    const P hip{28, 0};
    const double lean = 12.0;
    const P shoulder = along(hip, 19, 180.0 - lean);
    const P neck = along(shoulder, 3, 180.0 - lean);
    const P head = along(neck, 5, 180.0 - lean + 4);
    Leg near_leg = leg(hip, phase), far_leg = leg(hip, phase + kPi);
    Arm near_arm = arm({shoulder.x, shoulder.y + 1}, phase), far_arm = arm({shoulder.x, shoulder.y + 1}, phase + kPi);

    // Lowest foot on the ground line, lifted a little in the flight phase.
    double lowest = -1e9;
    for (const Leg *l : {&near_leg, &far_leg}) lowest = std::max({lowest, l->ankle.y + 2.5, l->toe.y + 1.5});
    const double lift = 3.0 * std::max(0.0, -std::cos(2.0 * phase));
    const double dy = (kFigH - 1) - lift - lowest + 0.5;

    std::vector<uint8_t> px(kFigW * kFigH, 0);
    auto draw_leg = [&](const Leg &l, bool near) {
        uint8_t skin = near ? kSkin : kSkinFar, shoe = near ? kShoe : kShoeFar;
        paint(px, {l.knee, l.ankle, 2.6, 2.0, skin}, dy);
        paint(px, {l.ankle, along(l.ankle, 1.5, 180), 2.2, 2.2, kSock}, dy);
        paint(px, {l.ankle, l.toe, 2.4, 1.6, shoe}, dy);
        paint(px, {l.hip, l.knee, 3.6, 2.8, skin}, dy);
        P half = {(l.hip.x + l.knee.x) / 2, (l.hip.y + l.knee.y) / 2};
        paint(px, {l.hip, half, 4.2, 3.4, near ? kShorts : kShortsFar}, dy);
    };
    auto draw_arm = [&](const Arm &a, bool near) {
        paint(px, {a.elbow, a.hand, 2.0, 1.8, near ? kSkin : kSkinFar}, dy);
        paint(px, {a.shoulder, a.elbow, 2.6, 2.2, near ? kShirt : kShirtFar}, dy);
    };
    draw_arm(far_arm, false);
    draw_leg(far_leg, false);
    paint(px, {hip, shoulder, 4.2, 5.0, kShirt}, dy);
    paint(px, {hip, along(hip, 2, 180 - lean), 4.4, 4.4, kShorts}, dy);
    paint(px, {neck, along(neck, 2, 180), 1.8, 1.8, kSkin}, dy);
    paint(px, {head, head, 5.0, 5.0, kSkin}, dy);
    paint(px, {{head.x - 1.2, head.y - 1.6}, {head.x - 2.2, head.y - 0.6}, 4.2, 3.6, kHair}, dy);
    paint(px, {{head.x + 3.2, head.y - 0.6}, {head.x + 3.2, head.y - 0.6}, 0.8, 0.8, kOutline}, dy);  // eye
    draw_leg(near_leg, true);
    draw_arm(near_arm, true);

    // A dark outline keeps the figure readable over any background.
    std::vector<uint8_t> out = px;
    for (int y = 0; y < kFigH; ++y)
        for (int x = 0; x < kFigW; ++x) {
            if (px[y * kFigW + x]) continue;
            bool edge = (x > 0 && px[y * kFigW + x - 1]) || (x + 1 < kFigW && px[y * kFigW + x + 1]) ||
                        (y > 0 && px[(y - 1) * kFigW + x]) || (y + 1 < kFigH && px[(y + 1) * kFigW + x]);
            if (edge) out[y * kFigW + x] = kOutline;
        }
    return out;
}

block make_sprite(int frame) {
    block b = kallocblock(kFigW, kFigH);
    if (!b) return nullptr;
    std::vector<uint8_t> px = figure_frame(frame);
    ksetscreen(b);
    for (int y = 0; y < kFigH; ++y)
        for (int x = 0; x < kFigW; ++x)
            if (px[y * kFigW + x]) plot(x, y, px[y * kFigW + x]);
    knormscreen();
    return b;
}

}  // namespace

const char usage_line[] = "usage: mkassets FOLDER\n";

int main(int argc, char **argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::fputs(usage_line, stdout);
        std::fputs("Draws scrolldemo's data files into FOLDER (which must exist): street.pak, the\n"
                   "320 x 200 street scene, and run.spr, the 30 frames of the running figure with\n"
                   "the palette both share. They are the same every time.\n",
                   stdout);
        return 0;
    }
    if (argc == 2 && first.size() > 1 && first[0] == '-') {
        std::fprintf(stderr, "mkassets: unknown option %s\n", first.c_str());
        std::fputs(usage_line, stderr);
        return 2;
    }
    if (argc != 2) {
        std::fputs(usage_line, stderr);
        return 2;
    }
    const std::string folder = argv[1];
    static uint8_t screen[W * H];
    kelos2init(W, H, screen);

    static palette_entry palette[256];
    make_palette(palette);

    int status = 0;
    block street = make_street();
    block sprites[kFrames] = {};
    for (int f = 0; f < kFrames; ++f) sprites[f] = make_sprite(f);
    bool complete = street != nullptr;
    for (block s : sprites) complete = complete && s != nullptr;
    if (!complete) {
        std::fprintf(stderr, "mkassets: out of memory\n");
        status = 1;
    } else if (ksavepak((folder + "/street.pak").c_str(), street) != 0) {
        std::fprintf(stderr, "mkassets: cannot write %s/street.pak\n", folder.c_str());
        status = 1;
    } else if (ksavesprites(palette, (folder + "/run.spr").c_str(), sprites, 0, kFrames - 1) != 0) {
        std::fprintf(stderr, "mkassets: cannot write %s/run.spr\n", folder.c_str());
        status = 1;
    }
    kfreesprites(sprites, 0, kFrames - 1);
    kfreeblock(street);
    return status;
}
