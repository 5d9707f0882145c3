// PNG images through libspng.
//
// The loader checks the signature and the IHDR chunk itself first, for
// messages that say what is wrong (empty, too large, more pixels than the
// input can hold), then lets libspng decode with every checksum verified,
// and reads the chunks after the pixels up to IEND, so that a file cut
// short anywhere fails. libspng sees the file through PngStream, which
// hands it only the chunks the loader uses (every critical chunk, and
// tRNS) and skips every other one itself, checksum checked, in bounded
// memory: text, compressed text and colour profiles are never inflated.
#include "formats/png.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/block_record.h"
#include "core/buffer.h"
#include "core/endian.h"
#include "core/error.h"
#include "core/limits.h"
#include "formats/entry_points.h"

#if KELOS2_PNG
#include <spng.h>
#include <zlib.h>
#endif

namespace kel {

bool png_available() { return KELOS2_PNG != 0; }

#if KELOS2_PNG

namespace {

constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// What libspng may keep of the chunks it is given, and inflate of any one.
constexpr size_t ancillary_cache_bytes = size_t{8} << 20;

enum ColourType : uint8_t { grey = 0, rgb = 2, indexed = 3, grey_alpha = 4, rgba = 6 };

struct CtxDeleter {
    void operator()(spng_ctx *c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

// The bytes of a PNG as libspng reads them: the file less its chunks that
// the loader has no use for. A chunk is skipped when its type is ancillary
// (lower-case first letter) and not tRNS, and its length is one PNG allows;
// its checksum is checked as it is skipped. Every other chunk, and the
// signature, pass byte for byte. The end of the input or a wrong checksum
// ends the stream with SPNG_IO_ERROR (not SPNG_IO_EOF, which libspng takes
// for "discard this chunk" after IEND) and is remembered here.
class PngStream {
public:
    explicit PngStream(Reader &in) : in_(in) {}

    static int read(spng_ctx *, void *user, void *dst, size_t length) {
        return static_cast<PngStream *>(user)->read(static_cast<uint8_t *>(dst), length) ? 0 : SPNG_IO_ERROR;
    }

    bool cut_short() const { return cut_short_; }
    bool bad_checksum() const { return bad_checksum_; }

private:
    bool read(uint8_t *dst, size_t n) {
        while (n > 0) {
            if (head_at_ < sizeof head_) {
                // The header of a passed chunk, read at its boundary.
                const size_t k = std::min(n, sizeof head_ - head_at_);
                std::memcpy(dst, head_ + head_at_, k);
                head_at_ += k, dst += k, n -= k;
            } else if (passing_ > 0) {
                const size_t k = static_cast<size_t>(std::min<uint64_t>(n, passing_));
                if (!in_.read_exact(dst, k)) return cut_short_ = true, false;
                passing_ -= k, dst += k, n -= k;
            } else {
                // At a chunk boundary: pass the chunk (its header from head_,
                // then its data and checksum) or skip it whole.
                if (!in_.read_exact(head_, sizeof head_)) return cut_short_ = true, false;
                const uint32_t length = get_be32(head_);
                if (skipped(head_ + 4) && length <= max_chunk_length) {
                    if (!skip_chunk(length)) return false;
                    continue;
                }
                head_at_ = 0;
                passing_ = uint64_t{length} + 4;
            }
        }
        return true;
    }

    static bool skipped(const uint8_t *type) { return (type[0] & 0x20) != 0 && std::memcmp(type, "tRNS", 4) != 0; }

    // Moves past the data and checksum of the chunk whose header is in head_.
    bool skip_chunk(uint32_t length) {
        uLong crc = crc32(crc32(0, nullptr, 0), head_ + 4, 4);
        for (uint64_t left = length; left > 0;) {
            if (in_.window_begin() == in_.window_end() && !in_.refill()) return cut_short_ = true, false;
            const size_t k = static_cast<size_t>(std::min<uint64_t>(left, in_.window_end() - in_.window_begin()));
            crc = crc32(crc, in_.window_begin(), static_cast<uInt>(k));
            in_.consume(k);
            left -= k;
        }
        uint8_t stored[4];
        if (!in_.read_exact(stored, 4)) return cut_short_ = true, false;
        if (get_be32(stored) != static_cast<uint32_t>(crc)) return bad_checksum_ = true, false;
        return true;
    }

    static constexpr uint32_t max_chunk_length = 0x7FFFFFFF;
    Reader &in_;
    uint8_t head_[8] = {};
    size_t head_at_ = sizeof head_;  // bytes of head_ handed over
    uint64_t passing_ = 8;           // bytes of the current passed unit still to come (first: the signature)
    bool cut_short_ = false, bad_checksum_ = false;
};

// Records why libspng's call failed with rc, in the words of the fault: a
// cut-short input, memory, damaged compressed data, a wrong checksum, a
// damaged header; any other error with libspng's own words.
void record_spng(int rc, const PngStream &stream) {
    if (stream.cut_short() || rc == SPNG_IO_EOF || rc == SPNG_EOF) {
        set_error(KEL_ERR_FORMAT, nullptr, "the PNG is cut short");
        return;
    }
    if (stream.bad_checksum()) rc = SPNG_ECHUNK_CRC;
    switch (rc) {
        case SPNG_EMEM:
            set_error(KEL_ERR_MEMORY, nullptr, "out of memory decoding the PNG");
            return;
        case SPNG_EIDAT_STREAM:
        case SPNG_EIDAT_TOO_SHORT:
        case SPNG_EZLIB:
            set_error(KEL_ERR_FORMAT, nullptr, "damaged compressed data in the PNG");
            return;
        case SPNG_EFILTER:
            set_error(KEL_ERR_FORMAT, nullptr, "damaged PNG: a row of pixels names an unknown filter");
            return;
        case SPNG_ECHUNK_CRC:
            set_error(KEL_ERR_FORMAT, nullptr, "damaged PNG: a chunk's checksum does not match its data");
            return;
        case SPNG_EWIDTH:
        case SPNG_EHEIGHT:
        case SPNG_EBIT_DEPTH:
        case SPNG_ECOLOR_TYPE:
        case SPNG_ECOMPRESSION_METHOD:
        case SPNG_EFILTER_METHOD:
        case SPNG_EINTERLACE_METHOD:
            set_error(KEL_ERR_FORMAT, nullptr, "damaged PNG: its header (IHDR) is not valid (%s)", spng_strerror(rc));
            return;
        case SPNG_ENOPLTE:
        case SPNG_ETRNS_NO_PLTE:
            set_error(KEL_ERR_FORMAT, nullptr, "damaged PNG: a paletted picture without its palette (PLTE)");
            return;
        case SPNG_EPLTE_IDX:
            set_error(KEL_ERR_FORMAT, nullptr, "damaged PNG: a pixel names a colour its palette (PLTE) does not have");
            return;
        case SPNG_ECHUNK_UNKNOWN_CRITICAL:
            set_error(KEL_ERR_FORMAT, nullptr, "damaged PNG: a chunk it cannot be read without is of an unknown type");
            return;
        case SPNG_ECHUNK_POS:
        case SPNG_EDUP_PLTE:
        case SPNG_EDUP_TRNS:
            set_error(KEL_ERR_FORMAT, nullptr, "damaged PNG: its chunks are out of order or repeated (%s)", spng_strerror(rc));
            return;
        default:
            set_error(KEL_ERR_FORMAT, nullptr, "damaged PNG (%s)", spng_strerror(rc));
    }
}

// The 8-bit value of level k of a grey depth, divided by 4.
uint8_t grey_register(int k, int depth) { return static_cast<uint8_t>(k * 255 / ((1 << depth) - 1) / 4); }

// A palette component (0 to 63; the bits above are ignored) in 8 bits:
// v x 255 / 63, rounded.
uint8_t expand_component(uint8_t v) { return static_cast<uint8_t>(((v & 63) * 255 + 31) / 63); }

// Maps 8-bit colours onto a 6-bit palette: nearest entry (squared distance
// of the components, each entry expanded by expand_component), ties to the
// lowest index. Remembers recent answers by colour.
class NearestColour {
public:
    explicit NearestColour(const palette_entry *palette) {
        for (int i = 0; i < 256; ++i)
            entries_[i] = {expand_component(palette[i].red), expand_component(palette[i].green),
                           expand_component(palette[i].blue)};
        for (Slot &s : cache_) s.key = ~0u;
    }
    uint8_t operator()(uint8_t r, uint8_t g, uint8_t b) {
        const uint32_t key = uint32_t{r} << 16 | uint32_t{g} << 8 | b;
        Slot &s = cache_[(key * 2654435761u) >> (32 - cache_bits)];
        if (s.key == key) return s.index;
        int best = 0;
        uint32_t best_d = ~0u;
        for (int i = 0; i < 256; ++i) {
            const int dr = entries_[i][0] - r, dg = entries_[i][1] - g, db = entries_[i][2] - b;
            const uint32_t d = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
            if (d < best_d) best_d = d, best = i;
        }
        s = {key, static_cast<uint8_t>(best)};
        return static_cast<uint8_t>(best);
    }

private:
    static constexpr int cache_bits = 12;
    struct Slot {
        uint32_t key;
        uint8_t index;
    };
    std::array<int, 3> entries_[256];
    Slot cache_[1 << cache_bits];
};

}  // namespace

namespace {

// libspng and its zlib take their memory here, so that a failure that
// follows from memory refused is told as memory (libspng reports some of
// them as a stream or internal error). The count is of the whole process:
// another thread's refusal at the same moment can only turn a damaged
// file's reason into memory.
std::atomic<uint64_t> refused_allocations{0};
void *note_refusal(void *p) {
    if (p == nullptr) refused_allocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}
void *spng_take(size_t n) { return note_refusal(std::malloc(n)); }
void *spng_retake(void *p, size_t n) { return note_refusal(std::realloc(p, n)); }
void *spng_take_zeroed(size_t n, size_t size) { return note_refusal(std::calloc(n, size)); }
void spng_give_back(void *p) { std::free(p); }
spng_alloc allocator = {spng_take, spng_retake, spng_take_zeroed, spng_give_back};

// A context of libspng on that allocator, and the refusals so far.
Ctx new_context(int flags) { return Ctx(spng_ctx_new2(&allocator, flags)); }
uint64_t refusals() { return refused_allocations.load(std::memory_order_relaxed); }

}  // namespace

// decode_png's steps; decode_png tells memory where they fail after an
// allocation of libspng's was refused.
static uint8_t *decode_png_steps(Reader &in, palette_entry *palette, PngRgba *true_colour) {
    const uint64_t input = in.remaining();
    uint8_t head[33];
    const size_t got = in.read(head, sizeof head);
    if (got < 8 || std::memcmp(head, signature, 8) != 0) {
        set_error(KEL_ERR_FORMAT, nullptr, "not a PNG file");
        return nullptr;
    }
    if (got < sizeof head) {
        set_error(KEL_ERR_FORMAT, nullptr, "the PNG is cut short (in its header)");
        return nullptr;
    }
    if (get_be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0) {
        set_error(KEL_ERR_FORMAT, nullptr, "damaged PNG: it does not begin with its header (a 13-byte IHDR chunk)");
        return nullptr;
    }
    const uint32_t width = get_be32(head + 16), height = get_be32(head + 20);
    const int depth = head[24], type = head[25];
    if (width == 0 || height == 0) {
        set_error(KEL_ERR_FORMAT, nullptr, "the PNG is empty (%u x %u pixels)", width, height);
        return nullptr;
    }
    if (width > max_block_side || height > max_block_side) {
        set_error(KEL_ERR_TOO_LARGE, nullptr, "a PNG of %u x %u pixels is larger than a block (at most 32767 a side)", width, height);
        return nullptr;
    }
    if (!picture_allowed(width, height)) return nullptr;  // before the decoder takes any memory
    // Raw rows of the picture (filter byte, packed samples) against what
    // the input can inflate to; a damaged IHDR is left to libspng.
    const int channels = type == rgb ? 3 : type == grey_alpha ? 2 : type == rgba ? 4 : 1;
    const uint64_t raw = uint64_t{height} * (1 + (uint64_t{width} * channels * depth + 7) / 8);
    if (raw > png_max_inflation * input) {
        set_error(KEL_ERR_FORMAT, nullptr, "damaged PNG (%u x %u pixels cannot come from %llu bytes)", width, height,
                  static_cast<unsigned long long>(input));
        return nullptr;
    }

    if (!in.seek_to(0)) return set_error(KEL_ERR_IO, nullptr, "cannot read the PNG again"), nullptr;
    Ctx ctx(new_context(0));
    if (!ctx) return set_error(KEL_ERR_MEMORY, nullptr, "out of memory for the PNG decoder"), nullptr;
    // Every checksum is checked; what libspng keeps of the chunks it is
    // given (a palette, tRNS) is capped, as is any one chunk it inflates.
    PngStream stream(in);
    if (spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR) != 0 ||
        spng_set_image_limits(ctx.get(), max_block_side, max_block_side) != 0 ||
        spng_set_chunk_limits(ctx.get(), ancillary_cache_bytes, ancillary_cache_bytes) != 0 ||
        spng_set_png_stream(ctx.get(), PngStream::read, &stream) != 0)
        return set_error(KEL_ERR_UNSUPPORTED, nullptr, "this build's libspng refuses the PNG decoder's settings"), nullptr;
    spng_ihdr ihdr{};
    int rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc != 0) return record_spng(rc, stream), nullptr;

