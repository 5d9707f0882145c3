// scrolldemo end to end without a display (SDL's offscreen driver): the
// screenshot after N frames against the frame worked out from the data
// files, the introduction, the exit status, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scrolldemo_reference.h"

namespace {

using kel_test::DemoAssets;
using kel_test::TempDir;

namespace fs = std::filesystem;

using DemoRun = kel_test::Outcome;

// Runs scrolldemo in dir with args, headless.
DemoRun run_demo(const TempDir &dir, const std::vector<std::string> &args) {
    return kel_test::run_headless(kel_test::scrolldemo_program(), args, dir);
}

// A false flag leaves that file out, so a test can write a damaged one under the same name
// afterwards. copy_file throws when the target already exists, so call this once per fresh folder.
void copy_assets(const TempDir &dir, bool street, bool sprites) {
    if (street) fs::copy_file(kel_test::scrolldemo_asset("street.pak"), dir.file("street.pak"));
    if (sprites) fs::copy_file(kel_test::scrolldemo_asset("run.spr"), dir.file("run.spr"));
}

// Compares a screenshot with the expected frame and palette.
void expect_screenshot(const std::string &path, const std::vector<uint8_t> &want, const DemoAssets &a) {
    kel_test::IndexedImage img;
    std::string why;
    // A failed ASSERT returns from this helper only; the calling test goes on with its next
    // statement. The size checks must come before the loop, which indexes img.pixels with
    // positions taken from want.
    ASSERT_TRUE(kel_test::read_bmp8(path, &img, &why)) << why;
    ASSERT_EQ(img.width, kel_test::kW);
    ASSERT_EQ(img.height, kel_test::kH);
    int wrong = 0, first = -1;
    for (size_t i = 0; i < want.size(); ++i)
        if (img.pixels[i] != want[i]) {
            if (first < 0) first = static_cast<int>(i);
            ++wrong;
        }
    // The message is evaluated only when the check fails, and then first is at least 0. With no
    // wrong pixel first stays -1 and must not be used as an index.
    EXPECT_EQ(wrong, 0) << "first wrong pixel at (" << first % kel_test::kW << ", " << first / kel_test::kW
                        << "): " << int(img.pixels[first]) << " instead of " << int(want[first]);
    // The file is compared with stored(), not rgb(): a component of 63 is 252 in the screenshot
    // but 255 on the display. All 256 entries count, also those the picture does not use.
    for (int c = 0; c < 256; ++c) ASSERT_EQ(img.palette[c], a.stored(static_cast<uint8_t>(c))) << "palette entry " << c;
}

TEST(ScrolldemoHeadless, FrameNIsTheSceneScrolledByTheFrameRules) {
    const DemoAssets assets;
    ASSERT_TRUE(assets.complete());
    // Frame 1 has the band at offset 0 and shows sprite 1. In frame 2 ground row 120 has first
    // moved a whole pixel (2 * 128 >> 8 = 1) while the band is still at 0. Frame 30 wraps round to
    // sprite 0, with the band at 29 * 128 >> 8 = 14. Frame 641 brings the band back to 0.
    for (long n : {1L, 2L, 30L, 641L}) {
        SCOPED_TRACE("frames " + std::to_string(n));
        TempDir dir;
        copy_assets(dir, true, true);
        DemoRun r = run_demo(dir, {"--frames", std::to_string(n), "--screenshot", dir.file("shot.bmp")});
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kel_test::scrolldemo_introduction());
        // Standard error must be empty, so a warning about a data file fails the run even when the
        // picture is right.
        EXPECT_EQ(r.err, "");
        const std::vector<uint8_t> want = assets.frame(n);
        expect_screenshot(dir.file("shot.bmp"), want, assets);

        if (n == 641) {
            // 640 frames of 0.5 pixel: the band has moved exactly one full width.
            kel_test::IndexedImage img;
            std::string why;
            ASSERT_TRUE(kel_test::read_bmp8(dir.file("shot.bmp"), &img, &why));
            // The same frame without the sprite serves as a mask: where the two differ, the figure
            // covers the scene. A figure pixel that happens to equal the scene behind it is not
            // masked, but it passes the comparison anyway.
            const std::vector<uint8_t> figure_free = DemoAssets(false).frame(n);
            int differ = 0;
            for (int y = 52; y <= 119; ++y)
                for (int x = 0; x < kel_test::kW; ++x) {
                    size_t i = static_cast<size_t>(y) * kel_test::kW + x;
                    bool under_figure = want[i] != figure_free[i];
                    // The captured pixel is held against the unscrolled scene itself, so this
                    // check does not lean on the shift that frame() works out for the band.
                    if (!under_figure && img.pixels[i] != assets.at(x, y)) ++differ;
                }
            EXPECT_EQ(differ, 0);
        }
    }
}

