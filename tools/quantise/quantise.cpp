#include "quantise.h"

#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace kelconv {

namespace {

uint32_t key(const uint8_t *p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

Picture blank_like(const RgbaImage &img) {
    Picture pic;
    pic.width = img.width;
    pic.height = img.height;
    pic.pixels.assign(static_cast<size_t>(img.width) * img.height, 0);
    pic.has_palette = true;
    return pic;
}

void set_palette(std::vector<Picture> &pics, const std::array<Rgb, 256> &colours) {
    for (Picture &p : pics)
        for (int i = 0; i < 256; ++i) p.palette[i] = nearest_registers(colours[i]);
}

// The exact palette of a set with at most limit distinct opaque colours,
// or false when it has more.
bool exact_palette(const std::vector<RgbaImage> &images, int limit, int first, std::vector<Picture> &out) {
    std::unordered_map<uint32_t, uint8_t> index;
    std::array<Rgb, 256> colours{};
    for (const RgbaImage &img : images) {
        Picture pic = blank_like(img);
        const uint8_t *p = img.rgba.data();
        for (size_t i = 0; i < pic.pixels.size(); ++i, p += 4) {
            if (p[3] == 0) continue;
            auto [it, added] = index.try_emplace(key(p), static_cast<uint8_t>(first + index.size()));
            if (added) {
                if (static_cast<int>(index.size()) > limit) return false;
                colours[it->second] = {p[0], p[1], p[2]};
            }
            pic.pixels[i] = it->second;
        }
        out.push_back(std::move(pic));
    }
    set_palette(out, colours);
    return true;
}

// The position of the colour nearest to (r, g, b) among the count colours
// from colours: squared distance, the lowest position on a tie.
int nearest_colour(const Rgb *colours, size_t count, int r, int g, int b) {
    int best = 0, best_d = 1 << 30;
    for (size_t c = 0; c < count; ++c) {
        int dr = r - colours[c].r, dg = g - colours[c].g, db = b - colours[c].b;
        int d = dr * dr + dg * dg + db * db;
        if (d < best_d) best_d = d, best = static_cast<int>(c);
    }
    return best;
}

// Each opaque pixel of img as the nearest of the colours shown (indices
// from first); transparent pixels are colour 0. With dither, the error
// between a pixel and the colour it gets is spread Floyd-Steinberg fashion
// (7/16 right, 3/16, 5/16 and 1/16 on the row below) over the opaque
// pixels not yet done, so that areas average to their true colour.
Picture remap_to_shown(const RgbaImage &img, const std::vector<Rgb> &shown, int first, bool dither) {
    Picture pic = blank_like(img);
    const size_t w = static_cast<size_t>(img.width);
    // Errors in 1/16 steps of the current and the next row, three per pixel,
    // with a pixel of room on either side.
    std::vector<int> here((w + 2) * 3, 0), below((w + 2) * 3, 0);
    std::unordered_map<uint32_t, uint8_t> cache;
    for (int y = 0; y < img.height; ++y) {
        std::fill(below.begin(), below.end(), 0);
        for (size_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const uint8_t *p = &img.rgba[4 * i];
            if (p[3] == 0) continue;
            int want[3];
            for (int c = 0; c < 3; ++c) want[c] = std::clamp(p[c] + (dither ? here[(x + 1) * 3 + c] / 16 : 0), 0, 255);
            int index;
            uint32_t k = uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | uint32_t(want[2]);
            if (auto it = cache.find(k); it != cache.end()) {
                index = it->second;
            } else {
                index = nearest_colour(shown.data(), shown.size(), want[0], want[1], want[2]);
                cache.emplace(k, static_cast<uint8_t>(index));
            }
            pic.pixels[i] = static_cast<uint8_t>(index + first);
            if (!dither) continue;
            const Rgb &got = shown[static_cast<size_t>(index)];
            const int err[3] = {want[0] - got.r, want[1] - got.g, want[2] - got.b};
            for (int c = 0; c < 3; ++c) {
                here[(x + 2) * 3 + c] += err[c] * 7;
                below[x * 3 + c] += err[c] * 3;
                below[(x + 1) * 3 + c] += err[c] * 5;
                below[(x + 2) * 3 + c] += err[c];
            }
        }
        std::swap(here, below);
    }
    return pic;
}

// True when every opaque colour of the images is one the registers show.
bool all_shown_exactly(const std::vector<RgbaImage> &images) {
    for (const RgbaImage &img : images)
        for (size_t i = 0; i < img.rgba.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                if (img.rgba[i + 3] != 0 && from_register(nearest_register(img.rgba[i + c])) != img.rgba[i + c]) return false;
    return true;
}

template <class T, void (*Free)(T *)>
struct Liq {
    T *p;
    explicit Liq(T *q) : p(q) {}
    ~Liq() {
        if (p) Free(p);
    }
    Liq(const Liq &) = delete;
    Liq &operator=(const Liq &) = delete;
};
using Attr = Liq<liq_attr, liq_attr_destroy>;
using Image = Liq<liq_image, liq_image_destroy>;
using Histogram = Liq<liq_histogram, liq_histogram_destroy>;
using Result = Liq<liq_result, liq_result_destroy>;

}  // namespace

bool has_transparent_pixel(const std::vector<RgbaImage> &images) {
    for (const RgbaImage &img : images)
        for (size_t i = 3; i < img.rgba.size(); i += 4)
            if (img.rgba[i] == 0) return true;
    return false;
}

void make_transparent_below(std::vector<RgbaImage> &images, int below) {
    for (RgbaImage &img : images)
        for (size_t i = 3; i < img.rgba.size(); i += 4)
            if (img.rgba[i] < below) img.rgba[i] = 0;
}

std::vector<Picture> quantise(const std::vector<RgbaImage> &images, int colours, bool dither, bool keep_zero_free) {
    bool keep_zero = keep_zero_free || has_transparent_pixel(images);
    int first = keep_zero ? 1 : 0, limit = colours - first;
    std::vector<Picture> out;
    // Few colours are kept as they are, unless dithering is asked for and
    // some of them lie between the colours the registers show.
    if (exact_palette(images, limit, first, out) && !(dither && !all_shown_exactly(images))) return out;
    out.clear();

    Attr attr(liq_attr_create());
    if (!attr.p) throw Error("out of memory");
    liq_set_max_colors(attr.p, limit);
    // The registers keep six bits a component: do not spend colours on the
    // two bits they drop.
    liq_set_min_posterization(attr.p, 2);
    Histogram hist(liq_histogram_create(attr.p));
    // Opaque copies of the pictures; transparent pixels get no weight.
    std::vector<std::vector<uint8_t>> opaque(images.size()), weight(images.size());
    std::vector<std::unique_ptr<Image>> liq_images;
    for (size_t k = 0; k < images.size(); ++k) {
        const RgbaImage &img = images[k];
        opaque[k] = img.rgba;
        weight[k].assign(opaque[k].size() / 4, 255);
        for (size_t i = 0; i < weight[k].size(); ++i) {
            if (opaque[k][4 * i + 3] == 0) weight[k][i] = 0;
            opaque[k][4 * i + 3] = 255;
        }
        auto li = std::make_unique<Image>(liq_image_create_rgba(attr.p, opaque[k].data(), img.width, img.height, 0));
        if (!li->p) throw Error("cannot quantise the picture");
        liq_image_set_importance_map(li->p, weight[k].data(), weight[k].size(), LIQ_COPY_PIXELS);
        if (liq_histogram_add_image(hist.p, attr.p, li->p) != LIQ_OK) throw Error("cannot quantise the picture");
        liq_images.push_back(std::move(li));
    }
    liq_result *raw = nullptr;
    if (liq_histogram_quantize(hist.p, attr.p, &raw) != LIQ_OK) throw Error("cannot quantise the picture");
    Result result(raw);
    // The chosen colours as the registers hold them, and what they show.
    const liq_palette *pal = liq_get_palette(result.p);
    std::array<palette_entry, 256> registers{};
    std::vector<Rgb> shown;
    for (unsigned i = 0; i < pal->count && i + first < 256; ++i) {
        const liq_color &c = pal->entries[i];
        registers[i + first] = nearest_registers({c.r, c.g, c.b});
        shown.push_back(expand(registers[i + first]));
    }
    for (size_t k = 0; k < images.size(); ++k) {
        Picture pic = remap_to_shown(images[k], shown, first, dither);
        pic.palette = registers;
        out.push_back(std::move(pic));
    }
    return out;
}

std::vector<Picture> map_to_palette(const std::vector<RgbaImage> &images, const std::array<palette_entry, 256> &palette,
                                    bool keep_zero_free) {
    int first = keep_zero_free || has_transparent_pixel(images) ? 1 : 0;
    std::array<Rgb, 256> colours;
    for (int i = 0; i < 256; ++i) colours[i] = expand(palette[i]);
    std::unordered_map<uint32_t, uint8_t> nearest;
    std::vector<Picture> out;
    for (const RgbaImage &img : images) {
        Picture pic = blank_like(img);
        pic.palette = palette;
        const uint8_t *p = img.rgba.data();
        for (size_t i = 0; i < pic.pixels.size(); ++i, p += 4) {
            if (p[3] == 0) continue;
            auto [it, added] = nearest.try_emplace(key(p), 0);
            if (added) it->second = static_cast<uint8_t>(first + nearest_colour(&colours[first], 256 - first, p[0], p[1], p[2]));
            pic.pixels[i] = it->second;
        }
        out.push_back(std::move(pic));
    }
    return out;
}

}  // namespace kelconv
