// The table of picture formats: kloadimage and kloadimage_mem recognise a
// file by its content, whatever its name, and give what the format's own
// loader gives; ksaveimage chooses by the extension; kimageformat lists them.
#include <filesystem>
#include <random>

#include "image_support.h"

namespace {

using namespace kel_test;

using Loader = block (*)(const char *, palette_entry *);

// GoogleTest builds a new fixture for each test, so a test starts with its own folder, a generator
// at its seed and a newly filled 23 x 9 picture, whatever ran before it.
struct ImageTable : ::testing::Test {
    TempDir dir;
    // A fixed seed gives the same pixels in each run, so a failure can be repeated.
    std::mt19937 rng{11};
    BlockPtr picture{kallocblock(23, 9)};
    Palette pal = ramp_palette();
    void SetUp() override {
        // With a library file set, loaders look names up in it; null makes them open plain files
        // again.
        setlib(nullptr);
        fill_random(picture, rng, 0.2);
    }

    // kloadimage of file (and of its bytes) gives exactly what own gives.
    void expect_like(Loader own, const std::string &file, const std::string &what) {
        // The three palettes start alike, so a format that carries no palette must leave p2 and p3
        // as untouched as its own loader leaves p1.
        Palette p1 = filled_palette(9), p2 = filled_palette(9), p3 = filled_palette(9);
        BlockPtr want(own(file.c_str(), p1.data()));
        // A failed ASSERT returns from this helper only; the caller's loop goes on to its next
        // file.
        ASSERT_NE(want.b, nullptr) << what;
        // Drops whatever the own loader recorded, so the KEL_OK check below speaks for the two
        // kloadimage calls alone.
        kel_clear_error();
        BlockPtr got(kloadimage(file.c_str(), p2.data()));
        Bytes bytes = read_bytes(file);
        BlockPtr from_memory(kloadimage_mem(bytes.data(), bytes.size(), p3.data()));
        ASSERT_NE(got.b, nullptr) << what << ": " << kel_error_text();
        ASSERT_NE(from_memory.b, nullptr) << what;
        // Checked after both loads: success must leave no error behind, even where the first bytes
        // suggested a different format.
        EXPECT_EQ(kel_error(), KEL_OK) << what;
        EXPECT_EQ(got.width(), want.width()) << what;
        EXPECT_EQ(got.height(), want.height()) << what;
        EXPECT_EQ(pixels_of(got.b), pixels_of(want.b)) << what;
        EXPECT_EQ(pixels_of(from_memory.b), pixels_of(want.b)) << what;
        EXPECT_TRUE(same_palette(p2, p1)) << what;
        EXPECT_TRUE(same_palette(p3, p1)) << what;
    }
};

TEST_F(ImageTable, EveryFormatLoadsByContentUnderAnyName) {
    struct Row {
        const char *file;
        Loader own;
    };
    // kloadpak takes no palette. The lambda drops that argument and, having no captures, still
    // converts to the Loader pointer.
    auto pak = [](const char *n, palette_entry *) { return kloadpak(n); };
    std::vector<Row> rows{{"pic.pcx", kloadpcx}, {"pic.bmp", kloadbmp}, {"pic.cel", kloadcel}, {"pic.pak", pak}};
    if (png_built()) rows.push_back({"pic.png", kloadpng});
    // ksaveimage goes by the extension, so the names in rows decide which format each file really
    // holds.
    for (const Row &r : rows) ASSERT_EQ(ksaveimage(dir.file(r.file).c_str(), picture, pal.data()), 0) << r.file;
    write_bytes(dir.file("pic.iff"), small_pbm_iff());

    // The IFF file joins the list here and not in rows, because the loop above saves each row and
    // ksaveimage refuses .iff.
    std::vector<std::pair<std::string, Loader>> files;
    for (const Row &r : rows) files.push_back({dir.file(r.file), r.own});
    files.push_back({dir.file("pic.iff"), kloadiff});
    for (const auto &[file, own] : files) {
        expect_like(own, file, file);
        // The same bytes under every other name, and none.
        for (const char *other : {"as.pcx", "as.BMP", "as.cel", "as.lbm", "as.pak", "as.png", "as.txt", "noextension"}) {
            // The eight names are used again for each format: as.pcx holds PCX bytes in the first
            // round, BMP bytes in the second, and so on.
            std::string renamed = dir.file(other);
            write_bytes(renamed, read_bytes(file));
            expect_like(own, renamed, file + " as " + other);
        }
    }
}

TEST_F(ImageTable, APakThatLooksLikeAPcxStillLoads) {
    // Width 10, height 1: the bytes 0A 00 01 00 also begin a PCX header.
    BlockPtr narrow(kallocblock(10, 1));
    fill_random(narrow, rng, 0.0);
    // Named .pcx on purpose, so that neither the name nor the first bytes point to PAK.
    std::string file = dir.file("narrow.pcx");
    ASSERT_EQ(ksavepak(file.c_str(), narrow), 0);
    // Checks the premise: these four bytes must be claimed by some format, or the load below would
    // not show a wrong first match being overcome. The temporary Bytes lives until the end of the
    // statement, so its pointer holds for the call.
    ASSERT_NE(kimageformat_by_content(read_bytes(file).data(), 4), nullptr);
    auto pak = [](const char *n, palette_entry *) { return kloadpak(n); };
    expect_like(pak, file, "a PAK 10 pixels wide");
}

TEST_F(ImageTable, RefusalsSayWhy) {
    Bytes bad_pcx(128, 0);
    // The window fields, bytes 4 to 11, stay 0, which makes 0 - 0 + 1 = 1 pixel each way. Byte 65
    // gives one plane, while the line length in bytes 66 and 67 stays 0, too short for that pixel.
    bad_pcx[0] = 10, bad_pcx[1] = 5, bad_pcx[2] = 1, bad_pcx[3] = 8, bad_pcx[65] = 1;  // 1 x 1 but 0 bytes a line
    // The fields before the padding take 34 bytes; with the 20 zeros that makes 54, the pixel
    // offset the header states. So the header is complete and the compression value 3 is what gets
    // refused.
    Bytes fields = cat({text("BM"), le32(0), le32(0), le32(54), le32(40), le32(2), le32(2), le16(1), le16(16), le32(3), Bytes(20, 0)});
    struct Case {
        const char *what;
        Bytes bytes;
        int32_t code;
        // The message without its prefix, which is the path for a file and "memory" for bytes.
        std::string reason;
    };
    const Case cases[] = {
        {"text", text("hello, this is not a picture"), KEL_ERR_FORMAT, "not a picture of a format the toolkit reads"},
        {"empty", {}, KEL_ERR_FORMAT, "not a picture of a format the toolkit reads"},
        {"damaged PCX", bad_pcx, KEL_ERR_FORMAT, "a PCX file by its first bytes, but damaged"},
        {"BI_BITFIELDS BMP", fields, KEL_ERR_UNSUPPORTED, "BI_BITFIELDS compression is not read"},
    };
    for (const Case &c : cases) {
        // The .pcx name stays the same throughout, yet only the case with PCX first bytes may be
        // called a PCX in its message.
        std::string file = dir.file("refused.pcx");
        write_bytes(file, c.bytes);
        Palette p{};
        kel_clear_error();
        EXPECT_EQ(kloadimage(file.c_str(), p.data()), nullptr) << c.what;
        EXPECT_EQ(kel_error(), c.code) << c.what;
        EXPECT_EQ(std::string(kel_error_text()), file + ": " + c.reason) << c.what;
        // Cleared again so that the text checked next cannot be left over from the load by name.
        kel_clear_error();
        // The empty case passes size 0, perhaps with a null pointer; it must count as unrecognised
        // content, not as a bad argument.
        EXPECT_EQ(kloadimage_mem(c.bytes.data(), c.bytes.size(), p.data()), nullptr) << c.what;
        EXPECT_EQ(std::string(kel_error_text()), "memory: " + c.reason) << c.what;
    }
    // Never written, so the failure comes from opening the file, before there is content to judge.
    std::string missing = dir.file("missing.pcx");
    Palette p{};
    EXPECT_EQ(kloadimage(missing.c_str(), p.data()), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_OPEN);
}

TEST_F(ImageTable, SavingChoosesTheFormatByExtension) {
    struct Case {
        const char *name;
        int32_t result;
        int32_t code;
        std::string reason;
    };
    // The last dot counts, so dotted.name.cel is a CEL. A known format without a saver gives
    // UNSUPPORTED, an unknown or absent extension gives ARGUMENT, and a good extension in a folder
    // that does not exist gets as far as OPEN.
    const Case cases[] = {
        {"UPPER.PCX", 0, KEL_OK, ""},
        {"dotted.name.cel", 0, KEL_OK, ""},
        {"pic.iff", 1, KEL_ERR_UNSUPPORTED, "IFF files are not written"},
        {"pic.lbm", 1, KEL_ERR_UNSUPPORTED, "IFF files are not written"},
        {"pic.gif", 1, KEL_ERR_ARGUMENT, "no format has the extension .gif"},
        {"pic.", 1, KEL_ERR_ARGUMENT, "no extension to choose a format by"},
        {"pic", 1, KEL_ERR_ARGUMENT, "no extension to choose a format by"},
        {"none/pic.bmp", 1, KEL_ERR_OPEN, "cannot be created: No such file or directory"},
    };
    for (const Case &c : cases) {
        std::string file = dir.file(c.name);
        kel_clear_error();
        EXPECT_EQ(ksaveimage(file.c_str(), picture, pal.data()), c.result) << c.name;
        EXPECT_EQ(kel_error(), c.code) << c.name;
        EXPECT_EQ(std::string(kel_error_text()), c.code == KEL_OK ? "" : file + ": " + c.reason) << c.name;
        // A refused save must not leave an empty or partial file under the name.
        EXPECT_EQ(std::filesystem::exists(file), c.result == 0) << c.name;
    }
    // The bytes are the format's own saver's.
    ASSERT_EQ(ksavepcx(dir.file("own.pcx").c_str(), picture, pal.data()), 0);
    // UPPER.PCX was written by the first case above from the same picture and palette, so the two
    // files must match byte for byte.
    EXPECT_EQ(read_bytes(dir.file("UPPER.PCX")), read_bytes(dir.file("own.pcx")));
}

TEST_F(ImageTable, TheListOfFormats) {
    std::string names, extensions;
    int32_t i = 0;
    // The first null ends the walk, so the records are reached by consecutive indexes from 0.
    for (const kel_image_format *f; (f = kimageformat(i)) != nullptr; ++i) {
        // Packs the flags into one string: "+" for recognised by content, "w" for written. "IFF+ "
        // is thus recognised but not written, "PAKw " the reverse.
        names += std::string(f->name) + (f->by_content ? "+" : "") + (f->can_save ? "w " : " ");
        extensions += std::string(f->extensions) + ";";
    }
    // Pins the order as well as the flags; a format added or moved must be changed here and in the
    // extensions below.
    EXPECT_EQ(names, "PCX+w BMP+w CEL+w IFF+ PNG+w PAKw ");
    EXPECT_EQ(extensions, "pcx;bmp;cel;iff lbm ilbm;png;pak;");
    EXPECT_EQ(kimageformat(-1), nullptr);

    struct Name {
        const char *name;
        const char *format;  // null: none
    };
    // Case is ignored, a dot in a folder name is no extension, and the match must be whole: "il"
    // does not find "ilbm".
    const Name by_name[] = {{"a.pcx", "PCX"}, {"DIR.X/A.ILBM", "IFF"}, {"a.Lbm", "IFF"}, {"a.pak", "PAK"},
                            {"A.PNG", "PNG"}, {"a.il", nullptr},  {"dir.pcx/a", nullptr},  {"", nullptr},      {nullptr, nullptr}};
    for (const Name &n : by_name) {
        const kel_image_format *f = kimageformat_by_name(n.name);
        // EXPECT_STREQ takes two null pointers as equal and null against a string as different, so
        // one line covers both found and not found.
        EXPECT_STREQ(f != nullptr ? f->name : nullptr, n.format) << (n.name ? n.name : "null");
    }
    // The pak bytes are only a width of 1 and a height of 1, with no signature to recognise, so
    // PAK cannot be found by content.
    const Bytes bmp = text("BM"), cel = {0x19, 0x91}, pcx = {10, 5, 1}, pak = {1, 0, 1, 0};
    EXPECT_STREQ(kimageformat_by_content(bmp.data(), bmp.size())->name, "BMP");
    EXPECT_STREQ(kimageformat_by_content(cel.data(), cel.size())->name, "CEL");
    EXPECT_STREQ(kimageformat_by_content(pcx.data(), pcx.size())->name, "PCX");
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_STREQ(kimageformat_by_content(png.data(), png.size())->name, "PNG");
    // One byte short of the eight-byte PNG signature: a partial match must not count.
    EXPECT_EQ(kimageformat_by_content(png.data(), 7), nullptr);
    EXPECT_EQ(kimageformat_by_content(pak.data(), pak.size()), nullptr);
    EXPECT_EQ(kimageformat_by_content(bmp.data(), 1), nullptr);
}

// Each record's calls are the format's own: a file they write is the own
// saver's byte for byte, and what they load (by name and from memory) is
// the own loader's, palette included; palette says whether a load fills
// the palette in, and a format's loader takes no other format's file.
TEST_F(ImageTable, EachRecordCarriesItsFormatsOwnCalls) {
    using MemLoader = block (*)(const void *, size_t, palette_entry *);
    using Saver = int32_t (*)(const char *, block, palette_entry *);
    struct Own {
        const char *name;
        int32_t palette;
        Loader load;
        MemLoader load_mem;
        Saver save;  // null: not written, the fixture is fixed bytes
    };
    const Own own[] = {
        {"PCX", 1, kloadpcx, kloadpcx_mem, ksavepcx},
        {"BMP", 1, kloadbmp, kloadbmp_mem, ksavebmp},
        {"CEL", 1, kloadcel, kloadcel_mem, ksavecel},
        {"IFF", 1, kloadiff, kloadiff_mem, nullptr},
        {"PNG", 1, kloadpng, kloadpng_mem, ksavepng},
        {"PAK", 0, [](const char *n, palette_entry *) { return kloadpak(n); },
         [](const void *d, size_t n, palette_entry *) { return kloadpak_mem(d, n); },
         [](const char *n, block b, palette_entry *) { return ksavepak(n, b); }},
    };
    // A BMP file, which no other format's loader takes.
    const std::string bmp = dir.file("other.bmp");
    ASSERT_EQ(ksavebmp(bmp.c_str(), picture, pal.data()), 0);

    int32_t rows = 0;
    for (const kel_image_format *f; (f = kimageformat(rows)) != nullptr; ++rows) {
        SCOPED_TRACE(f->name);
        // Matched by name, so the order of own need not follow the table's.
        const Own *o = std::find_if(std::begin(own), std::end(own), [&](const Own &c) { return std::string(c.name) == f->name; });
        ASSERT_NE(o, std::end(own)) << "a format without a case here";
        EXPECT_EQ(f->palette, o->palette);
        EXPECT_EQ(f->save != nullptr, o->save != nullptr);
        EXPECT_EQ(f->can_save, f->save != nullptr ? 1 : 0);
        ASSERT_NE(f->load, nullptr);
        ASSERT_NE(f->load_mem, nullptr);
        // The pointers checked above must be there even in a build without PNG; only the calls are
        // skipped. continue still runs ++rows, so the final count holds.
        if (std::string(f->name) == "PNG" && !png_built()) continue;

        const std::string mine = dir.file(std::string("row.") + f->name), theirs = dir.file(std::string("own.") + f->name);
        if (o->save != nullptr) {
            // The savers take a palette they could write to, so each gets a copy and pal stays as
            // the reference.
            Palette p1 = pal, p2 = pal;
            ASSERT_EQ(f->save(mine.c_str(), picture, p1.data()), 0) << kel_error_text();
            ASSERT_EQ(o->save(theirs.c_str(), picture, p2.data()), 0);
            EXPECT_EQ(read_bytes(mine), read_bytes(theirs));
            EXPECT_TRUE(same_palette(p1, pal)) << "a save changed the palette";
        } else {
            write_bytes(mine, small_pbm_iff());
        }

        const Bytes bytes = read_bytes(mine);
        Palette want_pal = filled_palette(9), by_name = filled_palette(9), by_memory = filled_palette(9);
        BlockPtr want(o->load(mine.c_str(), want_pal.data()));
        BlockPtr got(f->load(mine.c_str(), by_name.data()));
        BlockPtr got_mem(f->load_mem(bytes.data(), bytes.size(), by_memory.data()));
        ASSERT_NE(want.b, nullptr);
        ASSERT_NE(got.b, nullptr);
        ASSERT_NE(got_mem.b, nullptr);
        EXPECT_EQ(got.width(), want.width());
        EXPECT_EQ(got_mem.width(), want.width());
        EXPECT_EQ(pixels_of(got.b), pixels_of(want.b));
        EXPECT_EQ(pixels_of(got_mem.b), pixels_of(want.b));
        EXPECT_TRUE(same_palette(by_name, want_pal));
        EXPECT_TRUE(same_palette(by_memory, want_pal));
        // The load by name began with the fill value 9 throughout, so a palette still equal to
        // that fill means the loader wrote nothing to it, as expected for PAK.
        EXPECT_EQ(!same_palette(by_name, filled_palette(9)), f->palette == 1) << "palette says whether a load fills it in";

        // By the format, not by content: another format's file is refused.
        if (f->by_content && std::string(f->name) != "BMP") {
            Palette p = filled_palette(9);
            // Cleared so that the error checked below can only come from this refusal. PAK, which
            // has no signature, and BMP, whose own file this is, do not get here.
            kel_clear_error();
            EXPECT_EQ(f->load(bmp.c_str(), p.data()), nullptr);
            EXPECT_NE(kel_error(), KEL_OK);
        }
    }
    // Each table row found its case above, so an equal count also shows that no expected format is
    // missing from the table.
    EXPECT_EQ(rows, static_cast<int32_t>(std::size(own)));

    // A row that is not written: no saver, and ksaveimage says so.
    const kel_image_format *iff = kimageformat_by_name("a.lbm");
    ASSERT_NE(iff, nullptr);
    EXPECT_EQ(iff->save, nullptr);
}

}  // namespace
