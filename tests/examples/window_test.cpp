// scrolldemo in a real window on a fresh Xvfb display: the captured screen
// holds the frame scaled into the window at 4:3, a key sent to the window
// ends the program with status 0, and a failed start leaves no window.
// Skipped, with the reason, when Xvfb or its tools cannot be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display_env.h"
#include "kel_platform.h"
#include "scrolldemo_reference.h"

namespace {

using kel_test::Child;
using kel_test::DemoAssets;
using kel_test::TempDir;
using namespace std::chrono_literals;

class ScrolldemoWindow : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Child> xvfb;
    std::string display;
    std::string xdotool, xwd;

    void SetUp() override {
#ifdef KEL_TEST_EMULATED
        // Under qemu-user the window's timing is the emulator's, with the X
        // server and its tools running natively beside it; the offscreen
        // tests check the same frames there.
        std::printf("SKIPPED: a real window is not tested under an emulator\n");
        GTEST_SKIP() << "a real window is not tested under an emulator";
#endif
        const std::string server = kel_test::find_program("Xvfb");
        xdotool = kel_test::find_program("xdotool");
        xwd = kel_test::find_program("xwd");
        if (server.empty() || xdotool.empty() || xwd.empty())
            GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (packages xvfb, xdotool, x11-apps)";
        // Xvfb picks a free display and writes its number to descriptor 3.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        xvfb = std::make_unique<Child>(std::vector<std::string>{server, "-displayfd", "3", "-screen", "0", "1600x1200x24",
                                                                "-nolisten", "tcp", "-noreset"},
                                       dir.path().string(), std::vector<std::string>{}, dir.path().string(), fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
            if (::poll(&p, 1, 100) == 1) {
                char buf[32];
                ssize_t n = ::read(fds[0], buf, sizeof buf);
                if (n <= 0) break;
                number.append(buf, static_cast<size_t>(n));
            }
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos)
            GTEST_SKIP() << "Xvfb did not start: " << xvfb->err().substr(0, 400);
        display = ":" + number.substr(0, number.find('\n'));
        kel_test::display_settings();
    }

    void TearDown() override {
        if (xvfb) xvfb->kill(SIGTERM);
    }

    std::vector<std::string> x_env() const { return {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"}; }

    // Runs a helper to its end and returns its output.
    std::string helper(const std::vector<std::string> &argv) {
        Child c(argv, dir.path().string(), x_env(), dir.path().string());
        if (!c.wait(10s)) return "";
        return c.out();
    }

    // The id of the window called scrolldemo, waiting up to timeout.
    std::string find_window(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            std::string out = helper({xdotool, "search", "--name", "^scrolldemo$"});
            if (!out.empty()) return out.substr(0, out.find('\n'));
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return "";
    }
};

TEST_F(ScrolldemoWindow, ShowsTheFrameAt4To3AndEndsOnAKey) {
    const DemoAssets assets;
    ASSERT_TRUE(assets.complete());
    // The program reads its data files from its working folder.
    std::filesystem::copy_file(kel_test::scrolldemo_asset("street.pak"), dir.file("street.pak"));
    std::filesystem::copy_file(kel_test::scrolldemo_asset("run.spr"), dir.file("run.spr"));
    Child demo({kel_test::scrolldemo_program()}, dir.path().string(), x_env(), dir.path().string());
    const std::string id = find_window(20s);
    ASSERT_FALSE(id.empty()) << "no window appeared; stderr: " << demo.err();

    // Geometry of the window, as X reports it, and the picture's place in it.
    std::map<std::string, int> geo;
    kelp_rect pic{};
    auto read_geometry = [&] {
        geo.clear();
        std::istringstream shell(helper({xdotool, "getwindowgeometry", "--shell", id}));
        for (std::string line; std::getline(shell, line);)
            if (auto eq = line.find('='); eq != std::string::npos)
                geo[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        pic = kelp_picture_rect(geo["WIDTH"], geo["HEIGHT"], 0);
    };
    read_geometry();
    EXPECT_EQ(geo["WIDTH"], 1280);
    EXPECT_EQ(geo["HEIGHT"], 960);
    EXPECT_EQ(pic.w * 3, pic.h * 4) << "the picture is not 4:3";

    kel_test::RgbImage shot;
    // Picture pixel (x, y) sampled at its centre in the window.
    auto sample = [&](int x, int y) {
        int wx = geo["X"] + pic.x + static_cast<int>((x + 0.5) * pic.w / kel_test::kW);
        int wy = geo["Y"] + pic.y + static_cast<int>((y + 0.5) * pic.h / kel_test::kH);
        return shot.at(wx, wy);
    };
    // The first column where captured row y differs from the scene's row y
    // rotated left by shift (away from the figure), or -1.
    auto mismatch = [&](int y, int shift) {
        for (int x = 0; x < kel_test::kW; ++x) {
            if (y >= 48 && x >= 110 && x < 200) continue;
            if (!(sample(x, y) == assets.rgb(assets.at((x + shift) % kel_test::kW, y)))) return x;
        }
        return -1;
    };
    auto find_shift = [&](int y) {
        for (int shift = 0; shift < kel_test::kW; ++shift)
            if (mismatch(y, shift) < 0) return shift;
        return -1;
    };
    auto show = [](kel_test::Rgb8 c) {
        return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
    };
    // Captures the whole screen once a frame is up where the picture should
    // be (the sky, which stands still, shows there).
    auto capture = [&] {
        for (int attempt = 0; attempt < 40; ++attempt) {
            std::this_thread::sleep_for(250ms);
            if (!demo.running()) return;
            Child xwd_run({xwd, "-root", "-silent", "-out", dir.file("screen.xwd")}, dir.path().string(), x_env(),
                          dir.path().string());
            std::string why;
            if (!xwd_run.wait(20s) || !kel_test::read_xwd(dir.file("screen.xwd"), &shot, &why)) continue;
            if (mismatch(10, 0) < 0) return;
        }
    };
    auto expect_frame = [&] {
        ASSERT_TRUE(demo.running()) << demo.err();
        ASSERT_FALSE(shot.pixels.empty()) << "no screen captured";
        // The sky stands still.
        for (int y = 0; y < 48; ++y) {
            int x = mismatch(y, 0);
            EXPECT_LT(x, 0) << "sky row " << y << ", column " << x << ": " << show(sample(x < 0 ? 0 : x, y))
                            << " instead of " << show(assets.rgb(assets.at(x < 0 ? 0 : x, y)));
        }
        // The band moves as a whole: every row of it has the one shift of its houses.
        const int band = find_shift(100);
        ASSERT_GE(band, 0) << "the band's houses are not in the window";
        for (int y = 52; y <= 119; ++y) EXPECT_LT(mismatch(y, band), 0) << "band row " << y;
        // Every ground row is its scene row, rotated by its own amount.
        for (int y = 120; y < kel_test::kH; ++y) EXPECT_GE(find_shift(y), 0) << "ground row " << y;
    };
    capture();
    expect_frame();

    // Made wider, the window shows the picture centred at 4:3 between black bars.
    helper({xdotool, "windowsize", id, "1600", "960"});
    for (int i = 0; i < 100 && geo["WIDTH"] != 1600; ++i) {
        std::this_thread::sleep_for(50ms);
        read_geometry();
    }
    ASSERT_EQ(geo["WIDTH"], 1600);
    EXPECT_EQ(pic.x, 160);
    EXPECT_EQ(pic.w, 1280);
    capture();
    expect_frame();
    const kel_test::Rgb8 black{0, 0, 0};
    for (int wy : {0, 480, 959})
        for (int wx : {0, 159, 1440, 1599})
            EXPECT_EQ(shot.at(geo["X"] + wx, geo["Y"] + wy), black) << "bar at (" << wx << ", " << wy << ")";

    // A key ends it.
    helper({xdotool, "windowfocus", "--sync", id});
    helper({xdotool, "key", "--clearmodifiers", "space"});
    ASSERT_TRUE(demo.wait(5s)) << "still running 5 s after the key";
    EXPECT_EQ(demo.status(), 0) << demo.err();
    EXPECT_EQ(demo.out(), kel_test::scrolldemo_introduction());
}

TEST_F(ScrolldemoWindow, WithoutStreetPakNoWindowIsLeftBehind) {
    std::filesystem::copy_file(kel_test::scrolldemo_asset("run.spr"), dir.file("run.spr"));
    Child demo({kel_test::scrolldemo_program()}, dir.path().string(), x_env(), dir.path().string());
    ASSERT_TRUE(demo.wait(20s));
    EXPECT_EQ(demo.status(), 1);
    EXPECT_EQ(demo.err(), "scrolldemo: cannot load street.pak (missing or damaged)\n");
    EXPECT_EQ(find_window(0ms), "");
}

}  // namespace
