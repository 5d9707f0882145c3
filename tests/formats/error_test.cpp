// The failure record of every call that can fail, and the fatal hook of the
// calls that end the process: the default (the old text on standard output,
// exit code 1, in a child process) and a hook that returns.
#include <filesystem>
#include <functional>

#include "child_process.h"
#include "image_support.h"

namespace {

using kel_test::BlockPtr;
using kel_test::Bytes;
using kel_test::cat;
using kel_test::ChildResult;
using kel_test::le16;
using kel_test::le32;
using kel_test::Palette;
using kel_test::read_bytes;
using kel_test::run_in_child;
using kel_test::TempDir;
using kel_test::text;
using kel_test::write_bytes;

// A BMP header with the given bits per pixel and compression.
Bytes bmp_head(int bits, int compression) {
    // The fields add up to 54 bytes, the same as the data offset they hold, so a file made of this
    // alone ends where its pixels should start. The picture is 2 x 2.
    return cat({text("BM"), le32(0), le32(0), le32(54), le32(40), le32(2), le32(2), le16(1), le16(bits), le32(compression),
                Bytes(20, 0)});
}

// A PCX header of the given bits per pixel and planes, 2 x 2 pixels.
Bytes pcx_head(int bits, int planes) {
    Bytes h(128, 0);
    h[0] = 10, h[1] = 5, h[2] = 1, h[3] = static_cast<uint8_t>(bits);
    // Bytes 8 and 10 are the last column and row. With the first ones left at 0, a 1 in each gives
    // 2 pixels a side; byte 66 gives 2 bytes per line.
    h[8] = 1, h[10] = 1, h[65] = static_cast<uint8_t>(planes), h[66] = 2;
    return h;
}

// The failing result of each loader, for the tables below; each frees what
// a load that should have failed gave.
bool pak_fails(const std::string &n) {
    block b = kloadpak(n.c_str());
    kfreeblock(b);
    return b == nullptr;
}
bool block_fails(const std::string &n) {
    block b = kloadblock(n.c_str());
    kfreeblock(b);
    return b == nullptr;
}
// Takes the loader as a plain function pointer, so one body serves the loaders that share this
// signature. The palette is thrown away; only the returned block decides.
bool with_palette_fails(block (*load)(const char *, palette_entry *), const std::string &n) {
    Palette pal{};
    block b = load(n.c_str(), pal.data());
    kfreeblock(b);
    return b == nullptr;
}
bool font_fails(const std::string &n) {
    kfont f = kloadfont(n.c_str());
    kfreefont(f);
    return f == nullptr;
}
// True only for the result -1. A file that opens but holds no usable sprites gives 0, so callers
// that test such a file negate this. The range 0 to 3 includes both ends, which is why the table
// has four slots, and the same range is freed whatever the result was.
bool sprites_fail(const std::string &n) {
    Palette pal{};
    std::array<block, 4> t{};
    int32_t r = kloadsprites(pal.data(), n.c_str(), t.data(), 0, 3);
    kfreesprites(t.data(), 0, 3);
    return r == -1;
}
// kloadpalette has no failure result: it fails when palette stays as it was.
bool palette_fails(const std::string &n) {
    // The load is judged by comparing with a second palette of the same filling, so one changed
    // entry is enough to count as a success.
    Palette pal = kel_test::filled_palette(77);
    kloadpalette(n.c_str(), pal.data());
    return kel_test::same_palette(pal, kel_test::filled_palette(77));
}

// Pairs a loader's name, used in messages and to pick out special cases, with a check that takes a
// file name and is true when the load gave its failure result.
struct Loader {
    const char *call;
    std::function<bool(const std::string &)> fails;
};
// The list is static, so references to its elements stay valid for the rest of the run. The fatal
// hook test relies on this when its lambdas keep a reference to an element.
const std::vector<Loader> &loaders() {
    static const std::vector<Loader> all{
        {"kloadpak", pak_fails},
        {"kloadsprites", sprites_fail},
        {"kloadblock", block_fails},
        {"kloadpalette", palette_fails},
        {"kloadpcx", [](const std::string &n) { return with_palette_fails(kloadpcx, n); }},
        {"kloadbmp", [](const std::string &n) { return with_palette_fails(kloadbmp, n); }},
        {"kloadcel", [](const std::string &n) { return with_palette_fails(kloadcel, n); }},
        {"kloadiff", [](const std::string &n) { return with_palette_fails(kloadiff, n); }},
        {"kloadfont", font_fails},
    };
    return all;
}

// The library file, password, fatal hook and error record outlast a single call, so each test
// starts from the same state and hands back no library, an empty password and the default hook.
struct Errors : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        setlib(nullptr);
        setpassword("");
        kel_set_fatal(nullptr);
        kel_clear_error();
    }
    void TearDown() override {
        setlib(nullptr);
        setpassword("");
        kel_set_fatal(nullptr);
    }
    // Returns the full path, ready to pass to a loader. Writing the same name again puts the file
    // back, which use_gone below depends on.
    std::string put(const std::string &name, const Bytes &bytes) {
        write_bytes(dir.file(name), bytes);
        return dir.file(name);
    }
};