// A missing file and a file without usable sprites each have their own warning, but both leave
// status 0 and the same black-palette picture.
TEST(ScrolldemoHeadless, WithoutAUsableRunSprTheColoursAreBlackNoFigureIsDrawnAndAWarningSaysWhy) {
    struct Case {
        const char *what;
        std::vector<uint8_t> file;  // empty: no file at all
        const char *warning;
    } cases[] = {
        {"missing", {}, "scrolldemo: warning: cannot open run.spr: running without the figure and its colours\n"},
        {"not a sprite file", {4, 0, 'n', 'o', 't', ' ', 'a', ' ', 's', 'p', 'r', 'i', 't', 'e', 's'},
         "scrolldemo: warning: run.spr holds none of the figure's sprites 0-29 (not a sprite file, or damaged): "
         "running without the figure\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        copy_assets(dir, true, false);
        if (!c.file.empty()) kel_test::write_bytes(dir.file("run.spr"), c.file);
        DemoRun r = run_demo(dir, {"--frames", "30", "--screenshot", dir.file("shot.bmp")});
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, 0) << r.err;
        // The whole of standard error is compared, so a second warning or a changed word fails
        // too.
        EXPECT_EQ(r.err, c.warning);
        // Thirty frames move the band by 14 pixels and the ground rows by their own amounts, so
        // the scene must still scroll when the figure is gone.
        const DemoAssets no_sprites(false);  // an all-zero palette and no sprites
        expect_screenshot(dir.file("shot.bmp"), no_sprites.frame(30), no_sprites);
    }
}

// Unlike run.spr, the scene is required: both cases end with status 1. The good run.spr is copied
// in so that street.pak is the only thing wrong.
TEST(ScrolldemoHeadless, WithoutAUsableStreetPakItStopsBeforeTheFirstFrame) {
    struct Case {
        const char *what;
        std::vector<uint8_t> file;  // empty: no file at all
        const char *message;
    } cases[] = {
        {"missing", {}, "scrolldemo: cannot load street.pak (missing or damaged)\n"},
        // A 10 x 10 image of colour 5: loads, but is not the 320 x 200 scene.
        {"too small", {10, 0, 10, 0, 100, 5, 0, 1}, "scrolldemo: street.pak is not a 320 x 200 image\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        copy_assets(dir, false, true);
        if (!c.file.empty()) {
            FILE *f = std::fopen(dir.file("street.pak").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(c.file.data(), 1, c.file.size(), f);
            std::fclose(f);
        }
        DemoRun r = run_demo(dir, {"--frames", "5", "--screenshot", dir.file("shot.bmp")});
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, 1);
        // The introduction comes out in full before the failure, so the program prints it before
        // it gives up on the scene.
        EXPECT_EQ(r.out, kel_test::scrolldemo_introduction());
        EXPECT_EQ(r.err, c.message);
        // A screenshot was asked for, so its absence shows that the run stopped before writing
        // one.
        EXPECT_FALSE(fs::exists(dir.file("shot.bmp"))) << "a frame was composed";
    }
}

// The table also holds runs that are not refused: --help ends with status 0 without the
// introduction, and --square-pixels runs its three frames after it. The unwritable screenshot path
// gives status 1 rather than 2, and its introduction is missing too, so the path is tried before
// anything is shown.
TEST(ScrolldemoHeadless, ArgumentsItCannotUseAreRefusedBeforeTheIntroduction) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool intro;
        std::string message;  // the start of standard error
    } cases[] = {
        {{"--help"}, 0, false, ""},
        {{"--frames", "0"}, 2, false, "scrolldemo: --frames wants a whole number of at least 1, not \"0\"\nusage: "},
        {{"--frames", "ten"}, 2, false, "scrolldemo: --frames wants a whole number"},
        {{"--frames"}, 2, false, "scrolldemo: --frames needs a value (a number of frames)\nusage: scrolldemo "},
        {{"--screenshot"}, 2, false, "scrolldemo: --screenshot needs a value (a file name)\nusage: scrolldemo "},
        {{"--bogus"}, 2, false, "scrolldemo: unknown argument \"--bogus\"\nusage: scrolldemo "},
        {{"--frames", "3", "--screenshot", "no-such-folder/shot.bmp"}, 1, false,
         "scrolldemo: cannot write the screenshot no-such-folder/shot.bmp: No such file or directory\n"},
        {{"--frames", "3", "--square-pixels"}, 0, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir dir;
        copy_assets(dir, true, true);
        DemoRun r = run_demo(dir, c.args);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Two truth values are compared. Where intro is false any other output passes, such as the
        // help text.
        EXPECT_EQ(r.out == kel_test::scrolldemo_introduction(), c.intro) << r.out;
        // Only the start of standard error is compared, so the usage text may grow without
        // touching the table. An empty message matches anything.
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
        if (c.status != 0) {
            EXPECT_NE(r.err, "");
        }
    }
}

}  // namespace
