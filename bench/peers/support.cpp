// What every family of rows shares: the row list, the comparison, the
// generator, the plain blend loop and the peer libraries' pictures.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>

#include "core/simd.h"
#include "peer_libs.h"
#include "peers.h"

namespace peers {

// The pointer is volatile, so each call has to load it and the compiler cannot replace the memset
// with inline code or drop it as a dead store.
void *(*volatile libc_memset)(void *, int, size_t) = std::memset;

// The list is a local static, built at the first call, so it is ready even when that call comes
// from another file's static initialiser.
std::vector<Row> &rows() {
    static std::vector<Row> all;
    return all;
}

// Stops at the first unequal byte and names its offset and both values. An empty string means
// equal, also when n is 0.
std::string compare(const std::string &who, const uint8_t *kelos2, const uint8_t *other, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (kelos2[i] != other[i])
            return who + " differs from kelos2 at byte " + std::to_string(i) + " (" + std::to_string(other[i]) +
                   " against " + std::to_string(kelos2[i]) + ")";
    return "";
}

namespace {

void *(*volatile libc_memcpy)(void *, const void *, size_t) = std::memcpy;

}  // namespace

Entry memcpy_limit(size_t bytes) {
    return {Kind::limit, "memcpy of the " + std::to_string(bytes) + " bytes written",
            [bytes](benchmark::State &state) {
                // Both buffers are made and filled before the timed loop, so allocation and first
                // page touches stay out of the measurement.
                std::vector<uint8_t> from(bytes, 7), to(bytes);
                for (auto _ : state) {
                    libc_memcpy(to.data(), from.data(), bytes);
                    // Makes the compiler treat the written bytes as read, so that no pass can be
                    // optimised away.
                    benchmark::ClobberMemory();
                }
            }};
}

Entry memset_limit(size_t bytes) {
    return {Kind::limit, "memset of the " + std::to_string(bytes) + " bytes written",
            [bytes](benchmark::State &state) {
                std::vector<uint8_t> to(bytes);
                uint8_t v = 0;
                for (auto _ : state) {
                    // The value changes with each pass and wraps from 255 to 0.
                    libc_memset(to.data(), ++v, bytes);
                    benchmark::ClobberMemory();
                }
            }};
}

// Xorshift: the state must not be 0, which would stay 0 for good; a nonzero state never reaches
// it. State 1 becomes 8193 after the first shift, is unchanged by the second, and ends as 270369.
uint32_t next_random(uint32_t &state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Fills the picture with runs of 1 to 40 equal bytes, the last cut at the end. A run may be 0,
// which the blend loops treat as transparent.
void fill_scenery(std::vector<uint8_t> &picture, uint32_t &state) {
    for (size_t i = 0; i < picture.size();) {
        const auto v = static_cast<uint8_t>(next_random(state));
        for (int k = 1 + static_cast<int>(next_random(state) % 40); k > 0 && i < picture.size(); --k) picture[i++] = v;
    }
}

namespace {

void blend_sse2(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride, int n, int rows) {
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < rows; ++r, dst += dst_stride, src += src_stride) {
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + i));
            __m128i m = _mm_cmpeq_epi8(s, zero);
            // m is 0xFF where the source is 0, so the old byte survives there; elsewhere m is 0
            // and the source byte stands. Source 0 over 9 gives 9, source 5 over 9 gives 5.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_or_si128(_mm_and_si128(m, d), s));
        }
        for (; i < n; ++i)
            if (src[i]) dst[i] = src[i];
    }
}

// Load, compare with zero, blend, store: 32 bytes a step, the row's last
// step overlapping the one before (the blend gives the same byte twice).
__attribute__((target("avx2"))) inline void blend32(uint8_t *dst, const uint8_t *src) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst),
                        _mm256_blendv_epi8(s, d, _mm256_cmpeq_epi8(s, _mm256_setzero_si256())));
}

