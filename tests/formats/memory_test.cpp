// The memory forms of the loaders and setlib_mem: every loader on every
// fixture (whole, cut short, and files of the other formats) gives from
// memory exactly what it gives from the file, failures and their reasons
// included; a library file set from memory loads as the same file on disk.
#include <filesystem>
#include <functional>
#include <random>

#include "child_process.h"
#include "image_support.h"

namespace {

using namespace kel_test;

// What one load gave: the object's bytes (empty for null), the palette,
// the result of the calls that return a number, and the failure recorded.
struct Outcome {
    bool null = true;
    Bytes data;
    Palette palette = filled_palette(99);
    int32_t result = 0;
    int32_t code = KEL_OK;
    std::string reason;  // the message after "NAME: "
    bool operator==(const Outcome &o) const {
        return null == o.null && data == o.data && same_palette(palette, o.palette) && result == o.result &&
               code == o.code && reason == o.reason;
    }
};

// Starts an outcome: the record cleared, the palette recognisable.
Outcome start() {
    kel_clear_error();
    return Outcome{};
}
void finish(Outcome &o, const std::string &name) {
    o.code = kel_error();
    std::string text = kel_error_text();
    o.reason = text.compare(0, name.size() + 2, name + ": ") == 0 ? text.substr(name.size() + 2) : "(" + text + ")";
}
void take_block(Outcome &o, block b) {
    o.null = b == nullptr;
    if (b != nullptr) o.data = cat({Bytes(b, b + 4), pixels_of(b)});
    kfreeblock(b);
}

struct Form {
    const char *call;
    std::function<void(Outcome &, const char *name)> from_file;
    std::function<void(Outcome &, const Bytes &)> from_memory;
};

const std::vector<Form> &forms() {
    using BlockLoad = block (*)(const char *);
    using BlockMemory = block (*)(const void *, size_t);
    using PictureLoad = block (*)(const char *, palette_entry *);
    using PictureMemory = block (*)(const void *, size_t, palette_entry *);
    auto blocks = [](const char *call, BlockLoad f, BlockMemory m) {
        return Form{call, [f](Outcome &o, const char *n) { take_block(o, f(n)); },
                    [m](Outcome &o, const Bytes &d) { take_block(o, m(d.data(), d.size())); }};
    };
    auto pictures = [](const char *call, PictureLoad f, PictureMemory m) {
        return Form{call, [f](Outcome &o, const char *n) { take_block(o, f(n, o.palette.data())); },
                    [m](Outcome &o, const Bytes &d) { take_block(o, m(d.data(), d.size(), o.palette.data())); }};
    };
    auto take_sprites = [](Outcome &o, std::array<block, 8> &t) {
        for (block b : t) {
            o.data.push_back(b != nullptr);
            if (b != nullptr) o.data.insert(o.data.end(), b, b + 4 + kgetblockwidth(b) * kgetblockheight(b));
        }
        kfreesprites(t.data(), 0, 7);
        o.null = false;
    };
    auto take_font = [](Outcome &o, kfont f) {
        o.null = f == nullptr;
        // What the text calls measure with it, which reads its glyph table
        // and glyphs within the length the load remembered.
        if (f != nullptr) o.data = cat({le16(kgettextwidth("AZaz09!~", f)), le16(kgettextheight("AZaz09!~", f))});
        kfreefont(f);
    };
    static const std::vector<Form> all{
        blocks("kloadpak", kloadpak, kloadpak_mem),
        blocks("kloadblock", kloadblock, kloadblock_mem),
        pictures("kloadpcx", kloadpcx, kloadpcx_mem),
        pictures("kloadbmp", kloadbmp, kloadbmp_mem),
        pictures("kloadcel", kloadcel, kloadcel_mem),
        pictures("kloadiff", kloadiff, kloadiff_mem),
        {"kloadsprites",
         [take_sprites](Outcome &o, const char *n) {
             std::array<block, 8> t{};
             o.result = kloadsprites(o.palette.data(), n, t.data(), 1, 6);
             take_sprites(o, t);
         },
         [take_sprites](Outcome &o, const Bytes &d) {
             std::array<block, 8> t{};
             o.result = kloadsprites_mem(o.palette.data(), d.data(), d.size(), t.data(), 1, 6);
             take_sprites(o, t);
         }},
        {"kloadpalette", [](Outcome &o, const char *n) { kloadpalette(n, o.palette.data()); },
         [](Outcome &o, const Bytes &d) { o.result = kloadpalette_mem(d.data(), d.size(), o.palette.data()); }},
        {"kloadfont", [take_font](Outcome &o, const char *n) { take_font(o, kloadfont(n)); },
         [take_font](Outcome &o, const Bytes &d) { take_font(o, kloadfont_mem(d.data(), d.size())); }},
    };
    return all;
}

struct Memory : ::testing::Test {
    TempDir dir;
    std::mt19937 rng{5};
    void SetUp() override {
        setlib(nullptr);
        setpassword("");
    }
    void TearDown() override {
        setlib(nullptr);
        setpassword("");
        kel_set_fatal(nullptr);
    }