// One row of the table for expect_recorded: a label for test output, the call, and the exact code
// and text it must leave behind.
struct FailingCall {
    std::string what;
    std::function<bool()> fails;  // true when the call gave its failure result
    int32_t code;
    std::string message;
};

void expect_recorded(const std::vector<FailingCall> &calls) {
    for (const FailingCall &c : calls) {
        // Clearing before each call keeps the record of one row from satisfying the next, since
        // many rows share a code and some share the whole message.
        kel_clear_error();
        EXPECT_TRUE(c.fails()) << c.what;
        EXPECT_EQ(kel_error(), c.code) << c.what;
        EXPECT_EQ(std::string(kel_error_text()), c.message) << c.what;
    }
}

TEST_F(Errors, EveryFailingCallRecordsItsCodeAndMessage) {
    std::string missing = dir.file("missing.pcx");
    std::string folder = dir.file("folder.pcx");
    // A path that exists but is a folder must be reported as such, not as a damaged PCX file.
    std::filesystem::create_directory(folder);
    std::string junk = put("junk.dat", Bytes(300, 0xEE));
    std::string rle4 = put("rle4.bmp", bmp_head(4, 2));
    // The coded bytes are a run of two pixels of value 1 and then an end of line. That fills one
    // of the two rows, and the data stops there.
    std::string rle8 = put("rle8.bmp", cat({bmp_head(8, 1), Bytes{2, 1, 0, 0}}));
    std::string rle8_of_4 = put("rle8-4.bmp", bmp_head(4, 1));
    std::string fields = put("fields.bmp", bmp_head(16, 3));
    std::string deep_bmp = put("deep.bmp", bmp_head(32, 0));
    std::string pcx24 = put("true.pcx", pcx_head(8, 3));
    // The FORM length of 40 is 4 for the type, 8 + 20 for BMHD and 8 for the empty BODY. The
    // lengths agree, so the 24 planes are what the loader has to refuse.
    std::string deep_iff = put("deep.iff", cat({text("FORM"), kel_test::be32(40), text("ILBM"), text("BMHD"), kel_test::be32(20),
                                                kel_test::be16(2), kel_test::be16(2), Bytes(4, 0), Bytes{24, 0, 0, 0},
                                                Bytes(8, 0), text("BODY"), kel_test::be32(0)}));
    // The width is -2 as a signed 16-bit number; the file holds nothing after the two sizes.
    std::string negative = put("negative.blk", cat({le16(-2), le16(2)}));
    std::string cut_sprites = put("cut.spr", cat({le16(4), text(" Sprite File "), Bytes(768, 1), le16(2), le16(1), le16(4)}));
    // The folder "none" is not created, so each save to this path fails when it opens its file,
    // before the contents matter.
    std::string no_folder = dir.file("none/out.x");
    std::string no_folder_why = no_folder + ": cannot be created: No such file or directory";
    BlockPtr b(kallocblock(2, 2));
    Palette pal{};
    // The table borrows the block that b holds; it must not be used to free it.
    std::array<block, 2> table{b.b, nullptr};
    // Builds the message for formats that take "a". The IFF row spells its message out because it
    // needs "an".
    auto not_a = [&](const std::string &file, const char *what) { return file + ": not a " + what + " file, or damaged"; };

    // A call with no result to test, such as ksavepalette, ends in ", true", so only its record
    // shows the failure. The knewblock row gives corners, both included: 20000 - (-20000) + 1 =
    // 40001 wide and 0 - 0 + 1 = 1 high.
    std::vector<FailingCall> calls{
        {"missing file", [&] { return pak_fails(missing); }, KEL_ERR_OPEN, missing + ": No such file or directory"},
        {"folder", [&] { return with_palette_fails(kloadpcx, folder); }, KEL_ERR_OPEN, folder + ": is a folder"},
        {"PAK junk", [&] { return pak_fails(junk); }, KEL_ERR_FORMAT, not_a(junk, "PAK")},
        {"PCX junk", [&] { return with_palette_fails(kloadpcx, junk); }, KEL_ERR_FORMAT, not_a(junk, "PCX")},
        {"BMP junk", [&] { return with_palette_fails(kloadbmp, junk); }, KEL_ERR_FORMAT, not_a(junk, "BMP")},
        {"CEL junk", [&] { return with_palette_fails(kloadcel, junk); }, KEL_ERR_FORMAT, not_a(junk, "CEL")},
        {"IFF junk", [&] { return with_palette_fails(kloadiff, junk); }, KEL_ERR_FORMAT, junk + ": not an IFF file, or damaged"},
        {"negative block", [&] { return block_fails(negative); }, KEL_ERR_FORMAT, not_a(negative, "block")},
        {"BI_RLE4 without pixels", [&] { return with_palette_fails(kloadbmp, rle4); }, KEL_ERR_FORMAT,
         rle4 + ": the run-length coded pixels end before the end of the picture"},
        {"BI_RLE8 cut short", [&] { return with_palette_fails(kloadbmp, rle8); }, KEL_ERR_FORMAT,
         rle8 + ": the run-length coded pixels end before the end of the picture"},
        {"BI_RLE8 of 4-bit pixels", [&] { return with_palette_fails(kloadbmp, rle8_of_4); }, KEL_ERR_FORMAT,
         rle8_of_4 + ": BI_RLE8 compression needs 8 bits per pixel, not 4"},
        {"BI_BITFIELDS", [&] { return with_palette_fails(kloadbmp, fields); }, KEL_ERR_UNSUPPORTED,
         fields + ": BI_BITFIELDS compression is not read"},
        {"32-bit BMP", [&] { return with_palette_fails(kloadbmp, deep_bmp); }, KEL_ERR_UNSUPPORTED,
         deep_bmp + ": 32 bits per pixel are not read"},
        {"24-bit PCX", [&] { return with_palette_fails(kloadpcx, pcx24); }, KEL_ERR_UNSUPPORTED,
         pcx24 + ": 8 bits per pixel in 3 planes are not read (only 8 bits in 1 plane)"},
        {"deep ILBM", [&] { return with_palette_fails(kloadiff, deep_iff); }, KEL_ERR_UNSUPPORTED,
         deep_iff + ": pictures of 24 planes are not read (at most 8)"},
        {"font missing", [&] { return font_fails(missing); }, KEL_ERR_OPEN, missing + ": No such file or directory"},
        {"sprites missing", [&] { return sprites_fail(missing); }, KEL_ERR_OPEN, missing + ": No such file or directory"},
        // kloadsprites' result for a file that opened stays 0.
        {"not a sprite file", [&] { return !sprites_fail(junk); }, KEL_ERR_FORMAT, junk + ": not a sprite file"},
        {"sprite file cut short", [&] { return !sprites_fail(cut_sprites); }, KEL_ERR_FORMAT,
         cut_sprites + ": the sprite file is cut short"},
        {"ksavepak", [&] { return ksavepak(no_folder.c_str(), b) == 1; }, KEL_ERR_OPEN, no_folder_why},
        {"ksaveblock", [&] { return ksaveblock(no_folder.c_str(), b) == 1; }, KEL_ERR_OPEN, no_folder_why},
        {"ksavepcx", [&] { return ksavepcx(no_folder.c_str(), b, pal.data()) == 1; }, KEL_ERR_OPEN, no_folder_why},
        {"ksavebmp", [&] { return ksavebmp(no_folder.c_str(), b, pal.data()) == 1; }, KEL_ERR_OPEN, no_folder_why},
        {"ksavefile", [&] { return ksavefile(no_folder.c_str(), "x", 1) == 1; }, KEL_ERR_OPEN, no_folder_why},
        {"ksavefile without data", [&] { return ksavefile(dir.file("nothing").c_str(), nullptr, 3) == 1; }, KEL_ERR_ARGUMENT,
         dir.file("nothing") + ": no data (null) for 3 bytes"},
        {"ksavecel", [&] { return ksavecel(no_folder.c_str(), b, pal.data()) == 1; }, KEL_ERR_OPEN, no_folder_why},
        {"ksavesprites", [&] { return ksavesprites(pal.data(), no_folder.c_str(), table.data(), 0, 1) == -1; },
         KEL_ERR_OPEN, no_folder_why},
        {"ksavepalette", [&] { return ksavepalette(no_folder.c_str(), pal.data()), true; }, KEL_ERR_OPEN, no_folder_why},
        {"kallocblock", [] { return kallocblock(-1, 5) == nullptr; }, KEL_ERR_ARGUMENT, "a block cannot be -1 x 5 pixels"},
        {"knewblock", [] { return knewblock(-20000, 0, 20000, 0) == nullptr; }, KEL_ERR_ARGUMENT,
         "a block cannot be 40001 x 1 pixels"},
        {"kelos2init", [] { return kelos2init(320, 200, nullptr) == 0; }, KEL_ERR_ARGUMENT, "kelos2init: the screen is null"},
        {"lib2buf", [] { return lib2buf("x") == nullptr; }, KEL_ERR_ARGUMENT, "lib2buf: no library file is set"},
    };
    expect_recorded(calls);
}