    const size_t w = width, h = height;
    const bool keeps_indices = true_colour == nullptr && (type == indexed || type == grey);
    const int format = keeps_indices ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
    size_t len = 0;
    if ((rc = spng_decoded_image_size(ctx.get(), format, &len)) != 0) return record_spng(rc, stream), nullptr;

    uint8_t *b = load_block_create(static_cast<int>(w), static_cast<int>(h));
    if (b == nullptr) return nullptr;
    uint8_t *px = block_pixels(b);
    *block_image_byte(b) = 0;
    auto fail = [&](int code) {
        record_spng(code, stream);
        std::free(b);
        return nullptr;
    };
    if (keeps_indices && (depth != 8 || ihdr.interlace_method != SPNG_INTERLACE_NONE)) {
        // Scanline by scanline (each pass of an interlaced picture on its
        // own), the packed samples put in their places: leftmost sample in
        // the top bits, 16 bits host-endian and read as their high byte.
        static constexpr size_t first_x[7] = {0, 4, 0, 2, 0, 1, 0}, step_x[7] = {8, 8, 4, 4, 2, 2, 1};
        const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
        const size_t line_bytes = (w * static_cast<size_t>(depth) + 7) / 8;
        HeapBytes line = heap_bytes(line_bytes);
        if (!line) return fail(SPNG_EMEM);
        if ((rc = spng_decode_image(ctx.get(), nullptr, 0, format, SPNG_DECODE_PROGRESSIVE)) != 0) return fail(rc);
        const int per_byte = depth >= 8 ? 1 : 8 / depth, mask = (1 << std::min(depth, 8)) - 1;
        do {
            spng_row_info row{};
            if ((rc = spng_get_row_info(ctx.get(), &row)) != 0) return fail(rc);
            rc = spng_decode_scanline(ctx.get(), line.get(), line_bytes);
            if (rc != 0 && rc != SPNG_EOI) return fail(rc);
            if (row.row_num >= h || row.pass < 0 || row.pass > 6) return fail(SPNG_EINTERNAL);
            const size_t x0 = interlaced ? first_x[row.pass] : 0, dx = interlaced ? step_x[row.pass] : 1;
            uint8_t *out = px + row.row_num * w;
            const uint8_t *in_line = line.get();
            size_t j = 0;
            for (size_t x = x0; x < w; x += dx, ++j) {
                if (depth == 16) {
                    uint16_t sample;
                    std::memcpy(&sample, in_line + 2 * j, 2);
                    out[x] = static_cast<uint8_t>(sample >> 8);
                } else if (depth == 8) {
                    out[x] = in_line[j];
                } else {
                    out[x] = static_cast<uint8_t>(in_line[j / per_byte] >> (8 - depth * (static_cast<int>(j % per_byte) + 1)) & mask);
                }
            }
        } while (rc != SPNG_EOI);
    } else if (keeps_indices) {
        // 8-bit indices or grey levels, not interlaced: straight into the block.
        if ((rc = spng_decode_image(ctx.get(), px, w * h, format, 0)) != 0) return fail(rc);
    } else {
        std::unique_ptr<uint8_t, decltype(&std::free)> decoded(static_cast<uint8_t *>(std::malloc(len)), &std::free);
        if (!decoded) {
            std::free(b);
            set_error(KEL_ERR_MEMORY, nullptr, "out of memory for %zu bytes of decoded PNG", len);
            return nullptr;
        }
        if ((rc = spng_decode_image(ctx.get(), decoded.get(), len, format, SPNG_DECODE_TRNS)) != 0) return fail(rc);
        if (true_colour == nullptr) {
            NearestColour nearest(palette);
            const uint8_t *src = decoded.get();
            for (size_t i = 0; i < w * h; ++i, src += 4) px[i] = src[3] == 0 ? 0 : nearest(src[0], src[1], src[2]);
        }
        if ((rc = spng_decode_chunks(ctx.get())) != 0) return fail(rc);
        if (true_colour != nullptr) {
            true_colour->pixels = decoded.release();
            true_colour->paletted = type == indexed ? 1 : 0;
            return b;
        }
    }
    if ((rc = spng_decode_chunks(ctx.get())) != 0 || stream.cut_short() || stream.bad_checksum()) return fail(rc);

