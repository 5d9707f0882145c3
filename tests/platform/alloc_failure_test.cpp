// The platform layer's calls that allocate, with every allocation failing
// in turn (tests/oom/fail_each.h): opening the graphics mode in SDL's
// offscreen driver and saving a screenshot end in their success or their
// failure result (-1, with kelp_error telling why), and the same call
// succeeds afterwards. SDL's own allocations are left alone. A screenshot leaves the toolkit's failure record,
// the program's, as it found it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "display_env.h"
#include "fail_each.h"
#include "kel_platform.h"
#include "kelos2.h"
#include "temp_dir.h"

namespace {

bool told_why() { return kelp_error() != nullptr && kelp_error()[0] != '\0'; }

class PlatformAllocationFailure : public ::testing::Test {
protected:
    kelp_mode text{};
    void SetUp() override {
        kel_test::use_offscreen_display();
        // The software renderer straight to the window: the GL drivers
        // (libglvnd's EGL) end the process when an allocation of theirs
        // fails, which no caller can prevent.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        // SDL's own allocations are not failed: SDL_CreateWindow crashes at
        // some of them. The platform layer's, the toolkit's and the C
        // library's for them are.
        fail_alloc_spare("libSDL2");
        ASSERT_EQ(kelp_get_mode(&text), 0);
    }
    void TearDown() override { EXPECT_EQ(kelp_set_mode(&text), 0); }
};

TEST_F(PlatformAllocationFailure, OpeningTheGraphicsMode) {
    const kelp_mode g = kelp_graphics_mode();
    kel_test::fail_each("kelp_set_mode (graphics, then text)", [&] {
        const bool opened = kelp_set_mode(&g) == 0;
        kelp_set_mode(&text);
        return opened;
    }, told_why);
}

TEST_F(PlatformAllocationFailure, Screenshot) {
    const kelp_mode g = kelp_graphics_mode();
    ASSERT_EQ(kelp_set_mode(&g), 0) << kelp_error();
    std::memset(kelp_screen(), 7, 320 * 200);
    kel_test::TempDir dir;
    const std::string path = dir.file("shot.bmp");
    kel_test::fail_each("kelp_save_screenshot", [&] { return kelp_save_screenshot(path.c_str()) == 0; }, told_why);
}

TEST_F(PlatformAllocationFailure, ScreenshotKeepsTheProgramsFailureRecord) {
    const kelp_mode g = kelp_graphics_mode();
    ASSERT_EQ(kelp_set_mode(&g), 0) << kelp_error();
    kel_test::TempDir dir;
    kfreeblock(kallocblock(-1, 5));  // the program's own failure
    const std::string before = kel_error_text();
    ASSERT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    EXPECT_EQ(kelp_save_screenshot(dir.file("shot.bmp").c_str()), 0) << kelp_error();
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    EXPECT_EQ(kel_error_text(), before);
    // A screenshot that fails says why through kelp_error, not the record.
    EXPECT_EQ(kelp_save_screenshot(dir.file("no-folder/shot.bmp").c_str()), -1);
    EXPECT_NE(std::string(kelp_error()).find("no-folder"), std::string::npos) << kelp_error();
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    EXPECT_EQ(kel_error_text(), before);
    kel_clear_error();
    EXPECT_EQ(kelp_save_screenshot(dir.file("shot.bmp").c_str()), 0) << kelp_error();
    EXPECT_EQ(kel_error(), KEL_OK);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new kel_test::FailurePointTable);
    return RUN_ALL_TESTS();
}
