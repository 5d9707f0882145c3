// bricks, headless (SDL's offscreen driver): the recorded games in
// examples/bricks/demo.replay and pad.replay (played with a gamepad) played
// with --replay give the screenshots whose SHA-256 sums are in
// bricks_replay.sha256 and bricks_pad_replay.sha256; a game recorded with
// --record plays back to the same picture; a damaged input script or a
// missing data file is refused with the reason.
//
// After a deliberate change to the game, the sums are made again with
//   (cd build/bin && ./bricks --replay demo.replay && sha256sum title.bmp ready.bmp play.bmp last.bmp demo.wav)
//   (cd build/bin && ./bricks --replay pad.replay && sha256sum pad-title.bmp pad-ready.bmp pad-play.bmp pad.wav)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

using kel_test::TempDir;
namespace fs = std::filesystem;

using kel_test::Outcome;

// A folder with the game's data files, and any of them left out.
void copy_data(const TempDir &dir, const std::string &left_out = "") {
    for (const char *name : {"bricks.spr", "title.pcx", "bricks.fnt", "demo.replay", "pad.replay", "paddle.voc", "wall.voc", "brick.wav",
                             "lost.wav", "title.mod"})
        if (name != left_out) fs::copy_file(fs::path(BRICKS_DATA_DIR) / name, dir.file(name));
}

Outcome play(const TempDir &dir, const std::vector<std::string> &args) {
    return kel_test::run_headless(BRICKS_PROGRAM, args, dir);
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(BricksReplay, TheRecordedGamesGiveTheCommittedScreenshots) {
    const std::string sha256sum = kel_test::find_program("sha256sum");
    if (sha256sum.empty()) GTEST_SKIP() << "sha256sum (coreutils) is not installed";
    struct Case {
        const char *replay;
        std::vector<std::string> shots;
        const char *sums;
    } cases[] = {
        // The screenshots, and the game's sound as the replay mixed it.
        {"demo.replay", {"title.bmp", "ready.bmp", "play.bmp", "last.bmp", "demo.wav"}, BRICKS_EXPECTED_SUMS},
        {"pad.replay", {"pad-title.bmp", "pad-ready.bmp", "pad-play.bmp", "pad.wav"}, BRICKS_PAD_EXPECTED_SUMS},  // with a gamepad
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replay);
        TempDir dir;
        copy_data(dir);
        const Outcome r = play(dir, {"--replay", c.replay});
        ASSERT_TRUE(r.ended);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Outcome sums = kel_test::run_headless(sha256sum, c.shots, dir);
        ASSERT_EQ(sums.status, 0) << sums.err;
        EXPECT_EQ(sums.out, slurp(c.sums)) << "the screenshots or the sound of the replay differ from the committed ones";
    }
}

// A short game: the title, a click, the paddle moved by key and by mouse,
// the ball sent off and played for a while.
const char short_game[] =
    "# a short game\n"
    "5 mouse 100 80\n"
    "8 press\n"
    "9 release\n"
    "12 down right\n"
    "30 up right\n"
    "31 down space\n"
    "33 up space\n"
    "40 mouse 200 190\n"
    "60 mouse 120 190\n"
    "61 down left\n"
    "75 up left\n";

TEST(BricksReplay, AGameRecordedWhilePlayingPlaysBackToTheSamePicture) {
    TempDir dir;
    copy_data(dir);
    std::ofstream(dir.file("short.replay")) << short_game << "90 end\n";
    const Outcome first = play(dir, {"--replay", "short.replay", "--record", "again.replay", "--screenshot", "first.bmp"});
    ASSERT_EQ(first.status, 0) << first.err;
    const Outcome second = play(dir, {"--replay", "again.replay", "--screenshot", "second.bmp"});
    ASSERT_EQ(second.status, 0) << second.err;
    const std::string a = slurp(dir.file("first.bmp")), b = slurp(dir.file("second.bmp"));
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the recorded script played back to another picture";
    EXPECT_NE(slurp(dir.file("again.replay")).find("90 end\n"), std::string::npos);
}

// The short game played with a pad: the directions for the right arrow,
// A for the click, start for space, the stick for the left arrow (pushed
// three quarters of the way: 4 pixels a frame, as the key).
const char pad_game[] =
    "5 mouse 100 80\n"
    "8 pad down a\n"
    "9 pad up a\n"
    "12 pad down right\n"
    "30 pad up right\n"
    "31 pad down start\n"
    "33 pad up start\n"
    "40 mouse 200 190\n"
    "60 mouse 120 190\n"
    "61 stick -24000\n"
    "75 stick 0\n";

