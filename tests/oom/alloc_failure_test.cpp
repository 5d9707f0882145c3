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

// A call of the table: true for its success (what it made freed again).
using Call = std::function<bool()>;
struct Case {
    std::string name;
    Call call;
};

// Frees what a call made; true when it made it. (Nothing here allocates:
// it runs while allocations fail.)
bool freed_block(block b) {
    kfreeblock(b);
    return b != nullptr;
}
bool freed_font(kfont f) {
    kfreefont(f);
    return f != nullptr;
}

Call gives_block(std::function<block()> load) {
    return [=] {
        block b = load();
        kfreeblock(b);
        return clean(b != nullptr);
    };
}
Call gives_font(std::function<kfont()> load) {
    return [=] {
        kfont f = load();
        kfreefont(f);
        return clean(f != nullptr);
    };
}
Call returns_zero(std::function<int32_t()> call) {
    return [=] { return clean(call() == 0); };
}
// A call without a result: its success is recording nothing.
Call records_nothing(std::function<void()> call) {
    return [=] {
        call();
        return clean(true);
    };
}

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
    void each_case(const std::vector<Case> &cases) {
        for (const Case &c : cases) each(c.name, c.call);
    }
    std::string out(const char *name) const { return files->dir.file(name); }
};
Files *AllocationFailure::files = nullptr;

TEST_F(AllocationFailure, EachFormatLoaderInFileAndMemoryForm) {
    // The formats' table gives the loaders, each in both forms.
    std::vector<Case> cases;
    for (const Files::Picture &p : files->pictures) {
        const std::string name = p.format->name;
        const Files::Picture *q = &p;
        cases.push_back({name + " load (file)", gives_block([this, q] { return q->format->load(q->path.c_str(), pal.data()); })});
        cases.push_back({name + " load (memory)",
                         gives_block([this, q] { return q->format->load_mem(q->bytes.data(), q->bytes.size(), pal.data()); })});
        cases.push_back({"kloadimage of " + name, gives_block([this, q] { return kloadimage(q->path.c_str(), pal.data()); })});
        cases.push_back({"kloadimage_mem of " + name,
                         gives_block([this, q] { return kloadimage_mem(q->bytes.data(), q->bytes.size(), pal.data()); })});
        cases.push_back({"kimageformat_by_content of " + name, [q] {
                             return clean(kimageformat_by_content(q->bytes.data(), q->bytes.size()) != nullptr || !q->format->by_content);
                         }});
    }
    each_case(cases);
}

TEST_F(AllocationFailure, LoadsThatFail) {
    // The failure they give anyway, or memory.
    const std::string missing = out("missing.pcx");
    const Bytes damaged = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8};
    auto fails_with = [](int32_t code, std::function<block()> load) -> Call {
        return [=] {
            block b = load();
            kfreeblock(b);
            return b == nullptr && kel_error() == code;
        };
    };
    each_case({
        {"kloadpcx of a missing file", fails_with(KEL_ERR_OPEN, [&] { return kloadpcx(missing.c_str(), pal.data()); })},
        {"kloadbmp_mem of damaged data",
         fails_with(KEL_ERR_FORMAT, [&] { return kloadbmp_mem(damaged.data(), damaged.size(), pal.data()); })},
        {"kloadimage_mem of damaged data",
         fails_with(KEL_ERR_FORMAT, [&] { return kloadimage_mem(damaged.data(), damaged.size(), pal.data()); })},
    });
}

TEST_F(AllocationFailure, SpritesBlocksPalettesFonts) {
    const Files &f = *files;
    auto sprites = [](std::function<int32_t(block *)> load) -> Call {
        return [=] {
            block table[3] = {};
            const int32_t r = load(table);
            const bool whole = table[0] != nullptr && table[2] != nullptr;
            kfreesprites(table, 0, 2);
            return clean(r == 0 && whole);
        };
    };
    each_case({
        {"kloadsprites", sprites([&](block *t) { return kloadsprites(pal.data(), f.sprites.c_str(), t, 0, 2); })},
        {"kloadsprites_mem",
         sprites([&](block *t) { return kloadsprites_mem(pal.data(), f.sprite_bytes.data(), f.sprite_bytes.size(), t, 0, 2); })},
        {"kloadblock", gives_block([&] { return kloadblock(f.block_file.c_str()); })},
        {"kloadblock_mem", gives_block([&] { return kloadblock_mem(f.block_bytes.data(), f.block_bytes.size()); })},
        {"kloadpalette", records_nothing([&] { kloadpalette(f.palette_file.c_str(), pal.data()); })},
        {"kloadpalette_mem",
         returns_zero([&] { return kloadpalette_mem(f.palette_bytes.data(), f.palette_bytes.size(), pal.data()); })},
        {"kloadfont", gives_font([&] { return kloadfont(f.font.c_str()); })},
        {"kloadfont_mem", gives_font([&] { return kloadfont_mem(f.font_bytes.data(), f.font_bytes.size()); })},
        {"kallocblock", gives_block([] { return kallocblock(40, 30); })},
        {"knewblock", gives_block([] { return knewblock(5, 5, 60, 40); })},
    });
}