TEST_F(Errors, SuccessLeavesTheRecordAndClearForgetsIt) {
    BlockPtr b(kallocblock(3, 2));
    std::string pak = dir.file("ok.pak");
    ASSERT_EQ(ksavepak(pak.c_str(), b), 0);
    EXPECT_EQ(kel_error(), KEL_OK);
    EXPECT_STREQ(kel_error_text(), "");

    // Makes one failure on purpose. The successful load and save that follow must leave its code
    // and text in place, so a caller can run several calls and look at the record once at the end.
    EXPECT_EQ(kloadpak(dir.file("none.pak").c_str()), nullptr);
    // Kept as a copy, so that the later comparison is not of the toolkit's text with itself.
    std::string recorded = kel_error_text();
    BlockPtr loaded(kloadpak(pak.c_str()));
    ASSERT_NE(loaded.b, nullptr);
    ASSERT_EQ(ksavepak(pak.c_str(), loaded), 0);
    EXPECT_EQ(kel_error(), KEL_ERR_OPEN);
    EXPECT_EQ(kel_error_text(), recorded);

    kel_clear_error();
    EXPECT_EQ(kel_error(), KEL_OK);
    EXPECT_STREQ(kel_error_text(), "");
}

// What the hook of the tests saw.
struct HookCalls {
    int count = 0;
    int32_t code = KEL_OK;
    std::string message;
};
// The hook is given only a code and a message, with no place for a pointer of the caller's, so
// what it saw has to go into a variable outside it. expect_fatal_calls empties it before each use.
HookCalls hook_calls;
// Copies the message, so the text can be checked after the failing call is over. It returns
// normally, and that is what lets the call go on to its failure result instead of ending the
// process.
void recording_hook(int32_t code, const char *message) {
    ++hook_calls.count;
    hook_calls.code = code;
    hook_calls.message = message;
}