TEST(BricksReplay, AGameWithAPadPlaysAsTheSameGameWithKeysAndPlaysBackFromItsRecording) {
    TempDir dir;
    copy_data(dir);
    std::ofstream(dir.file("keys.replay")) << short_game << "90 end\n";
    std::ofstream(dir.file("pad.replay")) << pad_game << "90 end\n";
    const Outcome keys = play(dir, {"--replay", "keys.replay", "--screenshot", "keys.bmp"});
    ASSERT_EQ(keys.status, 0) << keys.err;
    const Outcome pad = play(dir, {"--replay", "pad.replay", "--record", "again.replay", "--screenshot", "pad.bmp"});
    ASSERT_EQ(pad.status, 0) << pad.err;
    const Outcome again = play(dir, {"--replay", "again.replay", "--screenshot", "again.bmp"});
    ASSERT_EQ(again.status, 0) << again.err;
    const std::string k = slurp(dir.file("keys.bmp")), p = slurp(dir.file("pad.bmp")), a = slurp(dir.file("again.bmp"));
    ASSERT_FALSE(k.empty());
    EXPECT_TRUE(p == k) << "the pad's game differs from the keys' game";
    EXPECT_TRUE(a == p) << "the pad's game played back from its recording to another picture";
    const std::string recorded = slurp(dir.file("again.replay"));
    for (const char *line : {"8 pad down a\n", "9 pad up a\n", "31 pad down start\n", "61 stick -24000\n", "75 stick 0\n"})
        EXPECT_NE(recorded.find(line), std::string::npos) << line << " is not in\n" << recorded;
}

// A press of one frame (down, and up again at the next) leaves the title
// and sends the ball off as a longer one does: what the platform layer saw
// pressed between two frames is held for one frame (bricks_input_test.cpp).
TEST(BricksReplay, OneFramePressesLeaveTheTitleAndSendTheBallOff) {
    TempDir dir;
    copy_data(dir);
    struct Case {
        const char *name, *script;
    } cases[] = {
        {"short", "5 down space\n6 up space\n20 pad down a\n21 pad up a\n50 end\n"},
        {"long", "5 down space\n12 up space\n20 pad down a\n30 pad up a\n50 end\n"},
        {"none", "50 end\n"},
        {"title", "5 down space\n6 up space\n50 end\n"},
    };
    std::string shots[4];
    for (int i = 0; i < 4; ++i) {
        std::ofstream(dir.file(std::string(cases[i].name) + ".replay")) << cases[i].script;
        const Outcome r = play(dir, {"--replay", std::string(cases[i].name) + ".replay", "--screenshot",
                                     std::string(cases[i].name) + ".bmp"});
        ASSERT_EQ(r.status, 0) << cases[i].name << ": " << r.err;
        shots[i] = slurp(dir.file(std::string(cases[i].name) + ".bmp"));
        ASSERT_FALSE(shots[i].empty()) << cases[i].name;
    }
    EXPECT_TRUE(shots[0] == shots[1]) << "one-frame presses played another game than longer ones";
    EXPECT_FALSE(shots[0] == shots[2]) << "the one-frame press did not leave the title";
    EXPECT_FALSE(shots[0] == shots[3]) << "the one-frame press of A did not send the ball off";
}

TEST(BricksReplay, ADamagedScriptIsRefusedWithItsLine) {
    struct Case {
        std::string script;
        const char *reason;
    } cases[] = {
        {"mouse 10 10\n", "line 1 does not begin with a frame number"},
        {"0 press\n", "line 1 does not begin with a frame number"},
        {"# a comment\n\n5 mouse 320 10\n", "line 3: \"mouse X Y\" wants X 0-319 and Y 0-199"},
        {"5 mouse 10\n", "line 1: \"mouse X Y\""},
        {"5 down shift\n", "line 1: no key \"shift\""},
        {"5 pad down x\n", "line 1: \"pad down B\" or \"pad up B\" wants B left, right, a, start or back"},
        {"5 pad a\n", "line 1: \"pad down B\""},
        {"5 pad down a now\n", "line 1: \"pad down B\""},
        {"5 stick 32768\n", "line 1: \"stick X\" wants X -32768 to 32767"},
        {"5 stick\n", "line 1: \"stick X\""},
        {"5 stick -1 2\n", "line 1: \"stick X\""},
        {"5 shot ../picture.bmp\n", "line 1: cannot read \"shot\""},
        {"5 shot .hidden\n", "line 1: cannot read \"shot\""},
        {"5 jump\n", "line 1: cannot read \"jump\""},
        {"9 press\n5 release\n", "line 2 goes back to frame 5 after frame 9"},
        {"5 press\n5 release\n6 release now\n", "line 3: cannot read \"release\""},
        {"5 mouse 1 1 " + std::string(130, 'x') + "\n", "line 1 is longer than 126 characters"},
        {"5 mouse 1 1 " + std::string(2000, 'x') + "\n", "line 1 is longer than 126 characters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script.substr(0, 40));
        TempDir dir;
        copy_data(dir);
        std::ofstream(dir.file("bad.replay")) << c.script;
        const Outcome r = play(dir, {"--replay", "bad.replay", "--frames", "20"});
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("bricks: bad.replay: ") + c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("picture.bmp")));
    }
}

TEST(BricksReplay, MissingFilesAreNamed) {
    struct Case {
        const char *left_out;
        std::vector<std::string> args;
        const char *reason;
    } cases[] = {
        {"title.pcx", {"--frames", "2"}, "bricks: cannot load title.pcx (missing or damaged)\n"},
        {"bricks.spr", {"--frames", "2"}, "bricks: cannot open bricks.spr\n"},
        {"bricks.fnt", {"--frames", "2"}, "bricks: cannot load bricks.fnt\n"},
        {"demo.replay", {"--replay", "demo.replay"}, "bricks: demo.replay: cannot open it: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left_out);
        TempDir dir;
        copy_data(dir, c.left_out);
        const Outcome r = play(dir, c.args);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.reason);
    }
}

}  // namespace
