// kelview, run headless (SDL's offscreen driver) on files the test writes,
// its screenshots read back as PNG: the sprite grid, the palette swatches,
// a picture from inside a protected library file, and its refusals.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "../formats/image_support.h"
#include "child_process.h"
#include "png_io.h"
#include "temp_dir.h"
#include "test_support.h"

using kel_test::ChildResult;
using kel_test::TempDir;

namespace {

// Starts the viewer as a child process on files written to a temporary directory, then compares
// its exit status, messages and PNG screenshots with what the toolkit's own functions give. The
// screenshot tests share one path: test data is saved to a file, the viewer runs for a small
// --frames count with --screenshot, and the PNG is read back as palette indices and colours. The
// child inherits SDL_VIDEODRIVER from this process, so it must be set before each start. The
// signal test forks by itself, because it needs the child's pid while the child still runs.
ChildResult kelview(std::vector<std::string> args) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return kel_test::run_program(KELVIEW_PROGRAM, std::move(args));
}

// Components stay in 0 to 63, the range from_register is later given. The generator is passed by
// reference, so each call advances it: reordering calls in a test changes its data, while a fixed
// seed repeats it.
std::array<palette_entry, 256> random_palette(std::mt19937 &rng) {
    std::array<palette_entry, 256> p;
    for (auto &e : p) e = {static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64)};
    return p;
}

// An ASSERT in here leaves only this helper; the calling test records the failure and goes on.
void expect_png_palette(const kelconv::PngFile &png, const std::array<palette_entry, 256> &pal) {
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(png.colours[i].r, kelconv::from_register(pal[i].red)) << i;
        ASSERT_EQ(png.colours[i].g, kelconv::from_register(pal[i].green)) << i;
        ASSERT_EQ(png.colours[i].b, kelconv::from_register(pal[i].blue)) << i;
    }
}

// Where block b's pixels stand in the screenshot, or {-1, -1}.
std::pair<int, int> find(const kelconv::PngFile &shot, block b) {
    // The pixels start 4 bytes into a block and follow row by row, w bytes each, so row j begins
    // at b + 4 + j * w.
    int w = kgetblockwidth(b), h = kgetblockheight(b);
    // The bounds keep the compared rectangle inside the screenshot; a block larger than it is
    // never compared and gives {-1, -1}. The topmost match wins, then the leftmost.
    for (int y = 0; y + h <= shot.height; ++y)
        for (int x = 0; x + w <= shot.width; ++x) {
            bool all = true;
            for (int j = 0; j < h && all; ++j)
                all = std::equal(b + 4 + j * w, b + 4 + (j + 1) * w, &shot.indices[(y + j) * shot.width + x]);
            if (all) return {x, y};
        }
    return {-1, -1};
}

TEST(Kelview, SpriteFileShowsEverySpriteFramedInAGrid) {
    TempDir dir;
    std::mt19937 rng(6);
    auto pal = random_palette(rng);
    pal[255] = {63, 63, 63};  // the lightest colour draws frames and labels
    // Slot 2 stays null, so the saved set has a gap in its numbering.
    std::vector<block> table(4, nullptr);
    int sizes[][2] = {{30, 20}, {7, 41}, {64, 9}};
    for (int k = 0; k < 3; ++k) {
        // k = 0, 1, 2 fills slots 0, 1 and 3.
        table[k == 2 ? 3 : k] = kallocblock(static_cast<int16_t>(sizes[k][0]), static_cast<int16_t>(sizes[k][1]));
        kel_test::fill_random(table[k == 2 ? 3 : k], rng, 0.2);
    }
    std::string spr = dir.file("set.spr"), shot = dir.file("shot.png");
    // The last argument is the number of the last sprite, not a count: sprite 3 is looked for on
    // the screen below.
    ASSERT_EQ(ksavesprites(pal.data(), spr.c_str(), table.data(), 0, 3), 0);
    ChildResult r = kelview({spr, "--frames", "2", "--screenshot", shot});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    kelconv::PngFile png = kelconv::read_png(shot);
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 200);
    expect_png_palette(png, pal);
    int last_x = -1;
    for (int k : {0, 1, 3}) {
        auto [x, y] = find(png, table[k]);
        // Fails on the -1 of a sprite not found, and also leaves room for the frame's column at x
        // - 1.
        ASSERT_GE(x, 1) << "sprite " << k << " is not on the screen";
        EXPECT_GT(x, last_x) << "sprites run left to right in number order";
        last_x = x;
        // Framed in the lightest colour.
        int w = kgetblockwidth(table[k]), h = kgetblockheight(table[k]);
        // Running from -1 to w takes in the corners: a sprite 30 wide has 32 frame pixels checked
        // above it and 32 below.
        for (int i = -1; i <= w; ++i) {
            ASSERT_EQ(png.indices[(y - 1) * 320 + x + i], 255);
            ASSERT_EQ(png.indices[(y + h) * 320 + x + i], 255);
        }
    }
    kfreesprites(table.data(), 0, 3);
}

