// hello, tour and the least program, run as a user would, headless: their
// help, their refusal of bad arguments, and the pictures they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display_env.h"
#include "image_files.h"
#include "process.h"

namespace {

using kel_test::TempDir;

using kel_test::Outcome;
using kel_test::run_headless;

// The screenshot as a 320 x 200 picture, and how many colours it uses.
size_t colours_in(const std::string &path, std::vector<uint8_t> *pixels) {
    kel_test::IndexedImage img;
    std::string why;
    EXPECT_TRUE(kel_test::read_bmp8(path, &img, &why)) << path << ": " << why;
    EXPECT_EQ(img.width, 320);
    EXPECT_EQ(img.height, 200);
    if (pixels) *pixels = img.pixels;
    return std::set<uint8_t>(img.pixels.begin(), img.pixels.end()).size();
}

TEST(ExamplePrograms, HelpAndBadArguments) {
    TempDir dir;
    for (const std::string &program : {std::string(HELLO_PROGRAM), std::string(TOUR_PROGRAM)}) {
        Outcome help = run_headless(program, {"--help"}, dir);
        ASSERT_TRUE(help.ended);
        EXPECT_EQ(help.status, 0) << program;
        EXPECT_NE(help.out.find("usage: "), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--frames N"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Exit status"), std::string::npos) << help.out;
        for (const std::vector<std::string> &bad :
             {std::vector<std::string>{"--bogus"}, {"--frames", "0"}, {"--frames", "x"}, {"--frames"}}) {
            Outcome r = run_headless(program, bad, dir);
            ASSERT_TRUE(r.ended);
            EXPECT_EQ(r.status, 2) << program << " " << bad[0];
            EXPECT_FALSE(r.err.empty());
        }
    }
}

TEST(ExamplePrograms, HelloShowsItsPictureAndEnds) {
    TempDir dir;
    Outcome r = run_headless(HELLO_PROGRAM, {"--frames", "3", "--screenshot", "hello.bmp"}, dir);
    ASSERT_TRUE(r.ended);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> px;
    EXPECT_GE(colours_in(dir.file("hello.bmp"), &px), 3u);
    EXPECT_EQ(px[160 + 90 * 320], 2);  // the sun's centre
}

// The gallery's frames, as the browser test takes them: hello and each
// screen of tour after 40 frames give the screenshots whose SHA-256 sums are
// in example_frames.sha256, the same bytes on every target (each x86 vector
// path, the portable build, arm64 under qemu-user; the browser's are
// compared with these programs' own). After a deliberate change to a
// picture, the sums are made again with
//   (cd build/bin && ./hello --frames 40 --screenshot hello.bmp &&
//    for n in $(seq 10); do ./tour --screen $n --frames 40 --screenshot tour-$n.bmp; done &&
//    sha256sum hello.bmp tour-{1..10}.bmp)
TEST(ExamplePrograms, TheGallerysFramesAreTheCommittedPictures) {
    const std::string sha256sum = kel_test::find_program("sha256sum");
    if (sha256sum.empty()) GTEST_SKIP() << "sha256sum (coreutils) is not installed";
    TempDir dir;
    std::vector<std::string> shots{"hello.bmp"};
    Outcome r = run_headless(HELLO_PROGRAM, {"--frames", "40", "--screenshot", "hello.bmp"}, dir);
    ASSERT_TRUE(r.ended);
    ASSERT_EQ(r.status, 0) << r.err;
    const Outcome list = run_headless(TOUR_PROGRAM, {"--list"}, dir);
    ASSERT_EQ(list.status, 0);
    const auto screens = std::count(list.out.begin(), list.out.end(), '\n');
    ASSERT_GE(screens, 5) << list.out;
    for (int n = 1; n <= screens; ++n) {
        shots.push_back("tour-" + std::to_string(n) + ".bmp");
        r = run_headless(TOUR_PROGRAM, {"--screen", std::to_string(n), "--frames", "40", "--screenshot", shots.back()}, dir);
        ASSERT_TRUE(r.ended);
        ASSERT_EQ(r.status, 0) << "screen " << n << ": " << r.err;
    }
    const Outcome sums = run_headless(sha256sum, shots, dir);
    ASSERT_EQ(sums.status, 0) << sums.err;
    std::ifstream in(EXAMPLE_FRAMES_SUMS, std::ios::binary);
    std::ostringstream want;
    want << in.rdbuf();
    EXPECT_EQ(sums.out, want.str()) << "the gallery's frames differ from the committed ones";
}

