// Every allocation of every public call that allocates, failed in turn
// (fail_each.h): each run ends in the call's success or in its failure
// result with KEL_ERR_MEMORY, and the toolkit works afterwards. The
// program prints the number of failure points tried per call at its end.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../formats/image_support.h"
#include "../text/font_builder.h"
#include "fail_each.h"
#include "kelos2.h"

using namespace kel_test;

namespace {

// After a failure: it records memory (else the record is shown).
bool memory_failure() {
    if (kel_error() == KEL_ERR_MEMORY) return true;
    std::printf("recorded instead: %d, \"%s\"\n", static_cast<int>(kel_error()), kel_error_text());
    return false;
}

// A call's success: its result says so and it recorded nothing.
bool clean(bool result) { return result && kel_error() == KEL_OK; }

void returning_hook(int32_t, const char *) {}

uint8_t screen[320 * 200];

// The files every case reads: a picture in each format the toolkit writes
// (and an IFF one), a sprite file, a block file, a palette file, a font
// and a library file holding them all, in a folder of their own.
struct Files {
    TempDir dir;
    Palette palette = ramp_palette();
    block picture = nullptr;
    struct Picture {
        const kel_image_format *format;
        std::string path;
        Bytes bytes;
    };
    std::vector<Picture> pictures;
    std::string sprites, block_file, palette_file, font, library;
    Bytes sprite_bytes, block_bytes, palette_bytes, font_bytes, library_bytes;

    Files() {
        Bytes pixels(23 * 11);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 % 5 == 0 ? i : i % 3);
        picture = block_of(23, 11, pixels);
        for (int32_t i = 0; const kel_image_format *f = kimageformat(i); ++i) {
            const std::string ext(f->extensions, std::strcspn(f->extensions, " "));
            const std::string path = dir.file("pic." + ext);
            if (f->save != nullptr) {
                // A build without a format's library (PNG without libspng)
                // leaves that format out.
                if (f->save(path.c_str(), picture, palette.data()) != 0) {
                    EXPECT_EQ(kel_error(), KEL_ERR_UNSUPPORTED) << f->name << ": " << kel_error_text();
                    continue;
                }
            } else {
                write_bytes(path, small_pbm_iff());
            }
            pictures.push_back({f, path, read_bytes(path)});
        }
        block table[3] = {picture, nullptr, picture};
        sprites = dir.file("pic.spr");
        EXPECT_EQ(ksavesprites(palette.data(), sprites.c_str(), table, 0, 2), 0);
        block_file = dir.file("pic.blk");
        EXPECT_EQ(ksaveblock(block_file.c_str(), picture), 0);
        palette_file = dir.file("pic.pal");
        ksavepalette(palette_file.c_str(), palette.data());
        font = dir.file("pic.fnt");
        TestGlyph g{65, 9, 3, std::vector<uint8_t>(27, 1)};
        write_bytes(font, font_file({g}));
        sprite_bytes = read_bytes(sprites);
        block_bytes = read_bytes(block_file);
        palette_bytes = read_bytes(palette_file);
        font_bytes = read_bytes(font);

        library = dir.file("all.lib");
        kel_lib_writer *w = kcreatelib(library.c_str(), "SESAME", 77);
        for (const Picture &p : pictures) {
            const std::string name = "PIC." + std::string(p.format->name);
            kaddlib(w, name.c_str(), p.bytes.data(), static_cast<uint32_t>(p.bytes.size()));
        }
        kaddlib(w, "PIC.SPR", sprite_bytes.data(), static_cast<uint32_t>(sprite_bytes.size()));
        kaddlib(w, "PIC.FNT", font_bytes.data(), static_cast<uint32_t>(font_bytes.size()));
        kaddlib(w, "PIC.PAL", palette_bytes.data(), static_cast<uint32_t>(palette_bytes.size()));
        EXPECT_EQ(kcloselib(w, 0), 0) << kel_error_text();
        library_bytes = read_bytes(library);
    }
    ~Files() { kfreeblock(picture); }
};

class AllocationFailure : public ::testing::Test {
protected:
    static Files *files;
    Palette pal{};
    static void SetUpTestSuite() {
        kel_set_fatal(returning_hook);
        kelos2init(320, 200, screen);
        files = new Files;
    }
    static void TearDownTestSuite() {
        delete files;
        files = nullptr;
    }
    void SetUp() override {
        kel_clear_error();
        setlib(nullptr);
        setpassword("");
    }

    // The run of a call: error cleared, then call.
    long each(const std::string &name, const std::function<bool()> &call) {
        return fail_each(name, call, memory_failure, [] { kel_clear_error(); });
    }
    // A load that gives a block.
    long each_load(const std::string &name, const std::function<block()> &load) {
        return each(name, [&] {
            block b = load();
            kfreeblock(b);
            return clean(b != nullptr);
        });
    }
    std::string out(const char *name) const { return files->dir.file(name); }
};
Files *AllocationFailure::files = nullptr;

