// What a load may allocate: no more than its file can fill, and never more
// pixels (or, for lib2buf and kloadfont, bytes) than kel_set_pixel_limit
// allows; a refused load takes nothing large before it refuses.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "counted_malloc.h"
#include "../image_support.h"

using namespace kel_test;

namespace {

Bytes chunk(const char *id, const Bytes &data) {
    Bytes c = cat({text(id), be32(static_cast<int64_t>(data.size())), data});
    if (data.size() % 2) c.push_back(0);
    return c;
}

// An IFF file of the given form type whose BMHD announces w x h and whose
// BODY chunk says it holds body_length bytes; after its header come the
// bytes of body.
Bytes iff(const char *type, int w, int h, int planes, int compression, int64_t body_length, const Bytes &body) {
    Bytes bmhd = cat({be16(w), be16(h), be16(0), be16(0),
                      {static_cast<uint8_t>(planes), 0, static_cast<uint8_t>(compression), 0}, be16(0), {1, 1},
                      be16(320), be16(200)});
    Bytes chunks = cat({chunk("BMHD", bmhd), text("BODY"), be32(body_length), body});
    return cat({text("FORM"), be32(static_cast<int64_t>(chunks.size() + 4)), text(type), chunks});
}

// Sets the limit for one test, and the default again at its end.
struct PixelLimit {
    explicit PixelLimit(uint32_t pixels) { kel_set_pixel_limit(pixels); }
    ~PixelLimit() { kel_set_pixel_limit(32767u * 32767u); }
};

template <class Load>
size_t largest_during(Load load) {
    reset_largest_allocation();
    load();
    return largest_allocation();
}

TEST(LoadLimit, DefaultIsTheLargestBlockAFileCanDescribe) {
    EXPECT_EQ(kel_pixel_limit(), 32767u * 32767u);
    PixelLimit limit(1234);
    EXPECT_EQ(kel_pixel_limit(), 1234u);
}

TEST(LoadLimit, IffBodyCheckIsSizedByTheBodyChunk) {
    // A 1-plane ILBM of 32767 x 32767 pixels that the 2 MiB after its
    // header could just describe, ByteRun1 at its best, but whose BODY chunk
    // holds 2 bytes: refused before the block is taken.
    const Bytes zeros(2 << 20, 0);
    Palette pal{};
    block b = nullptr;
    size_t largest = largest_during([&] { b = load_bytes(kloadiff, iff("ILBM", 32767, 32767, 1, 1, 2, zeros), pal.data()); });
    EXPECT_EQ(b, nullptr);
    EXPECT_LT(largest, size_t{4} << 20);

    // The same with a BODY chunk that holds the 2 MiB: within the rules, but
    // a limit refuses it as early.
    PixelLimit limit(1 << 20);
    largest = largest_during([&] {
        b = load_bytes(kloadiff, iff("ILBM", 32767, 32767, 1, 1, static_cast<int64_t>(zeros.size()), zeros), pal.data());
    });
    EXPECT_EQ(b, nullptr);
    EXPECT_LT(largest, size_t{4} << 20);
}

// Every loader on a 200 x 200 picture: refused under a limit of one pixel
// less, without taking the picture's memory; loaded at the limit.
TEST(LoadLimit, EveryLoaderRefusesAPictureOverTheLimitBeforeAllocatingIt) {
    constexpr int side = 200;
    constexpr uint32_t pixels = side * side;
    Bytes indices(pixels);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 7 + i / 13);
    BlockPtr picture(block_of(side, side, indices));
    Palette pal = ramp_palette();
    TempDir dir;
    auto path = [&](const char *name) { return dir.file(name); };
    ASSERT_EQ(ksavepak(path("p.pak").c_str(), picture), 0);
    ASSERT_EQ(ksaveblock(path("p.blk").c_str(), picture), 0);
    ASSERT_EQ(ksavepcx(path("p.pcx").c_str(), picture, pal.data()), 0);
    ASSERT_EQ(ksavebmp(path("p.bmp").c_str(), picture, pal.data()), 0);
    ASSERT_EQ(ksavecel(path("p.cel").c_str(), picture, pal.data()), 0);
    ASSERT_EQ(ksavepng(path("p.png").c_str(), picture, pal.data()), 0);
    std::array<block, 2> saved_table{nullptr, picture};
    ASSERT_EQ(ksavesprites(pal.data(), path("p.spr").c_str(), saved_table.data(), 0, 1), 0);
    write_bytes(path("p.iff"), iff("PBM ", side, side, 8, 0, pixels, indices));