// One row for expect_fatal_calls. The setup runs twice for each row, so it must build the whole
// state afresh each time.
struct FatalCall {
    std::string what;
    std::function<void()> setup;  // the library state the call meets
    std::function<bool()> fails;  // the call; true when it gave its failure result
    int32_t code;
    std::string message;
    std::string printed;          // the default's text on standard output
};

// Every call against its default end and against a hook that returns.
void expect_fatal_calls(const std::vector<FatalCall> &calls) {
    for (const FatalCall &c : calls) {
        // Runs before the child is started; the child meets the library state set here.
        c.setup();
        // A hook set and taken back leaves the default.
        ChildResult r = run_in_child([&] {
            kel_set_fatal(recording_hook);
            kel_set_fatal(nullptr);
            // The result is dropped because the default hook is expected to end the child inside
            // this call. The checks below look at how it ended and what it printed.
            c.fails();
        });
        EXPECT_TRUE(r.exited) << c.what;
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.out, c.printed) << c.what;
        EXPECT_EQ(r.err, "") << c.what;

        // The second half runs in this process, where the call must return. Setup comes before the
        // record is cleared and the hook is set, so nothing it does can be counted as part of the
        // call.
        c.setup();
        hook_calls = {};
        kel_clear_error();
        kel_set_fatal(recording_hook);
        EXPECT_TRUE(c.fails()) << c.what;
        // Taken off before the checks, so the next row's setup runs under the default again.
        kel_set_fatal(nullptr);
        // Exactly one call: a failure passed up through several layers of the toolkit must not be
        // reported again on the way.
        EXPECT_EQ(hook_calls.count, 1) << c.what;
        EXPECT_EQ(hook_calls.code, c.code) << c.what;
        EXPECT_EQ(hook_calls.message, c.message) << c.what;
        // The record must agree with what the hook was given, so a program may use either one.
        EXPECT_EQ(kel_error(), c.code) << c.what;
        EXPECT_EQ(std::string(kel_error_text()), c.message) << c.what;
    }
}

