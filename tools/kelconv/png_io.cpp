// PNG files read through the toolkit, written through libspng.
#include "png_io.h"

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kelconv {

namespace {

// Carries pictures between PNG files and memory. Reading copies the toolkit's decoded pixels into
// an RgbaImage and tells the caller whether the PNG had a palette; writing encodes the whole
// indexed PNG in memory before ksavefile is called, so an encoding failure never touches the
// output path. Failures on both ways leave as Error, and the unique_ptr owners release the C
// buffers and the encoder when one is thrown.
struct CtxDeleter {
    void operator()(spng_ctx *c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

[[noreturn]] void fail(const std::string &path, const std::string &why) { throw Error(path + ": " + why); }

void check(int rc, const std::string &path, const char *what) {
    if (rc != 0) fail(path, std::string(what) + " (" + spng_strerror(rc) + ")");
}

}  // namespace

RgbaImage read_png_rgba(const std::string &name, bool *paletted) {
    int32_t w = 0, h = 0, p = 0;
    // Cleared first so that the text read after a failure belongs to this load.
    kel_clear_error();
    std::unique_ptr<uint8_t, decltype(&std::free)> px(kloadpng_rgba(name.c_str(), &w, &h, &p), &std::free);
    if (!px) {
        std::string why = kel_error_text();
        throw Error(why.empty() ? name + ": cannot be read" : why);
    }
    RgbaImage img;
    img.width = w, img.height = h;
    // Widened before multiplying: 32767 x 32767 x 4 would overflow an int.
    img.rgba.assign(px.get(), px.get() + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    *paletted = p != 0;
    return img;
}

void write_png(const std::string &path, const Picture &pic, bool zero_transparent) {
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) fail(path, "out of memory");
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(pic.width);
    ihdr.height = static_cast<uint32_t>(pic.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    check(spng_set_ihdr(ctx.get(), &ihdr), path, "cannot write PNG header");
    spng_plte plte{};
    plte.n_entries = 256;
    for (int i = 0; i < 256; ++i) {
        // Register 32 becomes 130 here, and kloadpng's division by 4 gives 32 again, so palettes
        // survive a round trip.
        Rgb c = expand(pic.palette[i]);
        plte.entries[i] = {c.r, c.g, c.b, 255};
    }
    check(spng_set_plte(ctx.get(), &plte), path, "cannot write PNG palette");
    if (zero_transparent) {
        spng_trns trns{};
        // One entry covers index 0 alone; PNG treats indices without an entry as opaque.
        trns.n_type3_entries = 1;
        trns.type3_alpha[0] = 0;
        check(spng_set_trns(ctx.get(), &trns), path, "cannot write PNG transparency");
    }
    check(spng_encode_image(ctx.get(), pic.pixels.data(), pic.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
          path, "cannot encode PNG");
    size_t len = 0;
    int err = 0;
    std::unique_ptr<void, decltype(&std::free)> buf(spng_get_png_buffer(ctx.get(), &len, &err), &std::free);
    // A null buffer with err still 0 must also throw, hence the substitute code.
    if (!buf) check(err ? err : SPNG_EINTERNAL, path, "cannot encode PNG");
    // Through the toolkit's save path, as every toolkit file is written.
    kel_clear_error();
    if (ksavefile(path.c_str(), buf.get(), len) != 0) throw Error(kel_error_text());
}

}  // namespace kelconv