__attribute__((target("avx2"))) void blend_avx2(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src,
                                                ptrdiff_t src_stride, int n, int rows) {
    // Rows without gaps are joined into one, so the overlapping tail is done once: 320 x 200
    // becomes a single row of 64000 bytes. The product must fit an int.
    if (dst_stride == n && src_stride == n) n *= rows, rows = 1;
    for (int r = 0; r < rows; ++r, dst += dst_stride, src += src_stride) {
        // A shorter row has no room for the tail, whose load at n - 32 would begin before the row.
        if (n < 32) {
            blend_sse2(dst, 0, src, 0, n, 1);
            continue;
        }
        // The last step is computed before the first store, so that it
        // never loads bytes just stored.
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + n - 32));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + n - 32));
        const __m256i tail = _mm256_blendv_epi8(s, d, _mm256_cmpeq_epi8(s, _mm256_setzero_si256()));
        // With n = 80 the steps start at 0 and 32, and the tail then writes bytes 48 to 79.
        for (int i = 0; i + 32 <= n; i += 32) blend32(dst + i, src + i);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + n - 32), tail);
    }
}

// Both the choice of loop and its reported name ask here, so the label matches the code that ran.
bool avx2() { return kel::simd_level() >= kel::Simd::avx2; }

}  // namespace

void plain_blend(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride, int n, int rows) {
    if (avx2())
        blend_avx2(dst, dst_stride, src, src_stride, n, rows);
    else
        blend_sse2(dst, dst_stride, src, src_stride, n, rows);
}

const char *plain_blend_name() { return avx2() ? "AVX2 blend loop" : "SSE2 blend loop"; }

void allegro_up() {
    static bool up = false;
    if (up) return;
    up = true;
    // SYSTEM_NONE needs no display, which is enough for memory bitmaps; atexit lets Allegro
    // register its own shutdown.
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "Allegro does not start\n");
        std::exit(2);
    }
    set_color_depth(8);
}

namespace {

// One palette, made at first use and kept, serves every SDL picture, so blits between them keep
// the colour indices unchanged.
SDL_Palette *shared_palette() {
    static SDL_Palette *p = [] {
        SDL_Palette *pal = SDL_AllocPalette(256);
        SDL_Color colors[256];
        // Red equals the index, so no two entries are alike; blue wraps at 256. Entry 100 is (100,
        // 155, 188).
        for (int i = 0; i < 256; ++i)
            colors[i] = SDL_Color{static_cast<Uint8>(i), static_cast<Uint8>(255 - i), static_cast<Uint8>(i * 7), 255};
        SDL_SetPaletteColors(pal, colors, 0, 256);
        return pal;
    }();
    return p;
}

}  // namespace

// Allegro must be up before a bitmap is created. Null pixels leave the picture all 0; otherwise
// they must hold w * h bytes without gaps.
BITMAP *allegro_picture(int w, int h, const uint8_t *pixels) {
    allegro_up();
    BITMAP *b = create_bitmap_ex(8, w, h);
    clear_to_color(b, 0);
    if (pixels) set_pixels(b, pixels);
    return b;
}

SDL_Surface *sdl_picture(int w, int h, const uint8_t *pixels) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8);
    SDL_SetSurfacePalette(s, shared_palette());
    SDL_FillRect(s, nullptr, 0);
    if (pixels) set_pixels(s, pixels);
    return s;
}

std::vector<uint8_t> pixels_of(BITMAP *b) {
    std::vector<uint8_t> out(static_cast<size_t>(b->w) * b->h);
    for (int y = 0; y < b->h; ++y) std::memcpy(&out[static_cast<size_t>(y) * b->w], b->line[y], b->w);
    return out;
}

// The result is packed while surface rows lie pitch bytes apart: at width 13 and pitch 16, row 2
// is read from byte 32 and written to byte 26.
std::vector<uint8_t> pixels_of(SDL_Surface *s) {
    std::vector<uint8_t> out(static_cast<size_t>(s->w) * s->h);
    for (int y = 0; y < s->h; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * s->w], static_cast<uint8_t *>(s->pixels) + y * s->pitch, s->w);
    return out;
}

void set_pixels(BITMAP *b, const uint8_t *pixels) {
    for (int y = 0; y < b->h; ++y) std::memcpy(b->line[y], pixels + static_cast<size_t>(y) * b->w, b->w);
}

void set_pixels(SDL_Surface *s, const uint8_t *pixels) {
    for (int y = 0; y < s->h; ++y)
        std::memcpy(static_cast<uint8_t *>(s->pixels) + y * s->pitch, pixels + static_cast<size_t>(y) * s->w, s->w);
}

}  // namespace peers
