// kellib: round trips of a folder, listing, password checks, refusals, and
// extraction that stays inside its folder whatever the library holds.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "child_process.h"
#include "kill_during.h"
#include "library/library_format.h"
#include "temp_dir.h"
#include "test_support.h"

using kel_test::BlockPtr;
using kel_test::ChildResult;
using kel_test::read_bytes;
using kel_test::TempDir;
using kel_test::write_bytes;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the kellib binary as a separate process and hands back its exit code, stdout and stderr.
// The arguments exclude the program name. Tests that need another working folder, a limit or an
// alarm set up the child themselves through run_in_child.
ChildResult kellib(std::vector<std::string> args) { return kel_test::run_program(KELLIB_PROGRAM, std::move(args)); }

// The password is given as "Owl", "owl" and "OWL" in turn, so create, list and extract together
// prove that its case does not matter. The source names mix cases too, while the library gives
// them back in upper case.
TEST(Kellib, CreateListAndExtractGiveBackEveryFileByteForByte) {
    TempDir dir;
    fs::create_directories(dir.file("in"));
    std::mt19937 rng(8);
    // The sizes cover a large, a middling, an empty and a tiny file. "twelve_chars" has exactly 12
    // characters, the longest name create accepts.
    std::vector<std::pair<std::string, Bytes>> files = {
        {"street.pak", Bytes(70000)}, {"Run.Spr", Bytes(1234)}, {"EMPTY.DAT", {}}, {"twelve_chars", Bytes(3)}};
    std::vector<std::string> args{"create", dir.file("game.lib"), "--password", "Owl"};
    // The binding is by reference, so the random bytes land in files itself and can be compared
    // again after extraction. The fixed seed of rng makes each run store the same data.
    for (auto &[name, data] : files) {
        for (auto &b : data) b = static_cast<uint8_t>(rng());
        write_bytes(dir.file("in/" + name), data);
        args.push_back(dir.file("in/" + name));
    }
    ChildResult r = kellib(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    r = kellib({"list", dir.file("game.lib"), "--password", "owl"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The second number is the offset of the entry's data: a 21-byte library header plus a 19-byte
    // entry header puts the first entry's data at 40. The match includes the column spacing, so a
    // change of the table layout breaks it.
    EXPECT_NE(r.out.find("STREET.PAK        70000         40"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TWELVE_CHARS"), std::string::npos) << r.out;

    r = kellib({"extract", dir.file("game.lib"), "-C", dir.file("out"), "--password", "OWL"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (auto &[name, data] : files) {
        std::string upper(kel::upper_name(name));
        EXPECT_EQ(read_bytes(dir.file("out/" + upper)), data) << upper;
    }
    // Only the entries named, in any case.
    r = kellib({"extract", dir.file("game.lib"), "run.spr", "-C", dir.file("one"), "--password", "owl"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A count of one shows that the other three entries were left out, which reading RUN.SPR alone
    // would not show.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("one")), fs::directory_iterator()), 1);
    // A name that is not in the library gives exit code 1, and the message shows it in upper case,
    // the form in which names are looked up.
    r = kellib({"extract", dir.file("game.lib"), "nothere", "-C", dir.file("one"), "--password", "owl"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("NOTHERE is not in"), std::string::npos) << r.err;
}

TEST(Kellib, CheckAnswersLikeTheToolkit) {
    TempDir dir;
    write_bytes(dir.file("a"), {1});
    ASSERT_EQ(kellib({"create", dir.file("p.lib"), "--password", "secret", dir.file("a")}).exit_code, 0);
    ASSERT_EQ(kellib({"create", dir.file("open.lib"), dir.file("a")}).exit_code, 0);
    // A password is accepted when it begins with the stored one, ignoring case: "secretly" opens a
    // library locked with "secret", while "secre" is one letter short and is refused. A library
    // created without a password accepts whatever is given.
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

// Bad arguments give exit code 2, unlike the 1 used when a file cannot be read or written. Each
// case also expects an empty stdout, and none may leave an x.lib behind.
TEST(Kellib, RefusesWhatCannotBeStored) {
    TempDir dir;
    write_bytes(dir.file("thirteen.char"), {1});
    write_bytes(dir.file("ok"), {1});
    write_bytes(dir.file("bad\tname"), {1});
    // The limits are tried one step beyond the edge: "thirteen.char" has 13 characters against 12
    // allowed, "sixteen-letters!" has 16 against 15. The list and check cases name an x.lib that
    // does not exist, so getting 2 and not 1 shows that options are judged before the library is
    // opened.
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
    // The folder has to exist, because the system resolves "sub/../a.dat" step by step and would
    // not find the file without it. As the two spellings differ as text, the overlap can only be
    // noticed by comparing the files they lead to.
    fs::create_directories(dir.file("sub"));
    // The same file under another path is still the same file.
    ChildResult r = kellib({"create", dir.file("sub/../a.dat"), dir.file("b.dat"), dir.file("a.dat")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("is also one of the files to store"), std::string::npos) << r.err;
    // The refusal must come before the output is opened for writing, or the input would already
    // have been emptied.
    EXPECT_EQ(read_bytes(dir.file("a.dat")), (Bytes{1, 2, 3}));
}

TEST(Kellib, DoubleDashEndsTheOptions) {
    TempDir dir;
    write_bytes(dir.file("-dash.dat"), {5, 6});
    // A relative name that begins with a dash, given in its own folder.
    std::string folder = dir.file("");
    // The child changes folder so that the argument can start with the dash itself; a full path
    // would start with a slash and never look like an option. Exit codes 98 and 127 mark a failed
    // chdir and a failed exec, and _exit leaves without running the test program's own exit
    // handlers.
    ChildResult r = kel_test::run_in_child([&] {
        if (::chdir(folder.c_str()) != 0) ::_exit(98);
        const char *argv[] = {KELLIB_PROGRAM, "create", "d.lib", "--", "-dash.dat", nullptr};
        ::execv(KELLIB_PROGRAM, const_cast<char **>(argv));
        ::_exit(127);
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = kellib({"list", dir.file("d.lib")});
    // The leading newline ties the match to the start of a table row. The next check makes sure
    // that "--" was taken as the end of the options and not stored as a file.
    EXPECT_NE(r.out.find("\n-DASH.DAT "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\n-- "), std::string::npos) << r.out;
}

TEST(Kellib, ReadErrorsExitWithOne) {
    TempDir dir;
    ChildResult r = kellib({"list", dir.file("none.lib")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos);
    // Three bytes are fewer than the 21 of a library header, so the file opens but cannot be read
    // as a library.
    write_bytes(dir.file("short.lib"), {1, 2, 3});
    EXPECT_EQ(kellib({"list", dir.file("short.lib")}).exit_code, 1);
    EXPECT_EQ(kellib({"create", dir.file("x.lib"), dir.file("missing")}).exit_code, 1);
    EXPECT_FALSE(fs::exists(dir.file("x.lib")));
}

// Builds a library by hand from the format functions, since create refuses such names. Extraction
// has to pass over the bad entries, still write the good one, and report the whole run as failed
// with exit code 1.
TEST(Kellib, ExtractionStaysInsideItsFolder) {
    TempDir dir;
    // Entry names no tool of ours writes, stored with the toolkit's scrambler.
    const int32_t seed = 99;
    auto h = kel::make_library_header(seed, "");
    Bytes lib(h.begin(), h.end());
    // (A name with a zero byte is never taken for the part before it.)
    using namespace std::string_literals;
    // The s suffix keeps the zero byte inside the last name, making it 6 characters long; a plain
    // literal would end at "ZERO". GOOD stands after four unusable names, so it only comes out if
    // extraction carries on past them.
    for (const std::string &name : {"../ESCAPE"s, "/ABS"s, ".."s, "SUB/FILE"s, "GOOD"s, "LINK"s, "ZERO\0X"s}) {
        auto e = kel::make_entry_header(seed, name, 2);
        // The header announces 2 data bytes, and the two bytes added below must match that count,
        // or the next header would be looked for at the wrong offset. The data goes in as it is
        // and comes out as it is; only the headers come from the format functions.
        lib.insert(lib.end(), e.begin(), e.end());
        lib.insert(lib.end(), {7, 7});
    }
    write_bytes(dir.file("evil.lib"), lib);
    fs::create_directories(dir.file("out"));
    write_bytes(dir.file("target"), {1});
    // The link lies inside the output folder but points out of it. Writing through out/LINK would
    // change target, which is checked for its old content afterwards.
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
    // Directory iteration has no set order, so the names are sorted before they are compared with
    // a fixed list.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"GOOD", "LINK"}));
    // The zero byte is printed as the four characters \x00, so the message shows the full name and
    // does not stop at "ZERO".
    EXPECT_NE(r.err.find("skipped the entry 'ZERO\\x00X'"), std::string::npos) << r.err;
}

TEST(Kellib, TruncatedEntryIsListedButNotExtracted) {
    TempDir dir;
    write_bytes(dir.file("a"), Bytes(100, 1));
    ASSERT_EQ(kellib({"create", dir.file("t.lib"), dir.file("a")}).exit_code, 0);
    Bytes f = read_bytes(dir.file("t.lib"));
    ASSERT_GT(f.size(), 10u);
    // The library is 21 + 19 + 100 = 140 bytes long, and cutting 10 leaves 90 of the 100 data
    // bytes. The header is still whole, so list can show the entry, but extract must not leave a
    // partial file behind. The size check above keeps end() - 10 within the buffer.
    write_bytes(dir.file("t.lib"), Bytes(f.begin(), f.end() - 10));
    ChildResult r = kellib({"list", dir.file("t.lib")});
    EXPECT_NE(r.out.find("(truncated)"), std::string::npos);
    r = kellib({"extract", dir.file("t.lib"), "-C", dir.file("out")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(fs::exists(dir.file("out/A")));
}

// kellib run in folder cwd, with an alarm against waiting forever and, when
// fsize is not 0, a file-size limit under which writes fail (SIGXFSZ
// ignored), as on a full disk.
// Runs kellib in folder cwd; with fsize, under that file-size limit with
// SIGXFSZ at its default disposition, or ignored.
ChildResult kellib_in(const std::string &cwd, std::vector<std::string> args, rlim_t fsize = 0, bool ignore_xfsz = false) {
    // The alarm, the file-size limit and an ignored signal all survive execv, so what is set here
    // in the child applies to kellib and leaves the test process alone.
    return kel_test::run_in_child([&] {
        if (::chdir(cwd.c_str()) != 0) ::_exit(98);
        ::alarm(20);
        if (fsize != 0) {
            // The disposition is set in both cases, so the result does not depend on what the test
            // runner passed down. By default SIGXFSZ ends the process; when it is ignored, the
            // write fails with EFBIG instead.
            std::signal(SIGXFSZ, ignore_xfsz ? SIG_IGN : SIG_DFL);
            rlimit limit{fsize, fsize};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(98);
        }
        // The pointers refer to the strings in args, which must stay unchanged until execv. The
        // list has to end with a null pointer.
        std::vector<char *> argv{const_cast<char *>(KELLIB_PROGRAM)};
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(KELLIB_PROGRAM, argv.data());
        ::_exit(127);
    });
}

// Returns the bare entry names in sorted order, so tests can compare a whole folder with a fixed
// list and notice leftover temporary files. Upper-case names sort before lower-case ones.
std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> made;
    for (const auto &e : fs::directory_iterator(folder)) made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    return made;
}

TEST(Kellib, ExtractNeverWritesOverTheLibraryItReadsNorOverAFileUnlessTold) {
    TempDir dir;
    fs::create_directories(dir.file("in"));
    // This input shares its name with the library to be created, so extracting into the library's
    // own folder would put the entry on top of the file being read.
    write_bytes(dir.file("in/GAME.LIB"), Bytes(3000, 9));
    write_bytes(dir.file("in/A.DAT"), {1, 2, 3});
    ASSERT_EQ(kellib({"create", dir.file("GAME.LIB"), dir.file("in/GAME.LIB"), dir.file("in/A.DAT")}).exit_code, 0);
    const Bytes library = read_bytes(dir.file("GAME.LIB"));
    write_bytes(dir.file("A.DAT"), {7});
    // Both names now refer to one file holding 7. Writing into that file would change both;
    // putting a new file in its place changes A.DAT alone. The check that A.LINK still holds 7
    // after --overwrite tells the two apart.
    fs::create_hard_link(dir.file("A.DAT"), dir.file("A.LINK"));

    // Into the library's own folder (the default -C .).
    ChildResult r = kellib_in(dir.file(""), {"extract", "GAME.LIB"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("./GAME.LIB is the library being read"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("./A.DAT exists; not replaced (--overwrite replaces it)"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(dir.file("GAME.LIB")), library);
    EXPECT_EQ(read_bytes(dir.file("A.DAT")), Bytes{7});

    // --overwrite replaces the file, not what is linked to it; never the library.
    r = kellib_in(dir.file(""), {"extract", "GAME.LIB", "--overwrite"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("is the library being read"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(dir.file("GAME.LIB")), library);
    EXPECT_EQ(read_bytes(dir.file("A.DAT")), (Bytes{1, 2, 3}));
    EXPECT_EQ(read_bytes(dir.file("A.LINK")), Bytes{7});
    // The exact list also proves that no temporary file is left in the folder.
    EXPECT_EQ(names_in(dir.file("")), (std::vector<std::string>{"A.DAT", "A.LINK", "GAME.LIB", "in"}));
}

// Each case makes create fail over an existing library and then demands that the old bytes and the
// folder's list of names are unchanged. New content therefore has to be finished elsewhere before
// it takes the old name.
TEST(Kellib, CreateThatFailsLeavesTheOldLibraryWhole) {
    TempDir dir;
    write_bytes(dir.file("a.dat"), Bytes(4000, 5));
    write_bytes(dir.file("small"), {1});
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fs::create_directories(dir.file("folder"));
    ASSERT_EQ(kellib({"create", dir.file("OLD.LIB"), dir.file("small")}).exit_code, 0);
    const Bytes old = read_bytes(dir.file("OLD.LIB"));
    // An fsize of 0 means no limit. The inputs are relative because kellib_in changes folder and
    // the messages repeat the names as given. In the first three cases a good file comes before
    // the bad one. In the last two, 4000 bytes of data meet a limit of 1000.
    struct Case {
        const char *what;
        std::vector<std::string> inputs;
        rlim_t fsize;
        bool ignore_xfsz;
        const char *message;
    } cases[] = {
        {"a missing input", {"a.dat", "missing.pak"}, 0, false, "cannot read missing.pak: No such file or directory"},
        {"a FIFO input", {"a.dat", "fifo"}, 0, false, "cannot read fifo: is not a regular file"},
        {"a folder input", {"a.dat", "folder"}, 0, false, "cannot read folder: is a folder"},
        {"a file-size limit, SIGXFSZ at its default", {"a.dat"}, 1000, false, "OLD.LIB: cannot be written: File too large"},
        {"a file-size limit, SIGXFSZ ignored", {"a.dat"}, 1000, true, "OLD.LIB: cannot be written: File too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"create", "OLD.LIB"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        ChildResult r = kellib_in(dir.file(""), args, c.fsize, c.ignore_xfsz);
        // A child ended by a signal has not exited. This catches kellib waiting on the FIFO until
        // the alarm of 20 seconds, and also being killed by SIGXFSZ at its default, where it is
        // expected to report the error itself and return 1.
        ASSERT_TRUE(r.exited) << "kellib did not end";
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(dir.file("OLD.LIB")), old);
        EXPECT_EQ(names_in(dir.file("")), (std::vector<std::string>{"OLD.LIB", "a.dat", "fifo", "folder", "small"}));
    }
}

// The same prefix rule as for check applies to list and extract: "OWLS" opens a library locked
// with "Owl", "ow" does not. Giving no password and giving a wrong one lead to different messages.
TEST(Kellib, ListAndExtractNeedThePasswordAsTheLoadersDo) {
    TempDir dir;
    write_bytes(dir.file("a"), {1});
    ASSERT_EQ(kellib({"create", dir.file("p.lib"), "--password", "Owl", dir.file("a")}).exit_code, 0);
    struct Case {
        std::vector<std::string> args;
        int code;
        const char *message;
    } cases[] = {
        {{"list", dir.file("p.lib")}, 1, "has a password: give it with --password"},
        {{"list", dir.file("p.lib"), "--password", "ow"}, 1, "the password does not open"},
        {{"list", dir.file("p.lib"), "--password", "OWLS"}, 0, ""},
        {{"extract", dir.file("p.lib"), "-C", dir.file("out")}, 1, "has a password: give it with --password"},
        {{"extract", dir.file("p.lib"), "-C", dir.file("out"), "--password", "x"}, 1, "the password does not open"},
        {{"extract", dir.file("p.lib"), "-C", dir.file("out"), "--password", "owl"}, 0, ""},
    };
    for (const Case &c : cases) {
        ChildResult r = kellib(c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.args[0] << " " << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Only the last case is allowed to extract, so the file comes from there.
    EXPECT_EQ(read_bytes(dir.file("out/A")), Bytes{1});
}

// Damages a sound two-entry library in four ways. Each of list, check and extract must return 1
// and, for the first two, name the place where the walk ended, while the entry before the damage
// stays usable.
TEST(Kellib, DamagedDirectoryIsReportedWithWhereItsWalkEnded) {
    TempDir dir;
    write_bytes(dir.file("ONE"), {1, 1});
    write_bytes(dir.file("TWO"), {2, 2, 2});
    ASSERT_EQ(kellib({"create", dir.file("d.lib"), dir.file("ONE"), dir.file("TWO")}).exit_code, 0);
    const Bytes good = read_bytes(dir.file("d.lib"));
    // That is 42: the library header, then the entry header of ONE, then its 2 data bytes. TWO
    // takes another 19 + 3, so the file is 64 bytes long, which leaves the 22 bytes named in the
    // first message.
    const size_t second = 21 + 19 + 2;  // where the entry header of TWO starts
    struct Case {
        const char *what;
        Bytes file;
        const char *message;
    } cases[] = {
        {"name length 0", good, "ends at offset 42, at an entry header whose name length is 0 (1 to 12 allowed); 22 bytes"},
        {"name length 13", good, "ends at offset 42, at an entry header whose name length is 13"},
        {"a cut entry header", good, "ends at offset 64, where 5 bytes are left, too few for a 19-byte entry header"},
        {"cut data", Bytes(good.begin(), good.end() - 1), "inside the data of TWO, which needs 1 bytes more"},
    };
    // An entry header starts with its name length, so changing this one byte is enough. Each case
    // holds its own copy of the file, and good stays as it was.
    cases[0].file[second] = 0;
    cases[1].file[second] = 13;
    // The added bytes start at offset 64, the end of the sound file. The first is 4, a permitted
    // name length, so the complaint has to be about the 5 bytes being too few for a header and not
    // about the name.
    cases[2].file.insert(cases[2].file.end(), {4, 1, 2, 3, 4});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir.file("bad.lib"), c.file);
        ChildResult r = kellib({"list", dir.file("bad.lib")});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("\nONE "), std::string::npos) << "the entries before are still listed";
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        r = kellib({"check", dir.file("bad.lib"), "--password", ""});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Extraction does not replace existing files by default, so an ONE left from the previous
        // case would be refused, and its old content would pass the check below.
        fs::remove_all(dir.file("out"));
        r = kellib({"extract", dir.file("bad.lib"), "-C", dir.file("out")});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(read_bytes(dir.file("out/ONE")), (Bytes{1, 1}));
    }
}

TEST(Kellib, MessagesSayWhatIsWrongWithWhat) {
    TempDir dir;
    fs::create_directories(dir.file("folder"));
    fs::create_directories(dir.file("out"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    write_bytes(dir.file("back\\slash"), {1});
    write_bytes(dir.file("A"), {1});
    write_bytes(dir.file("elsewhere"), {1});
    ASSERT_EQ(kellib({"create", dir.file("a.lib"), dir.file("A")}).exit_code, 0);
    fs::create_symlink(dir.file("elsewhere"), dir.file("out/A"));
    // The messages contain the test's temporary folder, so they are built at run time and held as
    // strings. Names that cannot be stored give 2; unreadable libraries and a refused replacement
    // give 1.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"create", dir.file("x.lib"), dir.file("back\\slash")}, 2, "its name contains '\\'"},
        {{"create", dir.file("x.lib"), dir.file("folder/..")}, 2, "'..' names a folder, not a file"},
        {{"list", dir.file("folder")}, 1, "cannot open " + dir.file("folder") + ": is a folder"},
        {{"list", dir.file("fifo")}, 1, "cannot open " + dir.file("fifo") + ": is not a regular file"},
        {{"extract", dir.file("a.lib"), "-C", dir.file("out")}, 1,
         dir.file("out") + "/A is a symbolic link; not replaced (--overwrite replaces it)"},
    };
    for (const Case &c : cases) {
        ChildResult r = kellib(c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The link must survive as a link, and the file it points to must keep its content: extract
    // neither replaced the one nor wrote through the other.
    EXPECT_TRUE(fs::is_symlink(dir.file("out/A")));
    EXPECT_EQ(read_bytes(dir.file("elsewhere")), Bytes{1});
}

// kellib killed at random moments of a large create or extract leaves
// nothing in the folder it writes to but what was there, or the finished
// file, once the next write there has removed the temporary name that a
// kill between naming the new file and renaming it over the old one leaves.
TEST(Kellib, KilledCreateOrExtractLeavesNothingBehind) {
    TempDir dir;
    fs::create_directories(dir.file("out"));
    // 48 MiB makes a run long enough for kills to land while it is still working.
    Bytes big(48 << 20);
    std::mt19937 rng(3);
    for (auto &b : big) b = static_cast<uint8_t>(rng());
    write_bytes(dir.file("BIG.DAT"), big);
    // The fixed --seed makes repeated creates give identical bytes. Later the library can thus be
    // compared with this first one, whether a killed create left the old file or finished the new
    // one.
    ASSERT_EQ(kellib_in(dir.file(""), {"create", "GAME.LIB", "--seed", "7", "BIG.DAT"}).exit_code, 0);
    const Bytes library = read_bytes(dir.file("GAME.LIB"));
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *folder;
        std::vector<std::string> left;  // what the folder may hold afterwards
    } cases[] = {
        {"create", {"create", "GAME.LIB", "--seed", "7", "BIG.DAT"}, "", {"BIG.DAT", "GAME.LIB", "out"}},
        {"extract", {"extract", "GAME.LIB", "-C", "out", "--overwrite"}, "out", {"BIG.DAT"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Kills after which a name not in c.left was there.
        int leaving = 0;
        kel_test::kill_repeatedly(
            kel_test::kill_rounds(12), std::chrono::milliseconds(60),
            [&] {
                if (::chdir(dir.file("").c_str()) != 0) ::_exit(98);
                // The case is const, while execv wants pointers to writable characters, so the
                // strings are copied first.
                std::vector<std::string> args = c.args;
                std::vector<char *> argv{const_cast<char *>(KELLIB_PROGRAM)};
                for (std::string &a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                ::execv(KELLIB_PROGRAM, argv.data());
            },
            [&] {
                // Stops at the first unexpected name, so leaving counts kills and not files.
                for (const std::string &name : names_in(dir.file(c.folder)))
                    if (std::find(c.left.begin(), c.left.end(), name) == c.left.end()) {
                        ++leaving;
                        break;
                    }
            });
        // The count is recorded but not checked, since a kill may leave a temporary name for a
        // while. The strict check follows after one undisturbed run, which has to clear such names
        // away.
        RecordProperty(std::string(c.what) + "_kills_leaving_a_file", leaving);
        ASSERT_EQ(kellib_in(dir.file(""), c.args).exit_code, 0);
        std::vector<std::string> left = names_in(dir.file(c.folder));
        for (const std::string &name : left)
            EXPECT_NE(std::find(c.left.begin(), c.left.end(), name), c.left.end()) << name << " was left behind";
        EXPECT_EQ(read_bytes(dir.file("GAME.LIB")), library);
        // The file is not there yet after the create case, because only the extract case writes
        // into out.
        if (fs::exists(dir.file("out/BIG.DAT"))) {
            EXPECT_EQ(read_bytes(dir.file("out/BIG.DAT")), big);
        }
    }
}

// A file that is no library file is named so, with what it is, before any
// word of passwords: a picture by its kind, anything else by its first bytes.
TEST(Kellib, SaysNotALibraryFileBeforeAnyWordOfPasswords) {
    TempDir dir;
    const std::string png = dir.file("photo.png"), text = dir.file("notes.lib");
    BlockPtr pic(kallocblock(8, 8));
    palette_entry pal[256] = {};
    ASSERT_EQ(ksavepcx(dir.file("photo.pcx").c_str(), pic.b, pal), 0);
    const Bytes pcx = read_bytes(dir.file("photo.pcx"));
    // A PNG signature and the start of its IHDR chunk, followed by filler. The 48 bytes exceed a
    // library header, so the file cannot be turned down merely for being too short.
    write_bytes(png, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 8, 0, 0, 0, 8,
                      8, 3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    const std::string words = "These are my notes, not a library file at all.\n";
    write_bytes(text, Bytes(words.begin(), words.end()));
    struct Case {
        std::string file, says;
    } cases[] = {
        {png, png + ": not a library file (it is a PNG picture)"},
        {dir.file("photo.pcx"), dir.file("photo.pcx") + ": not a library file (it is a PCX picture)"},
        {text, text + ": not a library file (its first bytes are 54 68 65 73 65 20 61 72, \"These ar\")"},
    };
    for (const Case &c : cases) {
        // Each file goes through list without and with a password, extract and check. All must
        // give the same single line, compared as a whole, so a second message about a password
        // would fail the test.
        for (std::vector<std::string> args : {std::vector<std::string>{"list", c.file},
                                              {"list", c.file, "--password", "x"},
                                              {"extract", c.file, "-C", dir.file("out")},
                                              {"check", c.file, "--password", "x"}}) {
            SCOPED_TRACE(args[0] + " " + c.file + (args.size() > 3 ? " " + args[3] : ""));
            ChildResult r = kellib(args);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, "kellib: " + c.says + "\n");
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_FALSE(fs::exists(dir.file("out")));
    // A library file with a password still asks for it.
    ASSERT_EQ(kellib({"create", dir.file("game.lib"), "--password", "owl", png}).exit_code, 0);
    ChildResult r = kellib({"list", dir.file("game.lib")});
    EXPECT_EQ(r.err, "kellib: " + dir.file("game.lib") + " has a password: give it with --password\n");
}

// create and extract copy each entry in pieces: a sparse entry of 300 MiB
// goes in and comes out whole under an address-space limit of 128 MiB.
TEST(Kellib, CreateAndExtractCopyInBoundedMemory) {
#ifdef KELOS2_SANITIZED
    GTEST_SKIP() << "SKIPPED: the sanitizers reserve more address space than the limit allows";
#else
    TempDir dir;
    const std::string big = dir.file("big.dat"), lib = dir.file("big.lib");
    const uint64_t size = uint64_t{300} << 20;
    {
        std::FILE *f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fputs("head", f), 1);
        // Seeking past the end before writing leaves a hole that reads as zeros and takes up
        // hardly any disk space. The last 4 bytes end exactly at 300 MiB.
        ASSERT_EQ(::fseeko(f, static_cast<off_t>(size - 4), SEEK_SET), 0);
        ASSERT_EQ(std::fputs("tail", f), 1);
        ASSERT_EQ(std::fclose(f), 0);
    }
    auto limited = [&](std::vector<std::string> args) {
        return kel_test::run_in_child([&] {
            ::alarm(60);
            // RLIMIT_AS counts mapped files as well as the heap, so neither reading nor mapping
            // the whole entry at once would fit.
            rlimit limit{rlim_t{128} << 20, rlim_t{128} << 20};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(98);
            std::vector<char *> argv{const_cast<char *>(KELLIB_PROGRAM)};
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(KELLIB_PROGRAM, argv.data());
            ::_exit(127);
        });
    };
    ChildResult r = limited({"create", lib, "--seed", "5", big});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fs::file_size(lib), 21 + 19 + size);
    // With the input gone, the library is the only source for what extract writes as BIG.DAT into
    // the same folder.
    fs::remove(big);
    r = limited({"extract", lib, "-C", dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(fs::file_size(dir.file("BIG.DAT")), size);
    std::FILE *f = std::fopen(dir.file("BIG.DAT").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The fifth byte stays zero and ends the string after 4 bytes have been read, as the string
    // comparison needs.
    char head[5] = {}, tail[5] = {};
    EXPECT_EQ(std::fread(head, 1, 4, f), 4u);
    ASSERT_EQ(::fseeko(f, static_cast<off_t>(size - 4), SEEK_SET), 0);
    EXPECT_EQ(std::fread(tail, 1, 4, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(head, "head");
    EXPECT_STREQ(tail, "tail");
#endif
}

}  // namespace