TEST_F(AllocationFailure, EachSaver) {
    Files &f = *files;
    std::vector<Case> cases;
    std::vector<std::string> paths;
    paths.reserve(f.pictures.size());
    for (const Files::Picture &p : f.pictures) {
        if (p.format->save == nullptr) continue;
        const std::string name = p.format->name;
        const std::string &path = paths.emplace_back(out(("saved." + std::string(p.format->extensions, std::strcspn(p.format->extensions, " "))).c_str()));
        auto save = p.format->save;
        cases.push_back({name + " save", returns_zero([&, save] { return save(path.c_str(), f.picture, f.palette.data()); })});
        cases.push_back({"ksaveimage as " + name, returns_zero([&] { return ksaveimage(path.c_str(), f.picture, f.palette.data()); })});
    }
    const std::string path = out("saved.bin");
    const Bytes data(5000, 9);
    block table[2] = {f.picture, f.picture};
    cases.insert(cases.end(), {
        {"ksavesprites", returns_zero([&] { return ksavesprites(f.palette.data(), path.c_str(), table, 0, 1); })},
        {"ksaveblock", returns_zero([&] { return ksaveblock(path.c_str(), f.picture); })},
        {"ksavepalette", records_nothing([&] { ksavepalette(path.c_str(), f.palette.data()); })},
        {"ksavefile", returns_zero([&] { return ksavefile(path.c_str(), data.data(), data.size()); })},
        {"ksavefile_flags", returns_zero([&] { return ksavefile_flags(path.c_str(), data.data(), data.size(), 0); })},
    });
    each_case(cases);
}

TEST_F(AllocationFailure, LibraryFiles) {
    const std::string &lib = files->library;
    const Bytes &bytes = files->library_bytes;
    setpassword("sesame");
    // Each through a library file set for the call and unset after it.
    auto through = [&](bool in_memory, std::function<bool()> call) -> Call {
        return [=] {
            if (in_memory)
                setlib_mem(bytes.data(), bytes.size());
            else
                setlib(lib.c_str());
            const bool set = kel_error() == KEL_OK;
            const bool ok = set && call();
            setlib(nullptr);
            return clean(ok);
        };
    };
    auto buffer = [](const char *name) -> std::function<bool()> {
        return [=] {
            uint8_t *buf = lib2buf(name);
            std::free(buf);
            return buf != nullptr;
        };
    };
    std::vector<Case> cases = {
        {"setlib + lib2buf", through(false, buffer("PIC.PCX"))},
        {"setlib_mem + lib2buf", through(true, buffer("PIC.BMP"))},
        {"setlib_mem + findfile", through(true, [] {
             findfile("PIC.SPR");
             return kel_error() == KEL_OK;
         })},
        {"kloadimage through the library file", through(true, [&] { return freed_block(kloadimage("PIC.PCX", pal.data())); })},
        {"kloadfont through the library file", through(false, [] { return freed_font(kloadfont("PIC.FNT")); })},
    };
    std::vector<std::string> names;
    names.reserve(files->pictures.size());
    for (const Files::Picture &p : files->pictures) {
        const std::string &name = names.emplace_back("PIC." + std::string(p.format->name));
        auto load = p.format->load;
        cases.push_back({std::string(p.format->name) + " load through the library file",
                         through(false, [&, load] { return freed_block(load(name.c_str(), pal.data())); })});
    }
    std::array<kel_lib_entry, 16> entries{};
    const std::string made = out("made.lib");
    cases.insert(cases.end(), {
        {"klistlib", [&] { return clean(klistlib(lib.c_str(), "sesame", entries.data(), 16) > 0); }},
        {"klistlib_mem", [&] { return clean(klistlib_mem(bytes.data(), bytes.size(), "sesame", entries.data(), 16) > 0); }},
        {"kcreatelib + kaddlib + kcloselib", [&] {
             kel_lib_writer *w = kcreatelib(made.c_str(), "pw", 5);
             if (w == nullptr) return false;
             const bool added = kaddlib(w, "one.pcx", bytes.data(), 100) == 0 && kaddlib(w, "TWO", bytes.data(), 0) == 0;
             const bool closed = kcloselib(w, added ? 0 : 1) == 0;
             return clean(added && closed);
         }},
    });
    each_case(cases);
}