TEST(Kelview, PaletteFileShowsItsColoursAsSwatches) {
    TempDir dir;
    std::mt19937 rng(9);
    auto pal = random_palette(rng);
    std::string file = dir.file("game.pal"), shot = dir.file("shot.png");
    ksavepalette(file.c_str(), pal.data());
    ChildResult r = kelview({file, "--frames", "1", "--screenshot", shot});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    kelconv::PngFile png = kelconv::read_png(shot);
    expect_png_palette(png, pal);
    // 16 x 16 swatches of 11 x 11 pixels, 12 apart, from (4, 4).
    for (int i = 0; i < 256; ++i) {
        // For i = 37, column 5 and row 2 give x0 = 64 and y0 = 28, so the swatch covers x 64 to 74
        // and y 28 to 38.
        int x0 = 4 + i % 16 * 12, y0 = 4 + i / 16 * 12;
        for (int y = y0; y < y0 + 11; ++y)
            for (int x = x0; x < x0 + 11; ++x) ASSERT_EQ(png.indices[y * 320 + x], i) << "swatch " << i;
    }
}

TEST(Kelview, OpensTheEntriesOfAProtectedLibraryFile) {
    TempDir dir;
    std::mt19937 rng(2);
    block pic = kallocblock(320, 200);
    kel_test::fill_random(pic, rng, 0.1);
    auto pal = random_palette(rng);
    std::string pcx = dir.file("title.pcx"), lib = dir.file("game.lib"), shot = dir.file("shot.png");
    ASSERT_EQ(ksavepcx(pcx.c_str(), pic, pal.data()), 0);
    ChildResult r = kel_test::run_program(KELLIB_PROGRAM, {"create", lib, "--password", "OWL", pcx});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    // The password was set as OWL and is given here as owl, so its case must not matter. The
    // library's one picture is reached as number 2 of the viewer's list.
    r = kelview({lib, "--password", "owl", "--start", "2", "--frames", "1", "--screenshot", shot});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    kelconv::PngFile png = kelconv::read_png(shot);
    // The picture is 320 x 200, or 64000 pixels, and fills the screen, so both run in step from
    // the first pixel.
    EXPECT_TRUE(std::equal(pic + 4, pic + 4 + 64000, png.indices.begin()));
    expect_png_palette(png, pal);

    // No password, then a wrong one. Neither run has --frames, since both must end by refusal.
    for (auto args : {std::vector<std::string>{lib}, {lib, "--password", "cat"}}) {
        r = kelview(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("password"), std::string::npos) << r.err;
    }
    kfreeblock(pic);
}