    if (type == indexed) {
        spng_plte plte{};
        if ((rc = spng_get_plte(ctx.get(), &plte)) != 0) return fail(rc);
        for (uint32_t i = 0; i < plte.n_entries && i < 256; ++i)
            palette[i] = {static_cast<uint8_t>(plte.entries[i].red >> 2), static_cast<uint8_t>(plte.entries[i].green >> 2),
                          static_cast<uint8_t>(plte.entries[i].blue >> 2)};
    } else if (type == grey) {
        const int levels = depth == 16 ? 256 : 1 << depth;
        for (int k = 0; k < levels; ++k) {
            uint8_t v = grey_register(k, depth == 16 ? 8 : depth);
            palette[k] = {v, v, v};
        }
    }
    return b;
}

uint8_t *decode_png(Reader &in, palette_entry *palette, PngRgba *true_colour) {
    const uint64_t refused = refusals();
    uint8_t *b = decode_png_steps(in, palette, true_colour);
    if (b == nullptr && refusals() != refused && kel_error() != KEL_ERR_MEMORY)
        set_error(KEL_ERR_MEMORY, nullptr, "out of memory decoding the PNG");
    return b;
}

namespace {

int write_to(spng_ctx *, void *user, void *src, size_t length) {
    SaveFile &out = *static_cast<SaveFile *>(user);
    out.write(src, length);
    return out.good() ? 0 : SPNG_IO_ERROR;
}

}  // namespace

// Encodes the pixels of b (not empty) with palette into out; false when
// the encoder or a write failed (the encoder's failure recorded).
bool encode_png(SaveFile &out, const uint8_t *b, const palette_entry *palette) {
    const int w = block_width(b), h = block_height(b);
    const uint64_t refused = refusals();
    Ctx ctx(new_context(SPNG_CTX_ENCODER));
    if (!ctx) return set_error(KEL_ERR_MEMORY, nullptr, "out of memory for the PNG encoder"), false;
    spng_set_png_stream(ctx.get(), write_to, &out);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(w);
    ihdr.height = static_cast<uint32_t>(h);
    ihdr.bit_depth = 8;
    ihdr.color_type = indexed;
    spng_plte plte{};
    plte.n_entries = 256;
    for (int i = 0; i < 256; ++i)
        plte.entries[i] = {expand_component(palette[i].red), expand_component(palette[i].green),
                           expand_component(palette[i].blue), 255};
    int rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc == 0) rc = spng_set_plte(ctx.get(), &plte);
    if (rc == 0)
        rc = spng_encode_image(ctx.get(), block_pixels(b), static_cast<size_t>(w) * static_cast<size_t>(h), SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE);
    if (rc == 0) return true;
    // A failed write is recorded by the save path.
    if (out.good()) set_error(rc == SPNG_EMEM || refusals() != refused ? KEL_ERR_MEMORY : KEL_ERR_IO, nullptr, "the PNG encoder failed (%s)", spng_strerror(rc));
    return false;
}

