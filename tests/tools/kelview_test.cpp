// kelview, run headless (SDL's offscreen driver) on files the test writes,
// its screenshots read back as PNG: the sprite grid, the palette swatches,
// a picture from inside a protected library file, true-colour PNGs in the
// colours kelconv gives them, and its refusals.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "../formats/image_support.h"
#include "child_process.h"
#include <spng.h>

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

// A screenshot (or any picture) as the toolkit reads it back.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> indices;
    std::array<palette_entry, 256> palette{};
};

Shot read_shot(const std::string &path) {
    Shot s;
    block b = kloadimage(path.c_str(), s.palette.data());
    EXPECT_NE(b, nullptr) << kel_error_text();
    if (b == nullptr) return s;
    s.width = kgetblockwidth(b), s.height = kgetblockheight(b);
    s.indices.assign(b + 4, b + 4 + s.width * s.height);
    kfreeblock(b);
    return s;
}

void expect_png_palette(const Shot &png, const std::array<palette_entry, 256> &pal) {
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(png.palette[i].red, pal[i].red) << i;
        ASSERT_EQ(png.palette[i].green, pal[i].green) << i;
        ASSERT_EQ(png.palette[i].blue, pal[i].blue) << i;
    }
}

// Where block b's pixels stand in the screenshot, or {-1, -1}.
std::pair<int, int> find(const Shot &shot, block b) {
    int w = kgetblockwidth(b), h = kgetblockheight(b);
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
    std::vector<block> table(4, nullptr);
    int sizes[][2] = {{30, 20}, {7, 41}, {64, 9}};
    for (int k = 0; k < 3; ++k) {
        table[k == 2 ? 3 : k] = kallocblock(static_cast<int16_t>(sizes[k][0]), static_cast<int16_t>(sizes[k][1]));
        kel_test::fill_random(table[k == 2 ? 3 : k], rng, 0.2);
    }
    std::string spr = dir.file("set.spr"), shot = dir.file("shot.png");
    ASSERT_EQ(ksavesprites(pal.data(), spr.c_str(), table.data(), 0, 3), 0);
    ChildResult r = kelview({spr, "--frames", "2", "--screenshot", shot});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Shot png = read_shot(shot);
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 200);
    expect_png_palette(png, pal);
    int last_x = -1;
    for (int k : {0, 1, 3}) {
        auto [x, y] = find(png, table[k]);
        ASSERT_GE(x, 1) << "sprite " << k << " is not on the screen";
        EXPECT_GT(x, last_x) << "sprites run left to right in number order";
        last_x = x;
        // Framed in the lightest colour.
        int w = kgetblockwidth(table[k]), h = kgetblockheight(table[k]);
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
    Shot png = read_shot(shot);
    expect_png_palette(png, pal);
    // 16 x 16 swatches of 11 x 11 pixels, 12 apart, from (4, 4).
    for (int i = 0; i < 256; ++i) {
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

    r = kelview({lib, "--password", "owl", "--start", "2", "--frames", "1", "--screenshot", shot});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Shot png = read_shot(shot);
    EXPECT_TRUE(std::equal(pic + 4, pic + 4 + 64000, png.indices.begin()));
    expect_png_palette(png, pal);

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
    for (int i = 0; i < 256; ++i) grey[i] = {static_cast<uint8_t>(i >> 2), static_cast<uint8_t>(i >> 2), static_cast<uint8_t>(i >> 2)};
    const std::string shot = dir.file("shot.png");
    ChildResult help = kelview({"--help"});
    for (int32_t i = 0; const kel_image_format *f = kimageformat(i); ++i) {
        SCOPED_TRACE(f->name);
        if (std::string(f->name) == "PNG" && !kel_test::png_built()) continue;
        // The last extension, in upper case: IFF as PIC.ILBM.
        std::string ext = f->extensions;
        ext = ext.substr(ext.find_last_of(' ') + 1);
        EXPECT_NE(help.out.find("." + ext), std::string::npos) << "the help lists ." << ext;
        for (char &c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string file = dir.file("PIC." + ext);
        if (f->save != nullptr) {
            ASSERT_EQ(f->save(file.c_str(), pic, pal.data()), 0) << kel_error_text();
        } else {
            kel_test::write_bytes(file, kel_test::small_pbm_iff());
        }
        std::array<palette_entry, 256> want_pal{};
        block want = f->load(file.c_str(), want_pal.data());
        ASSERT_NE(want, nullptr);
        ChildResult r = kelview({file, "--frames", "1", "--screenshot", shot});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Shot png = read_shot(shot);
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

// A true-colour PNG of w x h pixels, 3 (RGB) or 4 (RGBA) bytes a pixel.
void write_true_colour_png(const std::string &path, int w, int h, int channels, const std::vector<uint8_t> &px) {
    spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    ASSERT_NE(ctx, nullptr);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(w), ihdr.height = static_cast<uint32_t>(h);
    ihdr.bit_depth = 8;
    ihdr.color_type = channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    ASSERT_EQ(spng_set_ihdr(ctx, &ihdr), 0);
    ASSERT_EQ(spng_encode_image(ctx, px.data(), px.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    size_t len = 0;
    int err = 0;
    auto *data = static_cast<uint8_t *>(spng_get_png_buffer(ctx, &len, &err));
    spng_ctx_free(ctx);
    ASSERT_NE(data, nullptr);
    kel_test::write_bytes(path, std::vector<uint8_t>(data, data + len));
    std::free(data);
}

// A true-colour and an RGBA PNG are shown in the colours kelconv gives
// them: the pixels and palette of kelconv's own conversion (fully
// transparent pixels colour 0), not a black screen.
TEST(Kelview, TrueColourPngsShowAsKelconvConvertsThem) {
    TempDir dir;
    const int w = 64, h = 40;
    for (int channels : {3, 4}) {
        SCOPED_TRACE(channels == 3 ? "RGB" : "RGBA");
        std::vector<uint8_t> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                px.insert(px.end(), {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6), static_cast<uint8_t>(x * y)});
                if (channels == 4) px.push_back(static_cast<uint8_t>(x < 8 ? 0 : 255));
            }
        const std::string png = dir.file("photo.png"), pcx = dir.file("photo.pcx"), shot = dir.file("shot.bmp");
        write_true_colour_png(png, w, h, channels, px);
        ChildResult r = kel_test::run_program(KELCONV_PROGRAM, {png, pcx});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Shot want = read_shot(pcx);
        r = kelview({png, "--frames", "1", "--screenshot", shot});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Shot got = read_shot(shot);
        ASSERT_EQ(got.width, 320);
        EXPECT_EQ(kel_test::read_bytes(shot).at(0), 'B') << "a .bmp screenshot is a BMP";
        for (int y = 0; y < h; ++y)
            ASSERT_TRUE(std::equal(&want.indices[y * w], &want.indices[(y + 1) * w], &got.indices[y * 320])) << "row " << y;
        expect_png_palette(got, want.palette);
        std::set<uint8_t> colours(want.indices.begin(), want.indices.end());
        EXPECT_GT(colours.size(), 100u) << "a picture of many colours";
        if (channels == 4) {
            EXPECT_EQ(got.indices[0], 0) << "fully transparent pixels are colour 0";
        }
    }
}

// Each file kelview cannot show is shown as refused: the reason on
// standard error (once, naming the file), exit status 1, and the
// screenshot of the refusal written in the format its extension names.
TEST(Kelview, DamagedFilesAreRefusedWithTheReason) {
    TempDir dir;
    std::mt19937 rng(12);
    block pic = kallocblock(320, 200);
    kel_test::fill_random(pic, rng, 0.1);
    auto pal = random_palette(rng);
    const std::string whole = dir.file("whole.pcx");
    ASSERT_EQ(ksavepcx(whole.c_str(), pic, pal.data()), 0);
    kfreeblock(pic);
    std::vector<uint8_t> pcx = kel_test::read_bytes(whole);
    kel_test::write_bytes(dir.file("short.pcx"), std::vector<uint8_t>(pcx.begin(), pcx.end() - 100));
    pcx.resize(1000);
    kel_test::write_bytes(dir.file("cut.pcx"), pcx);
    std::vector<uint8_t> px(32 * 16 * 3);
    for (auto &v : px) v = static_cast<uint8_t>(rng());
    write_true_colour_png(dir.file("good.png"), 32, 16, 3, px);
    std::vector<uint8_t> png = kel_test::read_bytes(dir.file("good.png"));
    const auto idat = std::search(png.begin(), png.end(), std::begin("IDAT"), std::end("IDAT") - 1);
    ASSERT_NE(idat, png.end());
    idat[10] ^= 0x40;
    kel_test::write_bytes(dir.file("flipped.png"), png);
    const std::string words = "a text file, not a picture\n";
    for (const char *name : {"notes.png", "notes.pcx", "notes.bmp"}) kel_test::write_bytes(dir.file(name), std::vector<uint8_t>(words.begin(), words.end()));
    struct Case {
        const char *file, *says;
    } cases[] = {
        {"notes.png", "not a PNG file"},
        {"notes.pcx", "not a PCX file"},
        {"notes.bmp", "not a BMP file"},
        {"cut.pcx", "cut short"},
        {"short.pcx", "cut short"},
        {"flipped.png", "PNG"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = dir.file(c.file);
        for (const char *shot_name : {"shot.bmp", "shot.png"}) {
            const std::string shot = dir.file(shot_name);
            ChildResult r = kelview({file, "--frames", "1", "--screenshot", shot});
            EXPECT_EQ(r.exit_code, 1) << r.err;
            EXPECT_EQ(r.err.rfind("kelview: refused: " + file + ": ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            // The screenshot shows the refusal, in the format of its name.
            const kel_image_format *f = kimageformat_by_content(kel_test::read_bytes(shot).data(), kel_test::read_bytes(shot).size());
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f, kimageformat_by_name(shot_name));
            std::remove(shot.c_str());
        }
    }
    // Only the files shown count: a refused one not reached leaves the status 0.
    ChildResult r = kelview({dir.file("notes.pcx"), whole, "--start", "2", "--frames", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // A screenshot name of no format, or one the toolkit does not write, is wrong usage.
    for (const char *shot : {"shot.xyz", "shot.lbm"}) {
        r = kelview({whole, "--frames", "1", "--screenshot", dir.file(shot)});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("usage: kelview"), std::string::npos) << r.err;
    }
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