// Every picture format of the toolkit's table is shown, named by its last
// extension in upper case (IFF as .ILBM), through the format's own loader:
// its pixels at the top left, its palette (a grey ramp for PAK, which holds
// none); the help lists that extension.
TEST(Kelview, ShowsEveryPictureFormatOfTheTable) {
    TempDir dir;
    std::mt19937 rng(8);
    block pic = kallocblock(40, 30);
    kel_test::fill_random(pic, rng, 0.1);
    auto pal = random_palette(rng);
    std::array<palette_entry, 256> grey;
    // The shift brings 0 to 255 down to 0 to 63, so four neighbouring indices share a grey: 0 to 3
    // give 0, 252 to 255 give 63.
    for (int i = 0; i < 256; ++i) grey[i] = {static_cast<uint8_t>(i >> 2), static_cast<uint8_t>(i >> 2), static_cast<uint8_t>(i >> 2)};
    const std::string shot = dir.file("shot.png");
    ChildResult help = kelview({"--help"});
    // The table ends at the first null, so a format added to it is tested without a change here.
    for (int32_t i = 0; const kel_image_format *f = kimageformat(i); ++i) {
        SCOPED_TRACE(f->name);
        if (std::string(f->name) == "PNG" && !kel_test::png_built()) continue;
        // The last extension, in upper case: IFF as PIC.ILBM.
        std::string ext = f->extensions;
        // With a single extension there is no space: npos + 1 wraps to 0 and the whole string is
        // kept.
        ext = ext.substr(ext.find_last_of(' ') + 1);
        EXPECT_NE(help.out.find("." + ext), std::string::npos) << "the help lists ." << ext;
        // toupper is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        for (char &c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string file = dir.file("PIC." + ext);
        // A format without a saver gets ready-made bytes instead, so its picture is not pic.
        if (f->save != nullptr) {
            ASSERT_EQ(f->save(file.c_str(), pic, pal.data()), 0) << kel_error_text();
        } else {
            kel_test::write_bytes(file, kel_test::small_pbm_iff());
        }
        std::array<palette_entry, 256> want_pal{};
        // The loader's result is the reference rather than pic, so whatever a format changes in
        // saving does not count against the viewer.
        block want = f->load(file.c_str(), want_pal.data());
        ASSERT_NE(want, nullptr);
        ChildResult r = kelview({file, "--frames", "1", "--screenshot", shot});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        kelconv::PngFile png = kelconv::read_png(shot);
        const int w = kgetblockwidth(want), h = kgetblockheight(want);
        for (int y = 0; y < h; ++y)
            ASSERT_TRUE(std::equal(want + 4 + y * w, want + 4 + (y + 1) * w, &png.indices[y * 320])) << "row " << y;
        expect_png_palette(png, f->palette ? want_pal : grey);
        kfreeblock(want);
    }
    kfreeblock(pic);
}

TEST(Kelview, AnswersHelpAndRefusesWhatItCannotShow) {
    TempDir dir;
    ChildResult r = kelview({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("usage: kelview"), std::string::npos);
    // A bad option gives status 2 and the usage; a file that cannot be shown gives 1.
    r = kelview({"--bogus", "a.pak"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("usage: kelview"), std::string::npos);
    // This file is never written, yet the type is what gets reported: the name is judged before
    // the file is opened.
    r = kelview({dir.file("notes.txt")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("unknown file type"), std::string::npos);
    r = kelview({dir.file("missing.pak")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos);
}

// A long --frames run ends on SIGTERM as on a key, and on SIGQUIT with its
// own status.
TEST(Kelview, ASignalEndsALongFramesRun) {
    TempDir dir;
    std::mt19937 rng(4);
    auto pal = random_palette(rng);
    const std::string file = dir.file("game.pal");
    ksavepalette(file.c_str(), pal.data());
    for (int sig : {SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must leave through execl or _exit; returning would run the rest of the tests a
        // second time.
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
            ::execl(KELVIEW_PROGRAM, KELVIEW_PROGRAM, file.c_str(), "--frames", "1000000000", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // Gives the viewer time to start and be ready for signals before one is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        int status = 0;
        // With WNOHANG, 0 means the child is still running.
        ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "ended before the signal";
        ::kill(child, sig);
        pid_t ended = 0;
        // 6000 polls 10 ms apart make the minute named in the failure message.
        for (int i = 0; i < 6000 && ended == 0; ++i) {
            ended = ::waitpid(child, &status, WNOHANG);
            if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The child is killed and reaped before the test fails, so it does not outlive the test.
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "still running a minute after the signal";
        }
        // SIGTERM must lead to a normal exit with status 0, whereas after SIGQUIT the parent must
        // see a death by that very signal.
        if (sig == SIGTERM)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    }
}

}  // namespace