TEST_F(AllocationFailure, EachFormatLoaderInFileAndMemoryForm) {
    for (const Files::Picture &p : files->pictures) {
        const std::string name = p.format->name;
        each_load(name + " load (file)", [&] { return p.format->load(p.path.c_str(), pal.data()); });
        each_load(name + " load (memory)", [&] { return p.format->load_mem(p.bytes.data(), p.bytes.size(), pal.data()); });
        each_load("kloadimage of " + name, [&] { return kloadimage(p.path.c_str(), pal.data()); });
        each_load("kloadimage_mem of " + name, [&] { return kloadimage_mem(p.bytes.data(), p.bytes.size(), pal.data()); });
        each("kimageformat_by_content of " + name,
             [&] { return clean(kimageformat_by_content(p.bytes.data(), p.bytes.size()) != nullptr || !p.format->by_content); });
    }
}

TEST_F(AllocationFailure, LoadsThatFail) {
    // The failure they would give anyway, or memory.
    const std::string missing = out("missing.pcx");
    const Bytes damaged = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8};
    each("kloadpcx of a missing file", [&] {
        block b = kloadpcx(missing.c_str(), pal.data());
        kfreeblock(b);
        return b == nullptr && kel_error() == KEL_ERR_OPEN;
    });
    each("kloadbmp_mem of damaged data", [&] {
        block b = kloadbmp_mem(damaged.data(), damaged.size(), pal.data());
        kfreeblock(b);
        return b == nullptr && kel_error() == KEL_ERR_FORMAT;
    });
    each("kloadimage_mem of damaged data", [&] {
        block b = kloadimage_mem(damaged.data(), damaged.size(), pal.data());
        kfreeblock(b);
        return b == nullptr && kel_error() == KEL_ERR_FORMAT;
    });
}

TEST_F(AllocationFailure, SpritesBlocksPalettesFonts) {
    each("kloadsprites", [&] {
        block table[3] = {};
        const int32_t r = kloadsprites(pal.data(), files->sprites.c_str(), table, 0, 2);
        const bool whole = table[0] != nullptr && table[2] != nullptr;
        kfreesprites(table, 0, 2);
        return clean(r == 0 && whole);
    });
    each("kloadsprites_mem", [&] {
        block table[3] = {};
        const int32_t r = kloadsprites_mem(pal.data(), files->sprite_bytes.data(), files->sprite_bytes.size(), table, 0, 2);
        const bool whole = table[0] != nullptr && table[2] != nullptr;
        kfreesprites(table, 0, 2);
        return clean(r == 0 && whole);
    });
    each_load("kloadblock", [&] { return kloadblock(files->block_file.c_str()); });
    each_load("kloadblock_mem", [&] { return kloadblock_mem(files->block_bytes.data(), files->block_bytes.size()); });
    each("kloadpalette", [&] {
        kloadpalette(files->palette_file.c_str(), pal.data());
        return clean(true);
    });
    each("kloadpalette_mem", [&] {
        return clean(kloadpalette_mem(files->palette_bytes.data(), files->palette_bytes.size(), pal.data()) == 0);
    });
    each("kloadfont", [&] {
        kfont f = kloadfont(files->font.c_str());
        kfreefont(f);
        return clean(f != nullptr);
    });
    each("kloadfont_mem", [&] {
        kfont f = kloadfont_mem(files->font_bytes.data(), files->font_bytes.size());
        kfreefont(f);
        return clean(f != nullptr);
    });
    each("kallocblock", [] {
        block b = kallocblock(40, 30);
        kfreeblock(b);
        return clean(b != nullptr);
    });
    each("knewblock", [] {
        block b = knewblock(5, 5, 60, 40);
        kfreeblock(b);
        return clean(b != nullptr);
    });
}

TEST_F(AllocationFailure, EachSaver) {
    for (const Files::Picture &p : files->pictures) {
        if (p.format->save == nullptr) continue;
        const std::string path = out(("saved." + std::string(p.format->extensions, std::strcspn(p.format->extensions, " "))).c_str());
        each(std::string(p.format->name) + " save", [&] { return clean(p.format->save(path.c_str(), files->picture, files->palette.data()) == 0); });
        each("ksaveimage as " + std::string(p.format->name),
             [&] { return clean(ksaveimage(path.c_str(), files->picture, files->palette.data()) == 0); });
    }
    const std::string path = out("saved.bin");
    each("ksavesprites", [&] {
        block table[2] = {files->picture, files->picture};
        return clean(ksavesprites(files->palette.data(), path.c_str(), table, 0, 1) == 0);
    });
    each("ksaveblock", [&] { return clean(ksaveblock(path.c_str(), files->picture) == 0); });
    each("ksavepalette", [&] {
        ksavepalette(path.c_str(), files->palette.data());
        return clean(true);
    });
    const Bytes data(5000, 9);
    each("ksavefile", [&] { return clean(ksavefile(path.c_str(), data.data(), data.size()) == 0); });
    each("ksavefile_flags", [&] { return clean(ksavefile_flags(path.c_str(), data.data(), data.size(), 0) == 0); });
}