#else  // no libspng

uint8_t *decode_png(Reader &, palette_entry *, PngRgba *) {
    set_error(KEL_ERR_UNSUPPORTED, nullptr, "PNG is not read: the toolkit was built without libspng");
    return nullptr;
}

bool encode_png(SaveFile &, const uint8_t *, const palette_entry *) { return false; }

#endif

uint8_t *decode_png(Reader &in, palette_entry *palette) { return decode_png(in, palette, nullptr); }

void write_png(SaveFile &out, const uint8_t *b, const palette_entry *palette) {
    if (!png_available()) {
        set_error(KEL_ERR_UNSUPPORTED, nullptr, "PNG is not written: the toolkit was built without libspng");
        return;
    }
    if (block_pixel_count(b) == 0) {
        set_error(KEL_ERR_ARGUMENT, nullptr, "a block of %d x %d pixels cannot be a PNG", block_width(b), block_height(b));
        return;
    }
    if (encode_png(out, b, palette)) return;
    // The new file never gets the name: the encoder's failure is recorded
    // by encode_png, a failed write by the save path, whose commit then
    // fails; the old file stays as it was.
    if (out.good()) out.discard();
}

}  // namespace kel

extern "C" {

KEL_API block kloadpng(const char *name, palette_entry *palette) noexcept {
    return kel::load_named(name, "PNG", [&](kel::Reader &in) { return kel::decode_png(in, palette); });
}

KEL_API block kloadpng_mem(const void *data, size_t size, palette_entry *palette) noexcept {
    return kel::load_memory(data, size, "PNG", [&](kel::Reader &in) { return kel::decode_png(in, palette); });
}

}  // extern "C"