TEST_F(Errors, EveryEndOfTheProcessGoesThroughTheFatalHook) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    std::string open_lib = dir.file("open.lib"), locked = dir.file("locked.lib"), cut = dir.file("cut.lib");
    std::string gone = dir.file("gone.lib"), missing = dir.file("missing.lib");
    put("PIC.DAT", Bytes(40, 1));
    put("FONT.FNT", Bytes(40, 2));
    auto kellib = [&](std::vector<std::string> args) {
        return kel_test::run_program(KELLIB_PROGRAM, std::move(args)).exit_code;
    };
    ASSERT_EQ(kellib({"create", open_lib, "--seed", "17", dir.file("PIC.DAT")}), 0);
    // The rows below try this library with "secre" and "SECRE", each one letter short of the
    // password.
    ASSERT_EQ(kellib({"create", locked, "--seed", "17", "--password", "SECRET", dir.file("PIC.DAT")}), 0);
    ASSERT_EQ(kellib({"create", cut, "--seed", "17", dir.file("PIC.DAT"), dir.file("FONT.FNT")}), 0);
    Bytes whole = read_bytes(cut);
    // FONT.FNT was added last, so the three bytes taken off the end come from its data: 40 - 3 =
    // 37, the number in the messages below. The rows on this library ask for that entry.
    write_bytes(cut, Bytes(whole.begin(), whole.end() - 3));
    ASSERT_EQ(kellib({"create", gone, "--seed", "17", dir.file("PIC.DAT")}), 0);

    auto use = [](const std::string &lib, const char *password) {
        // The closure holds its own copy of the library path but only the pointer to the password,
        // so pass a string literal or something else that outlives the table.
        return [lib, password] {
            setlib(lib.c_str());
            setpassword(password);
        };
    };
    // A library file that goes away after setlib.
    auto use_gone = [&] {
        // The file must exist while setlib runs, or setlib itself would be the call that fails.
        // Removing it afterwards leaves the failure to the lookup under test. Each setup writes it
        // again because the one before removed it.
        put("gone.lib", read_bytes(open_lib));
        setlib(gone.c_str());
        std::filesystem::remove(gone);
    };
    auto no_library = [] { setlib(nullptr); };
    // The rows ask for the name in small or mixed letters, while the message and the printed text
    // give it in capitals.
    const std::string not_in = open_lib + ": NOTHERE.DAT is not in the library file";
    const std::string wrong = locked + ": the password does not open the library file";

    std::vector<FatalCall> calls{
        {"setlib", no_library,
         [&] {
             // Under the recording hook this returns and kloadpak runs as well. The hook count of
             // one covers both calls, so kloadpak has to fail without calling the hook again and
             // leave the record naming the library file.
             setlib(missing.c_str());
             // The library file stays set, with nothing in it.
             return pak_fails("pic.dat") && kel_error() == KEL_ERR_OPEN;
         },
         KEL_ERR_OPEN, missing + ": No such file or directory", "\nCannot find library file: " + missing + "\n"},
        {"findfile", use(open_lib, ""), [] { return findfile("nothere.dat"), true; }, KEL_ERR_OPEN, not_in,
         "File not found in library: NOTHERE.DAT"},
        {"lib2buf missing name", use(open_lib, ""), [] { return lib2buf("nothere.dat") == nullptr; }, KEL_ERR_OPEN, not_in,
         "File not found in library: NOTHERE.DAT"},
        {"lib2buf wrong password", use(locked, "secre"), [] { return lib2buf("pic.dat") == nullptr; }, KEL_ERR_PASSWORD,
         wrong, "Incorrect password"},
        {"lib2buf library gone", use_gone, [] { return lib2buf("pic.dat") == nullptr; }, KEL_ERR_OPEN,
         gone + ": No such file or directory", "\nCannot find library file: " + gone + "\n"},
        {"lib2buf cut entry", use(cut, ""), [] { return lib2buf("font.fnt") == nullptr; }, KEL_ERR_FORMAT,
         cut + ": the data of FONT.FNT is cut short: 37 of 40 bytes are there", "Read Failed (lib2buf).\n"},
        {"kloadpalette plain file", no_library, [&] { return palette_fails(missing); }, KEL_ERR_OPEN,
         missing + ": No such file or directory", "\nCould not find palette file.\n"},
        {"kloadpalette library gone", use_gone, [] { return palette_fails("pic.dat"); }, KEL_ERR_OPEN,
         gone + ": No such file or directory", "\nCannot find library file: " + gone + "\n"},
        {"kloadfont cut entry", use(cut, ""), [] { return font_fails("font.fnt"); }, KEL_ERR_FORMAT,
         "font.fnt: the font's data is cut short: 37 of 40 bytes are there", "Read Failed.\n"},
    };
    // Gives each loader the same two failures, a name the library lacks and a wrong password, so a
    // loader added to loaders() is covered here without a new row.
    for (const Loader &l : loaders()) {
        // l refers to an element of the static list, so the lambda may still use it when the table
        // is run after this loop.
        calls.push_back({std::string(l.call) + " missing name", use(open_lib, ""), [&l] { return l.fails("NotHere.dat"); },
                         KEL_ERR_OPEN, not_in, "File not found in library: NOTHERE.DAT"});
        // For a wrong password kloadiff is expected to print nothing, but its exit code, hook call
        // and record are checked like those of the others.
        bool silent = std::string(l.call) == "kloadiff";
        calls.push_back({std::string(l.call) + " wrong password", use(locked, "SECRE"), [&l] { return l.fails("pic.dat"); },
                         KEL_ERR_PASSWORD, wrong, silent ? "" : "Incorrect password"});
    }
    expect_fatal_calls(calls);
}

}  // namespace
