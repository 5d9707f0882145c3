// kellib: round trips of a folder, listing, password checks, refusals, and
// extraction that stays inside its folder whatever the library holds.
#include <filesystem>
#include <random>

#include "child_process.h"
#include "library/library_format.h"
#include "temp_dir.h"

using kel_test::ChildResult;
using kel_test::read_bytes;
using kel_test::TempDir;
using kel_test::write_bytes;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

ChildResult kellib(std::vector<std::string> args) { return kel_test::run_program(KELLIB_PROGRAM, std::move(args)); }

TEST(Kellib, FolderRoundTrips) {
    TempDir dir;
    fs::create_directories(dir.file("in"));
    std::mt19937 rng(8);
    std::vector<std::pair<std::string, Bytes>> files = {
        {"street.pak", Bytes(70000)}, {"Run.Spr", Bytes(1234)}, {"EMPTY.DAT", {}}, {"twelve_chars", Bytes(3)}};
    std::vector<std::string> args{"create", dir.file("game.lib"), "--password", "Owl"};
    for (auto &[name, data] : files) {
        for (auto &b : data) b = static_cast<uint8_t>(rng());
        write_bytes(dir.file("in/" + name), data);
        args.push_back(dir.file("in/" + name));
    }
    ChildResult r = kellib(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    r = kellib({"list", dir.file("game.lib")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("STREET.PAK        70000         40"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TWELVE_CHARS"), std::string::npos) << r.out;

    r = kellib({"extract", dir.file("game.lib"), "-C", dir.file("out")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (auto &[name, data] : files) {
        std::string upper = kel::upper_name(name);
        EXPECT_EQ(read_bytes(dir.file("out/" + upper)), data) << upper;
    }
    // Only the entries named, in any case.
    r = kellib({"extract", dir.file("game.lib"), "run.spr", "-C", dir.file("one")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("one")), fs::directory_iterator()), 1);
    r = kellib({"extract", dir.file("game.lib"), "nothere", "-C", dir.file("one")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("NOTHERE is not in"), std::string::npos) << r.err;
}

TEST(Kellib, CheckAnswersLikeTheToolkit) {
    TempDir dir;
    write_bytes(dir.file("a"), {1});
    ASSERT_EQ(kellib({"create", dir.file("p.lib"), "--password", "secret", dir.file("a")}).exit_code, 0);
    ASSERT_EQ(kellib({"create", dir.file("open.lib"), dir.file("a")}).exit_code, 0);
    struct Case {
        std::string lib, password;
        int code;
    } cases[] = {{"p.lib", "SECRET", 0}, {"p.lib", "secretly", 0}, {"p.lib", "secre", 1},
                 {"p.lib", "", 1},       {"open.lib", "", 0},       {"open.lib", "whatever", 0}};
    for (const Case &c : cases) {
        ChildResult r = kellib({"check", dir.file(c.lib), "--password", c.password});
        EXPECT_EQ(r.exit_code, c.code) << c.lib << " " << c.password;
        EXPECT_EQ(r.out, c.code == 0 ? "password accepted\n" : "password refused\n");
    }
}

TEST(Kellib, RefusesWhatCannotBeStored) {
    TempDir dir;
    write_bytes(dir.file("thirteen.char"), {1});
    write_bytes(dir.file("ok"), {1});
    write_bytes(dir.file("bad\tname"), {1});
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"create", dir.file("x.lib"), dir.file("thirteen.char")}, "1 to 12 characters"},
        {{"create", dir.file("x.lib"), dir.file("bad\tname")}, "printable ASCII"},
        {{"create", dir.file("x.lib"), "--password", "sixteen-letters!", dir.file("ok")}, "at most 15"},
        {{"create", dir.file("x.lib"), "--password", "two words", dir.file("ok")}, "without spaces"},
        {{"create", dir.file("x.lib")}, "at least one FILE"},
        {{"frobnicate"}, "unknown command"},
        {{"list", dir.file("x.lib"), "--bogus"}, "unknown option"},
        {{"check", dir.file("x.lib")}, "--password"},
    };
    for (const Case &c : cases) {
        ChildResult r = kellib(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_FALSE(fs::exists(dir.file("x.lib")));
    ChildResult help = kellib({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: kellib create OUT"), std::string::npos);
}

TEST(Kellib, RefusesToWriteOverOneOfItsInputs) {
    TempDir dir;
    write_bytes(dir.file("a.dat"), {1, 2, 3});
    write_bytes(dir.file("b.dat"), {4});
    fs::create_directories(dir.file("sub"));
    // The same file under another path is still the same file.
    ChildResult r = kellib({"create", dir.file("sub/../a.dat"), dir.file("b.dat"), dir.file("a.dat")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("is also one of the files to store"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(dir.file("a.dat")), (Bytes{1, 2, 3}));
}

TEST(Kellib, DoubleDashEndsTheOptions) {
    TempDir dir;
    write_bytes(dir.file("-dash.dat"), {5, 6});
    // A relative name that begins with a dash, given in its own folder.
    std::string folder = dir.file("");
    ChildResult r = kel_test::run_in_child([&] {
        if (::chdir(folder.c_str()) != 0) ::_exit(98);
        const char *argv[] = {KELLIB_PROGRAM, "create", "d.lib", "--", "-dash.dat", nullptr};
        ::execv(KELLIB_PROGRAM, const_cast<char **>(argv));
        ::_exit(127);
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = kellib({"list", dir.file("d.lib")});
    EXPECT_NE(r.out.find("\n-DASH.DAT "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\n-- "), std::string::npos) << r.out;
}

TEST(Kellib, ReadErrorsExitWithOne) {
    TempDir dir;
    ChildResult r = kellib({"list", dir.file("none.lib")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos);
    write_bytes(dir.file("short.lib"), {1, 2, 3});
    EXPECT_EQ(kellib({"list", dir.file("short.lib")}).exit_code, 1);
    EXPECT_EQ(kellib({"create", dir.file("x.lib"), dir.file("missing")}).exit_code, 1);
    EXPECT_FALSE(fs::exists(dir.file("x.lib")));
}

TEST(Kellib, ExtractionStaysInsideItsFolder) {
    TempDir dir;
    // Entry names no tool of ours writes, stored with the toolkit's scrambler.
    const int32_t seed = 99;
    auto h = kel::make_library_header(seed, "");
    Bytes lib(h.begin(), h.end());
    for (const char *name : {"../ESCAPE", "/ABS", "..", "SUB/FILE", "GOOD", "LINK"}) {
        auto e = kel::make_entry_header(seed, name, 2);
        lib.insert(lib.end(), e.begin(), e.end());
        lib.insert(lib.end(), {7, 7});
    }
    write_bytes(dir.file("evil.lib"), lib);
    fs::create_directories(dir.file("out"));
    write_bytes(dir.file("target"), {1});
    fs::create_symlink(dir.file("target"), dir.file("out/LINK"));

    ChildResult r = kellib({"extract", dir.file("evil.lib"), "-C", dir.file("out")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_bytes(dir.file("out/GOOD")), (Bytes{7, 7}));
    EXPECT_EQ(read_bytes(dir.file("target")), (Bytes{1})) << "followed a link out of the folder";
    EXPECT_FALSE(fs::exists(dir.file("ESCAPE")));
    EXPECT_FALSE(fs::exists(dir.file("out/SUB")));
    EXPECT_FALSE(fs::exists("/ABS"));
    std::vector<std::string> made;
    for (const auto &e : fs::directory_iterator(dir.file("out"))) made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"GOOD", "LINK"}));
}

TEST(Kellib, TruncatedEntryIsListedButNotExtracted) {
    TempDir dir;
    write_bytes(dir.file("a"), Bytes(100, 1));
    ASSERT_EQ(kellib({"create", dir.file("t.lib"), dir.file("a")}).exit_code, 0);
    Bytes f = read_bytes(dir.file("t.lib"));
    ASSERT_GT(f.size(), 10u);
    write_bytes(dir.file("t.lib"), Bytes(f.begin(), f.end() - 10));
    ChildResult r = kellib({"list", dir.file("t.lib")});
    EXPECT_NE(r.out.find("(truncated)"), std::string::npos);
    r = kellib({"extract", dir.file("t.lib"), "-C", dir.file("out")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(fs::exists(dir.file("out/A")));
}

}  // namespace