// Without a display the program runs on, unseen, and says so in one line;
// asked for SDL's offscreen driver, it says nothing.
TEST(ExamplePrograms, WithoutADisplayHelloSaysItRunsHeadless) {
    const std::string headless = "hello: no display found: running headless, nothing is shown\n";
    struct Case {
        const char *what;
        std::vector<std::string> env;
        std::string err;
    } cases[] = {
        {"no display named", {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}, headless},
        {"an X display that does not answer", {"SDL_VIDEODRIVER", "DISPLAY=:97", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}, headless},
        {"the offscreen driver asked for", {"SDL_VIDEODRIVER=offscreen"}, ""},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = run_headless(HELLO_PROGRAM, {"--frames", "2"}, dir, c.env);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(ExamplePrograms, TourShowsEveryScreenInTurn) {
    TempDir dir;
    Outcome list = run_headless(TOUR_PROGRAM, {"--list"}, dir);
    ASSERT_EQ(list.status, 0);
    std::vector<std::string> names;
    for (size_t at = 0; at < list.out.size();) {
        size_t end = list.out.find('\n', at);
        std::string line = list.out.substr(at, end - at);
        size_t space = line.find(' '), colon = line.find(':');
        if (space != std::string::npos && colon != std::string::npos) names.push_back(line.substr(space + 1, colon - space - 1));
        at = end == std::string::npos ? list.out.size() : end + 1;
    }
    ASSERT_GE(names.size(), 5u) << list.out;

    // The whole tour, a few frames a screen.
    Outcome all = run_headless(TOUR_PROGRAM, {"--frames", "2", "--screenshot", "last.bmp"}, dir);
    ASSERT_TRUE(all.ended);
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("Screen " + std::to_string(names.size()) + " of " + std::to_string(names.size())),
              std::string::npos) << all.out;

    // Each screen alone, by name: a picture of its own.
    // (as strings: GCC 12 reports an impossible memcmp inside std::set of
    // std::vector, -Wstringop-overread, a false positive of its inlining)
    std::vector<std::string> pictures;
    for (const std::string &name : names) {
        Outcome r = run_headless(TOUR_PROGRAM, {"--screen", name, "--frames", "2", "--screenshot", name + ".bmp"}, dir);
        ASSERT_TRUE(r.ended);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        std::vector<uint8_t> px;
        EXPECT_GE(colours_in(dir.file(name + ".bmp"), &px), 3u) << name;
        pictures.emplace_back(px.begin(), px.end());
    }
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(std::unique(pictures.begin(), pictures.end()) - pictures.begin(), static_cast<ptrdiff_t>(names.size()));
    Outcome none = run_headless(TOUR_PROGRAM, {"--screen", "no-such-screen"}, dir);
    EXPECT_EQ(none.status, 2);
}

// A long --frames run ends on a signal: SIGINT and SIGTERM as a key (the
// program restores the display and ends as after its last frame), SIGQUIT
// and SIGHUP with their own status once the display is closed.
TEST(ExamplePrograms, ASignalEndsALongFramesRun) {
    TempDir dir;
    kel_test::use_offscreen_display();
    struct Case {
        int sig, status;
    } cases[] = {{SIGTERM, 0}, {SIGINT, 0}, {SIGQUIT, 128 + SIGQUIT}, {SIGHUP, 128 + SIGHUP}};
    for (const std::string &program : {std::string(HELLO_PROGRAM), std::string(TOUR_PROGRAM)})
        for (const Case &c : cases) {
            if (program == TOUR_PROGRAM && (c.sig == SIGINT || c.sig == SIGHUP)) continue;  // as SIGTERM, SIGQUIT
            SCOPED_TRACE(program + ", " + strsignal(c.sig));
            kel_test::Child child({program, "--frames", "1000000000"}, dir.path().string(), {}, dir.path().string());
            ASSERT_FALSE(child.wait(std::chrono::milliseconds(1500 * kel_test::slowness))) << "ended before the signal: " << child.err();
            child.kill(c.sig);
            ASSERT_TRUE(child.wait(std::chrono::seconds(60 * kel_test::slowness))) << "still running after the signal";
            EXPECT_EQ(child.status(), c.status) << child.err();
        }
}

// The least program of the API reference: it runs its three seconds and
// gives the display back, silently.
TEST(ExamplePrograms, TheLeastProgramRunsAndEnds) {
    TempDir dir;
    Outcome r = run_headless(MINIMAL_PROGRAM, {}, dir);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

}  // namespace
