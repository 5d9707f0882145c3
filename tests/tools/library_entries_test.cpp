// Library files the toolkit did not write: an entry whose name no load can
// find, and a font entry cut short. kellib lists and marks them; kelview
// shows them as refused, with the reason, and goes on.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "child_process.h"
#include "library/library_format.h"
#include "temp_dir.h"
#include "test_support.h"

using kel_test::ChildResult;
using kel_test::TempDir;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

ChildResult kellib(std::vector<std::string> args) { return kel_test::run_program(KELLIB_PROGRAM, std::move(args)); }

// A library of GOOD.PCX (a real picture), "a.PCX" (its first letter
// de-scrambles to 353, whose low byte is a lower-case a: no name given to a
// load matches it) and F.FNT, the last entry, whose data the file cuts short.
Bytes odd_library(const TempDir &dir) {
    // A negative seed gives negative scrambler values; the first one must
    // be low enough for a stored byte to reach 353.
    int32_t seed = -1, r = 0;
    for (;; --seed) {
        int32_t state = seed;
        r = kel::scramble_next(state);
        if (r <= -98) break;
    }
    block pic = kallocblock(16, 8);
    for (int i = 0; i < 16 * 8; ++i) pic[4 + i] = static_cast<uint8_t>(i);
    palette_entry pal[256] = {};
    std::string pcx = dir.file("good.pcx");
    EXPECT_EQ(ksavepcx(pcx.c_str(), pic, pal), 0);
    kfreeblock(pic);
    Bytes picture = kel_test::read_bytes(pcx);

    auto h = kel::make_library_header(seed, "");
    Bytes lib(h.begin(), h.end());
    auto add = [&](const char *name, uint32_t size) {
        auto e = kel::make_entry_header(seed, name, size);
        lib.insert(lib.end(), e.begin(), e.end());
        return lib.size() - e.size();
    };
    add("GOOD.PCX", static_cast<uint32_t>(picture.size()));
    lib.insert(lib.end(), picture.begin(), picture.end());
    size_t odd = add("A.PCX", static_cast<uint32_t>(picture.size()));
    lib[odd + 1] = static_cast<uint8_t>(353 + r);
    lib.insert(lib.end(), picture.begin(), picture.end());
    add("F.FNT", 4000);
    lib.insert(lib.end(), 100, 8);  // of the 4000 bytes announced
    return lib;
}

TEST(OddLibraries, KellibMarksWhatNoLoadCanFind) {
    TempDir dir;
    kel_test::write_bytes(dir.file("odd.lib"), odd_library(dir));
    ChildResult r = kellib({"list", dir.file("odd.lib")});
    EXPECT_EQ(r.exit_code, 1) << "the last entry is cut short";
    EXPECT_NE(r.out.find("GOOD.PCX"), std::string::npos) << r.out;
    size_t odd = r.out.find("a.PCX");
    ASSERT_NE(odd, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(no load finds this name)", odd), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(no load finds this name)"), r.out.find("(no load finds this name)", odd)) << r.out;
    EXPECT_NE(r.out.find("(truncated)"), std::string::npos) << r.out;
}

#ifdef KELVIEW_PROGRAM
TEST(OddLibraries, KelviewShowsRefusedEntriesAndGoesOn) {
    TempDir dir;
    kel_test::write_bytes(dir.file("odd.lib"), odd_library(dir));
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Entries 2 to 4 of the list: the good picture, the unreachable name,
    // the cut font; each is shown (refused or not) and kelview ends itself,
    // a refusal with its reason on standard error and status 1.
    struct Case {
        const char *start, *refusal;  // "" for none
    } cases[] = {{"2", ""}, {"3", "kelview: refused: a.PCX: "}, {"4", "kelview: refused: F.FNT: "}};
    for (const Case &c : cases) {
        const char *start = c.start;
        std::string shot = dir.file(std::string("shot") + start + ".png");
        ChildResult r = kel_test::run_program(KELVIEW_PROGRAM, {dir.file("odd.lib"), "--start", start, "--frames", "2", "--screenshot", shot});
        EXPECT_EQ(r.exit_code, *c.refusal ? 1 : 0) << "entry " << start << ": " << r.out << r.err;
        EXPECT_EQ(r.err.rfind(c.refusal, 0), 0u) << r.err;
        EXPECT_EQ(r.out.find("File not found"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Read Failed"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(shot)) << "entry " << start;
    }
}
#endif

// kellib create onto a FIFO or a device says what the target is.
TEST(OddLibraries, KellibCreateRefusesWhatIsNotAFile) {
    TempDir dir;
    kel_test::write_bytes(dir.file("a"), {1, 2, 3});
    std::string fifo = dir.file("fifo.lib");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &target : {fifo, std::string("/dev/null")}) {
        ChildResult r = kellib({"create", target, dir.file("a")});
        EXPECT_EQ(r.exit_code, 1) << target;
        EXPECT_NE(r.err.find(target + ": cannot be created: it is not a regular file (a FIFO, a device or a socket)"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Invalid argument"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