    const Bytes iff_bytes = read_bytes(path("p.iff")), pcx_bytes = read_bytes(path("p.pcx"));
    struct Loader {
        const char *name;
        std::function<block()> load;
    } loaders[] = {
        {"kloadpak", [&] { return kloadpak(path("p.pak").c_str()); }},
        {"kloadblock", [&] { return kloadblock(path("p.blk").c_str()); }},
        {"kloadpcx", [&] { return kloadpcx(path("p.pcx").c_str(), pal.data()); }},
        {"kloadbmp", [&] { return kloadbmp(path("p.bmp").c_str(), pal.data()); }},
        {"kloadcel", [&] { return kloadcel(path("p.cel").c_str(), pal.data()); }},
        {"kloadiff", [&] { return kloadiff(path("p.iff").c_str(), pal.data()); }},
        {"kloadpng", [&] { return kloadpng(path("p.png").c_str(), pal.data()); }},
        {"kloadimage", [&] { return kloadimage(path("p.bmp").c_str(), pal.data()); }},
        {"kloadiff_mem", [&] { return kloadiff_mem(iff_bytes.data(), iff_bytes.size(), pal.data()); }},
        {"kloadpcx_mem", [&] { return kloadpcx_mem(pcx_bytes.data(), pcx_bytes.size(), pal.data()); }},
        {"kloadsprites", [&] {
             std::array<block, 2> table{};
             EXPECT_EQ(kloadsprites(pal.data(), path("p.spr").c_str(), table.data(), 0, 1), 0);
             EXPECT_EQ(table[0], nullptr);
             return table[1];
         }},
    };
    for (const Loader &l : loaders) {
        SCOPED_TRACE(l.name);
        {
            PixelLimit limit(pixels - 1);
            block b = nullptr;
            kel_clear_error();
            size_t largest = largest_during([&] { b = l.load(); });
            EXPECT_EQ(b, nullptr);
            EXPECT_LT(largest, pixels);
            EXPECT_EQ(kel_error(), KEL_ERR_TOO_LARGE) << kel_error_text();
            kfreeblock(b);
        }
        PixelLimit limit(pixels);
        BlockPtr b(l.load());
        ASSERT_NE(b.b, nullptr);
        EXPECT_EQ(pixels_of(b), indices);
    }
}

// lib2buf and kloadfont count bytes, once a limit below the default is set.
TEST(LoadLimit, Lib2bufAndFontsRefuseMoreBytesThanTheLimit) {
    constexpr uint32_t bytes = 50000;
    TempDir dir;
    Bytes data(bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
    write_bytes(dir.file("DATA.BIN"), data);
    ASSERT_EQ(run_program(KELLIB_PROGRAM, {"create", dir.file("G.LIB"), dir.file("DATA.BIN")}).exit_code, 0);
    struct Case {
        uint32_t limit;
        bool loads;
    } cases[] = {{bytes - 1, false}, {bytes, true}, {32767u * 32767u, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        PixelLimit limit(c.limit);
        setlib(nullptr);
        kel_clear_error();
        kfont font = nullptr;
        size_t largest = largest_during([&] { font = kloadfont(dir.file("DATA.BIN").c_str()); });
        EXPECT_EQ(font != nullptr, c.loads);
        if (!c.loads) {
            EXPECT_LT(largest, bytes);
            EXPECT_EQ(kel_error(), KEL_ERR_TOO_LARGE) << kel_error_text();
        }
        kfreefont(font);

        setlib(dir.file("G.LIB").c_str());
        kel_clear_error();
        uint8_t *buffer = nullptr;
        largest = largest_during([&] { buffer = lib2buf("DATA.BIN"); });
        setlib(nullptr);
        ASSERT_EQ(buffer != nullptr, c.loads);
        if (c.loads) {
            EXPECT_EQ(Bytes(buffer, buffer + bytes), data);
        } else {
            EXPECT_LT(largest, bytes);
            EXPECT_EQ(kel_error(), KEL_ERR_TOO_LARGE) << kel_error_text();
        }
        std::free(buffer);
    }
}

}  // namespace