TEST_F(AllocationFailure, LibraryFiles) {
    const std::string &lib = files->library;
    const Bytes &bytes = files->library_bytes;
    setpassword("sesame");
    each("setlib + lib2buf", [&] {
        setlib(lib.c_str());
        uint8_t *buf = kel_error() == KEL_OK ? lib2buf("PIC.PCX") : nullptr;
        std::free(buf);
        setlib(nullptr);
        return clean(buf != nullptr);
    });
    each("setlib_mem + lib2buf", [&] {
        const bool set = setlib_mem(bytes.data(), bytes.size()) == 0;
        uint8_t *buf = set ? lib2buf("PIC.BMP") : nullptr;
        std::free(buf);
        setlib(nullptr);
        return clean(buf != nullptr);
    });
    ASSERT_EQ(setlib_mem(bytes.data(), bytes.size()), 0);
    each("findfile", [&] {
        findfile("PIC.SPR");
        return clean(true);
    });
    for (const Files::Picture &p : files->pictures) {
        const std::string name = "PIC." + std::string(p.format->name);
        each_load(std::string(p.format->name) + " load through the library file",
                  [&] { return p.format->load(name.c_str(), pal.data()); });
    }
    each_load("kloadimage through the library file", [&] { return kloadimage("PIC.PCX", pal.data()); });
    each("kloadfont through the library file", [&] {
        kfont f = kloadfont("PIC.FNT");
        kfreefont(f);
        return clean(f != nullptr);
    });
    setlib(nullptr);

    std::array<kel_lib_entry, 16> entries{};
    each("klistlib", [&] { return clean(klistlib(lib.c_str(), "sesame", entries.data(), 16) > 0); });
    each("klistlib_mem", [&] { return clean(klistlib_mem(bytes.data(), bytes.size(), "sesame", entries.data(), 16) > 0); });
    const std::string made = out("made.lib");
    each("kcreatelib + kaddlib + kcloselib", [&] {
        kel_lib_writer *w = kcreatelib(made.c_str(), "pw", 5);
        if (w == nullptr) return false;
        const bool added = kaddlib(w, "one.pcx", bytes.data(), 100) == 0 && kaddlib(w, "TWO", bytes.data(), 0) == 0;
        const bool closed = kcloselib(w, added ? 0 : 1) == 0;
        return clean(added && closed);
    });
}

TEST_F(AllocationFailure, PolygonsTrianglesFillsCurves) {
    poly_point square[4] = {{10, 10, 0, 0}, {100, 12, 5, 0}, {90, 80, 5, 5}, {12, 70, 0, 5}};
    poly_point star[5] = {{50, 5, 0, 0}, {80, 90, 0, 0}, {5, 35, 0, 0}, {95, 35, 0, 0}, {20, 90, 0, 0}};
    each("kinitpoly", [] {
        kinitpoly(200);
        return clean(poly_rows == 200);
    });
    kinitpoly(200);
    ksetcolor(3);
    each("ksolidpoly", [&] {
        ksolidpoly(square, 4, 0, 0, khline);
        return clean(true);
    });
    each("kgouraudpoly", [&] {
        kgouraudpoly(square, 4, 1, 1);
        return clean(true);
    });
    each("ktexturedpoly", [&] {
        ktexturedpoly(square, 4, 1, 1, files->picture, 0);
        return clean(true);
    });
    each("kscan_convertpoly", [&] {
        scan_polygon s{};
        kscan_convertpoly(star, 5, &s);
        const bool made = s.row_x != nullptr;
        kdraw_scanpoly(0, 0, &s, khline);
        kfree_scanpoly(&s);
        return clean(made);
    });
    each("kinit_triangle_renderer", [] {
        kinit_triangle_renderer(200);
        return clean(edge_rows == 200);
    });
    kinit_triangle_renderer(200);
    triangle_vertex tri[3] = {{10, 10, 0, 0, 1}, {120, 40, 255, 0, 50}, {40, 150, 0, 255, 90}};
    block texture = kallocblock(256, 256);
    each("ktriangle_solid, _gouraud, _texture", [&] {
        ktriangle_solid(tri);
        ktriangle_gouraud(tri);
        ktriangle_texture(tri, texture);
        return clean(true);
    });
    kfreeblock(texture);
    each("kregionfill", [] {
        kcls(0);
        ksetcolor(4);
        krectangle(20, 20, 200, 150);
        kline(20, 20, 200, 150);
        ksetcolor(9);
        kregionfill(100, 50);
        return clean(kgetpixel(100, 50) == 9);
    });
    each("kbezier", [&] {
        poly_point curve[40] = {};
        kbezier(star, 5, curve, 40);
        return clean(true);
    });
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FailurePointTable);
    return RUN_ALL_TESTS();
}