    // One file of every format, written by the toolkit's savers (IFF, which
    // has none, by hand).
    std::vector<std::string> fixtures() {
        BlockPtr b(kallocblock(13, 7));
        fill_random(b, rng, 0.3);
        BlockPtr wide(kallocblock(300, 2));
        fill_random(wide, rng, 0.0);
        Palette pal = ramp_palette();
        std::array<block, 4> sprites{b.b, nullptr, wide.b, b.b};
        auto name = [&](const char *n) { return dir.file(n); };
        EXPECT_EQ(ksavepak(name("a.pak").c_str(), b), 0);
        EXPECT_EQ(ksaveblock(name("a.blk").c_str(), b), 0);
        EXPECT_EQ(ksavepcx(name("a.pcx").c_str(), wide, pal.data()), 0);
        EXPECT_EQ(ksavebmp(name("a.bmp").c_str(), b, pal.data()), 0);
        EXPECT_EQ(ksavecel(name("a.cel").c_str(), b, pal.data()), 0);
        EXPECT_EQ(ksavesprites(pal.data(), name("a.spr").c_str(), sprites.data(), 0, 3), 0);
        ksavepalette(name("a.pal").c_str(), pal.data());
        write_bytes(name("a.iff"), small_pbm_iff());
        std::vector<std::string> all;
        for (const char *n : {"a.pak", "a.blk", "a.pcx", "a.bmp", "a.cel", "a.spr", "a.pal", "a.iff"}) {
            all.push_back(name(n));
            // The same cut in half: each loader's short-file path.
            Bytes whole = read_bytes(name(n));
            std::string half = name((std::string("half-") + n).c_str());
            write_bytes(half, Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
            all.push_back(half);
        }
        write_bytes(name("empty"), {});
        all.push_back(name("empty"));
        return all;
    }
};

TEST_F(Memory, EveryLoaderGivesFromMemoryWhatItGivesFromTheFile) {
    int loaded = 0;
    for (const std::string &file : fixtures()) {
        Bytes bytes = read_bytes(file);
        for (const Form &f : forms()) {
            Outcome from_file = start();
            f.from_file(from_file, file.c_str());
            finish(from_file, file);
            Outcome from_memory = start();
            f.from_memory(from_memory, bytes);
            finish(from_memory, "memory");
            EXPECT_TRUE(from_file == from_memory) << f.call << " of " << file << ": file " << from_file.reason
                                                  << ", memory " << from_memory.reason;
            loaded += !from_file.null && from_file.code == KEL_OK;
        }
    }
    // Every format loaded at least its own whole file.
    EXPECT_GE(loaded, 9);
}

TEST_F(Memory, NullDataIsABadArgument) {
    Palette pal = filled_palette(3);
    std::array<block, 2> t{};
    kel_clear_error();
    EXPECT_EQ(kloadpak_mem(nullptr, 10), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    EXPECT_STREQ(kel_error_text(), "memory: no data (null) for 10 bytes");
    EXPECT_EQ(kloadpalette_mem(nullptr, 768, pal.data()), -1);
    EXPECT_EQ(kloadsprites_mem(pal.data(), nullptr, 5, t.data(), 0, 1), -1);
    EXPECT_TRUE(same_palette(pal, filled_palette(3)));
    EXPECT_EQ(setlib_mem(nullptr, 30), -1);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    // No data and no size is an empty input, not a bad argument.
    kel_clear_error();
    EXPECT_EQ(kloadpak_mem(nullptr, 0), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_FORMAT);
}

TEST_F(Memory, ALibraryFileSetFromMemoryLoadsAsOnDisk) {
    SKIP_WITHOUT_CHILD_PROCESSES();  // the library file is made by kellib
    std::vector<std::string> files = fixtures();
    std::string lib = dir.file("all.lib");
    std::vector<std::string> args{"create", lib, "--seed", "321", "--password", "Pass"};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(run_program(KELLIB_PROGRAM, args).exit_code, 0);
    Bytes lib_bytes = read_bytes(lib);
    setpassword("pass");

    for (const std::string &file : files) {
        std::string entry = std::filesystem::path(file).filename().string();
        for (const Form &f : forms()) {
            setlib(lib.c_str());
            Outcome on_disk = start();
            f.from_file(on_disk, entry.c_str());
            finish(on_disk, entry);
            // The caller's bytes may go as soon as setlib_mem returns.
            Bytes copy = lib_bytes;
            ASSERT_EQ(setlib_mem(copy.data(), copy.size()), 0);
            std::fill(copy.begin(), copy.end(), 0);
            Outcome in_memory = start();
            f.from_file(in_memory, entry.c_str());
            finish(in_memory, entry);
            EXPECT_TRUE(on_disk == in_memory) << f.call << " of " << entry << ": disk " << on_disk.reason << ", memory "
                                              << in_memory.reason;
        }
    }

    // lib2buf, checkpassword and the fatal ends work on it, naming it "memory".
    ASSERT_EQ(setlib_mem(lib_bytes.data(), lib_bytes.size()), 0);
    EXPECT_EQ(checkpassword("PASS"), 1);
    EXPECT_EQ(checkpassword("PAS"), 0);
    uint8_t *pal = lib2buf("a.pal");
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(Bytes(pal, pal + 768), read_bytes(dir.file("a.pal")));
    std::free(pal);
    ChildResult r = run_in_child([] { kloadpak("none.pak"); });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "File not found in library: NONE.PAK");
    kel_set_fatal([](int32_t, const char *) {});
    EXPECT_EQ(kloadpak("none.pak"), nullptr);
    EXPECT_STREQ(kel_error_text(), "memory: NONE.PAK is not in the library file");
    setpassword("wrong");
    EXPECT_EQ(lib2buf("a.pal"), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_PASSWORD);
    EXPECT_STREQ(kel_error_text(), "memory: the password does not open the library file");

    // setlib goes back to plain files.
    setlib(nullptr);
    BlockPtr plain(kloadpak(files[0].c_str()));
    EXPECT_NE(plain.b, nullptr);
}

}  // namespace
