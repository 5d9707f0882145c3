/*
 * Turns sets of RGBA pictures into 8-bit indexed pictures that share one palette. One path chooses
 * the palette: it first tries to keep the colours exactly as they are, and hands the set to
 * libimagequant only when there are too many. The other path maps the pixels onto a palette given
 * by the caller. Both first scan the whole set for pixels of alpha 0; if there is one, index 0 is
 * kept for such pixels in every picture and colours start at index 1. Other alpha values count as
 * opaque.
 */
#include "colour.h"

#include <libimagequant.h>

#include <memory>
#include <unordered_map>

namespace kelconv {

namespace {

// Packs the colour into 24 bits, so (1, 2, 3) gives 0x010203. Alpha is left out: pixels that
// differ only in alpha share an entry.
uint32_t key(const uint8_t *p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

// Every pixel starts at index 0, so callers can simply skip transparent pixels.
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
        for (int i = 0; i < 256; ++i) p.palette[i] = {to_register(colours[i].r), to_register(colours[i].g), to_register(colours[i].b)};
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
            // The index is worked out before the insertion, so with first = 1 the first colour
            // gets 1 and the second 2. A known colour keeps its old index.
            auto [it, added] = index.try_emplace(key(p), static_cast<uint8_t>(first + index.size()));
            if (added) {
                // Pictures finished earlier are already in out when this gives up, so the caller
                // has to empty it.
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

// Owns one libimagequant object and frees it on every way out, including a throw. Copying is
// barred because two owners would free the same object twice.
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

std::vector<Picture> quantise(const std::vector<RgbaImage> &images, int colours, bool dither) {
    bool keep_zero = has_transparent_pixel(images);
    // With colours = 16 and a transparent pixel somewhere, limit is 15 and the colours take
    // indices 1 to 15.
    int first = keep_zero ? 1 : 0, limit = colours - first;
    std::vector<Picture> out;
    if (exact_palette(images, limit, first, out)) return out;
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
    // Held by pointer because Image can be neither copied nor moved. The images are needed again
    // for remapping, and they read their pixels from opaque, which is declared earlier and so
    // outlives them.
    std::vector<std::unique_ptr<Image>> liq_images;
    for (size_t k = 0; k < images.size(); ++k) {
        const RgbaImage &img = images[k];
        opaque[k] = img.rgba;
        weight[k].assign(opaque[k].size() / 4, 255);
        for (size_t i = 0; i < weight[k].size(); ++i) {
            // Must come before the next line, which overwrites the alpha tested here.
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
    liq_set_dithering_level(result.p, dither ? 1.0f : 0.0f);
    std::vector<uint8_t> remapped;
    for (size_t k = 0; k < images.size(); ++k) {
        Picture pic = blank_like(images[k]);
        remapped.resize(pic.pixels.size());
        if (liq_write_remapped_image(result.p, liq_images[k]->p, remapped.data(), remapped.size()) != LIQ_OK)
            throw Error("cannot quantise the picture");
        // The opaque copies have lost their alpha, so transparency is taken from the source
        // picture. Other indices move up by first to leave 0 free.
        for (size_t i = 0; i < remapped.size(); ++i)
            pic.pixels[i] = images[k].rgba[4 * i + 3] == 0 ? 0 : static_cast<uint8_t>(remapped[i] + first);
        out.push_back(std::move(pic));
    }
    // Read after the remapping, which may still adjust the palette. The result owns it, so the
    // colours are copied out.
    const liq_palette *pal = liq_get_palette(result.p);
    std::array<Rgb, 256> chosen{};
    for (unsigned i = 0; i < pal->count && i + first < 256; ++i)
        chosen[i + first] = {pal->entries[i].r, pal->entries[i].g, pal->entries[i].b};
    set_palette(out, chosen);
    return out;
}

std::vector<Picture> map_to_palette(const std::vector<RgbaImage> &images, const std::array<palette_entry, 256> &palette) {
    int first = has_transparent_pixel(images) ? 1 : 0;
    std::array<Rgb, 256> colours;
    for (int i = 0; i < 256; ++i) colours[i] = expand(palette[i]);
    // Remembers the answer for each colour across all pictures, so the 256-entry search runs once
    // per distinct colour.
    std::unordered_map<uint32_t, uint8_t> nearest;
    std::vector<Picture> out;
    for (const RgbaImage &img : images) {
        Picture pic = blank_like(img);
        pic.palette = palette;
        const uint8_t *p = img.rgba.data();
        for (size_t i = 0; i < pic.pixels.size(); ++i, p += 4) {
            if (p[3] == 0) continue;
            auto [it, added] = nearest.try_emplace(key(p), 0);
            if (added) {
                // The largest possible distance is 3 * 255 * 255 = 195075, so the first candidate
                // always replaces this start value. On a tie the lower index stays.
                int best = first, best_d = 1 << 30;
                for (int c = first; c < 256; ++c) {
                    int dr = p[0] - colours[c].r, dg = p[1] - colours[c].g, db = p[2] - colours[c].b;
                    int d = dr * dr + dg * dg + db * db;
                    if (d < best_d) best_d = d, best = c;
                }
                it->second = static_cast<uint8_t>(best);
            }
            pic.pixels[i] = it->second;
        }
        out.push_back(std::move(pic));
    }
    return out;
}

}  // namespace kelconv