TEST_F(AllocationFailure, PolygonsTrianglesFillsCurves) {
    poly_point square[4] = {{10, 10, 0, 0}, {100, 12, 5, 0}, {90, 80, 5, 5}, {12, 70, 0, 5}};
    poly_point star[5] = {{50, 5, 0, 0}, {80, 90, 0, 0}, {5, 35, 0, 0}, {95, 35, 0, 0}, {20, 90, 0, 0}};
    triangle_vertex tri[3] = {{10, 10, 0, 0, 1}, {120, 40, 255, 0, 50}, {40, 150, 0, 255, 90}};
    block texture = kallocblock(256, 256);
    ksetcolor(3);
    // The tables made first (each case's last run succeeds), then what draws with them.
    each_case({
        {"kinitpoly", [] {
             kinitpoly(200);
             return clean(poly_rows == 200);
         }},
        {"kinit_triangle_renderer", [] {
             kinit_triangle_renderer(200);
             return clean(edge_rows == 200);
         }},
        {"ksolidpoly", records_nothing([&] { ksolidpoly(square, 4, 0, 0, khline); })},
        {"kgouraudpoly", records_nothing([&] { kgouraudpoly(square, 4, 1, 1); })},
        {"ktexturedpoly", records_nothing([&] { ktexturedpoly(square, 4, 1, 1, files->picture, 0); })},
        {"kscan_convertpoly", [&] {
             scan_polygon s{};
             kscan_convertpoly(star, 5, &s);
             const bool made = s.row_x != nullptr;
             kdraw_scanpoly(0, 0, &s, khline);
             kfree_scanpoly(&s);
             return clean(made);
         }},
        {"ktriangle_solid, _gouraud, _texture", records_nothing([&] {
             ktriangle_solid(tri);
             ktriangle_gouraud(tri);
             ktriangle_texture(tri, texture);
         })},
        {"kregionfill", [] {
             kcls(0);
             ksetcolor(4);
             krectangle(20, 20, 200, 150);
             kline(20, 20, 200, 150);
             ksetcolor(9);
             kregionfill(100, 50);
             return clean(kgetpixel(100, 50) == 9);
         }},
        {"kbezier", records_nothing([&] {
             poly_point curve[40] = {};
             kbezier(star, 5, curve, 40);
         })},
    });
    kfreeblock(texture);
}

TEST_F(AllocationFailure, Sound) {
    // A WAV file of 8-bit mono samples at 11025 Hz, made here.
    Bytes samples(300);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(128 + (i % 40) - 20);
    const Bytes wav = cat({text("RIFF"), le32(static_cast<int64_t>(36 + samples.size())), text("WAVE"), text("fmt "), le32(16),
                           le16(1), le16(1), le32(11025), le32(11025), le16(1), le16(8), text("data"),
                           le32(static_cast<int64_t>(samples.size())), samples});
    const std::string file = out("sound.wav"), saved = out("saved.wav");
    write_bytes(file, wav);
    const Bytes module = read_bytes(KELOS2_TEST_MODULE);
    kel_sound *sound = kloadwav_mem(wav.data(), wav.size());
    ASSERT_NE(sound, nullptr) << kel_error_text();
    auto gives_sound = [](std::function<kel_sound *()> load) -> Call {
        return [=] {
            kel_sound *s = load();
            kfreesound(s);
            return clean(s != nullptr);
        };
    };
    each_case({
        {"kloadwav", gives_sound([&] { return kloadwav(file.c_str()); })},
        {"kloadwav_mem", gives_sound([&] { return kloadwav_mem(wav.data(), wav.size()); })},
        {"ksavewav", returns_zero([&] { return ksavewav(saved.c_str(), sound); })},
        {"kmixer_create + kplaysound + kmix", [&] {
             kel_mixer *m = kmixer_create(22050, 4);
             if (m == nullptr) return false;
             int16_t mixed[2 * 256];
             const bool played = kplaysound(m, sound, nullptr) > 0 && kmix(m, mixed, 256) == 1;
             kmixer_free(m);
             return clean(played);
         }},
        {"kloadmodule", [] {
             kel_module *mod = kloadmodule(KELOS2_TEST_MODULE);
             kfreemodule(mod);
             return clean(mod != nullptr);
         }},
        {"kloadmodule_mem", [&] {
             kel_module *mod = kloadmodule_mem(module.data(), module.size());
             kfreemodule(mod);
             return clean(mod != nullptr);
         }},
    });
    kfreesound(sound);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FailurePointTable);
    return RUN_ALL_TESTS();
}