namespace {

// The true-colour pixels of the PNG that decode reads (load_named or
// load_memory), and its sizes; null with the failure recorded.
template <class Load>
uint8_t *load_png_rgba(Load load, int32_t *width, int32_t *height, int32_t *paletted) {
    kel::PngRgba rgba;
    uint8_t *sizes = load([&](kel::Reader &in) {
        palette_entry unused[256];
        return kel::decode_png(in, unused, &rgba);
    });
    if (sizes == nullptr) return nullptr;
    if (width != nullptr) *width = kel::block_width(sizes);
    if (height != nullptr) *height = kel::block_height(sizes);
    if (paletted != nullptr) *paletted = rgba.paletted;
    std::free(sizes);
    return rgba.pixels;
}

}  // namespace

extern "C" {

KEL_API uint8_t *kloadpng_rgba(const char *name, int32_t *width, int32_t *height, int32_t *paletted) noexcept {
    return load_png_rgba([&](auto decode) { return kel::load_named(name, "PNG", decode); }, width, height, paletted);
}

KEL_API uint8_t *kloadpng_rgba_mem(const void *data, size_t size, int32_t *width, int32_t *height, int32_t *paletted) noexcept {
    return load_png_rgba([&](auto decode) { return kel::load_memory(data, size, "PNG", decode); }, width, height, paletted);
}

KEL_API int32_t ksavepng(const char *name, block b, palette_entry *palette) noexcept {
    return kel::save_named(name, 1, [&](kel::SaveFile &out) { kel::write_png(out, b, palette); });
}

}  // extern "C"
