// PNG files through libspng.
#include "png_io.h"

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files.h"

namespace kelconv {

namespace {

// Larger PNG files or pictures are refused before anything is decoded.
constexpr size_t max_file_bytes = size_t{1} << 30;
// 67,108,864 pixels, such as 8192 x 8192. The side limit alone would let 32767 x 32767 through; at
// four bytes a pixel this bound keeps the RGBA buffer within 256 MiB.
constexpr uint64_t max_pixels = uint64_t{1} << 26;

struct CtxDeleter {
    void operator()(spng_ctx *c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

[[noreturn]] void fail(const std::string &path, const std::string &why) { throw Error(path + ": " + why); }

// A file that ends early (also before IEND) is cut short.
void check(int rc, const std::string &path, const char *what) {
    if (rc == SPNG_IO_EOF) fail(path, "the PNG is cut short");
    if (rc != 0) fail(path, std::string(what) + " (" + spng_strerror(rc) + ")");
}

}  // namespace

// Paletted files are decoded in their own packed layout and unpacked to one index a byte; libspng
// converts all others to RGBA. The context reads straight from data, which is therefore declared
// before it and outlives it.
PngFile read_png(const std::string &path) {
    std::vector<uint8_t> data = read_input_file(path, max_file_bytes);
    // The signature and IHDR first, for a reason that says what is wrong.
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the signature (8) and the whole IHDR chunk: length 4, type 4, contents 13,
    // checksum 4. That puts the type at 12, the width at 16 and the height at 20, all within data.
    if (data.size() < 33 || std::memcmp(data.data(), signature, 8) != 0 || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        fail(path, "not a PNG file");
    auto be32 = [&](size_t at) {
        return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
    };
    // Caught before libspng sees it so that the message can give both sides. The division by the
    // height further down needs it above 0 as well.
    if (be32(16) == 0 || be32(20) == 0)
        fail(path, "the PNG is empty (" + std::to_string(be32(16)) + " x " + std::to_string(be32(20)) + " pixels)");
    Ctx ctx(spng_ctx_new(0));
    if (!ctx) fail(path, "out of memory");
    // Every chunk's checksum verified, ancillary ones too.
    check(spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR), path, "cannot set checks");
    // Has to be set before the header is read. It also keeps both sides within the int fields of
    // PngFile.
    check(spng_set_image_limits(ctx.get(), max_side, max_side), path, "cannot set limits");
    check(spng_set_png_buffer(ctx.get(), data.data(), data.size()), path, "not a PNG file");
    spng_ihdr ihdr{};
    int rc = spng_get_ihdr(ctx.get(), &ihdr);
    // Zero sides are gone by now, so all four codes mean a side that is too long.
    if (rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT || rc == SPNG_EWIDTH || rc == SPNG_EHEIGHT)
        fail(path, "larger than a toolkit picture (" + std::to_string(max_side) + " pixels a side at most)");
    check(rc, path, "not a readable PNG file");
    if (static_cast<uint64_t>(ihdr.width) * ihdr.height > max_pixels)
        fail(path, "too large (" + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + " pixels)");

    PngFile png;
    png.width = static_cast<int>(ihdr.width);
    png.height = static_cast<int>(ihdr.height);
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        png.indexed = true;
        size_t len = 0;
        check(spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &len), path, "damaged PNG");
        std::vector<uint8_t> packed(len);
        check(spng_decode_image(ctx.get(), packed.data(), len, SPNG_FMT_PNG, 0), path, "damaged PNG");
        // Reads on behind the pixels up to IEND, so that damage or an early end there is reported
        // too.
        check(spng_decode_chunks(ctx.get()), path, "damaged PNG");
        spng_plte plte{};
        check(spng_get_plte(ctx.get(), &plte), path, "paletted PNG without a palette");
        png.entries = static_cast<int>(plte.n_entries);
        for (int i = 0; i < png.entries; ++i)
            png.colours[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue};
        png.alpha.fill(255);
        spng_trns trns{};
        if (spng_get_trns(ctx.get(), &trns) == 0)
            for (uint32_t i = 0; i < trns.n_type3_entries && i < 256; ++i) png.alpha[i] = trns.type3_alpha[i];
        // Rows of 1, 2 or 4-bit indices are packed, leftmost pixel in the top bits.
        int depth = ihdr.bit_depth;
        // Each row is padded to whole bytes: 10 pixels of 2 bits are 20 bits and take 3 bytes.
        size_t row_bytes = len / ihdr.height;
        png.indices.resize(static_cast<size_t>(png.width) * png.height);
        for (int y = 0; y < png.height; ++y) {
            const uint8_t *row = packed.data() + y * row_bytes;
            uint8_t *out = png.indices.data() + static_cast<size_t>(y) * png.width;
            if (depth == 8) {
                std::copy(row, row + png.width, out);
                continue;
            }
            int per_byte = 8 / depth, mask = (1 << depth) - 1;
            for (int x = 0; x < png.width; ++x) {
                // At depth 2 a byte holds 4 pixels and mask is 3: x = 5 lies in byte 1 with shift
                // 8 - 2 * 2 = 4, the second pair of bits from the top.
                int shift = 8 - depth * (x % per_byte + 1);
                out[x] = static_cast<uint8_t>((row[x / per_byte] >> shift) & mask);
            }
        }
        // The depth allows more values than the palette may have: with 10 entries, a 4-bit pixel
        // can still say 10 to 15. One such pixel fails the file.
        for (uint8_t v : png.indices)
            if (v >= png.entries) fail(path, "damaged PNG (an index beyond its palette)");
    } else {
        size_t len = 0;
        check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &len), path, "damaged PNG");
        png.rgba.width = png.width;
        png.rgba.height = png.height;
        png.rgba.rgba.resize(len);
        // SPNG_DECODE_TRNS gives alpha 0 to the colour that tRNS names in a grey or true-colour
        // PNG; without it those pixels would come out opaque.
        check(spng_decode_image(ctx.get(), png.rgba.rgba.data(), len, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), path,
              "damaged PNG");
        check(spng_decode_chunks(ctx.get()), path, "damaged PNG");
    }
    return png;
}

// Encodes the whole PNG in memory and saves it in one piece at the end, so an encoding error
// leaves path untouched. pic.pixels must hold exactly width x height bytes.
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
    // The full palette is written, so that every possible pixel byte has a colour. A register of
    // 32 becomes (32 * 255 + 31) / 63 = 130.
    plte.n_entries = 256;
    for (int i = 0; i < 256; ++i) {
        Rgb c = expand(pic.palette[i]);
        plte.entries[i] = {c.r, c.g, c.b, 255};
    }
    check(spng_set_plte(ctx.get(), &plte), path, "cannot write PNG palette");
    if (zero_transparent) {
        spng_trns trns{};
        // tRNS may be shorter than the palette: entries after the first stay opaque.
        trns.n_type3_entries = 1;
        trns.type3_alpha[0] = 0;
        check(spng_set_trns(ctx.get(), &trns), path, "cannot write PNG transparency");
    }
    check(spng_encode_image(ctx.get(), pic.pixels.data(), pic.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
          path, "cannot encode PNG");
    size_t len = 0;
    int err = 0;
    // The finished buffer belongs to the caller, not to the context, and is released with free.
    std::unique_ptr<void, decltype(&std::free)> buf(spng_get_png_buffer(ctx.get(), &len, &err), &std::free);
    // check throws only for a code other than 0, so a missing buffer without a code gets one here.
    if (!buf) check(err ? err : SPNG_EINTERNAL, path, "cannot encode PNG");
    // Through the toolkit's save path, as every toolkit file is written.
    kel_clear_error();
    if (ksavefile(path.c_str(), buf.get(), len) != 0) throw Error(kel_error_text());
}

}  // namespace kelconv
