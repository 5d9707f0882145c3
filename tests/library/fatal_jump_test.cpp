// A fatal hook that jumps away (longjmp), as kel_set_fatal allows: out of
// every call that can reach the hook. Afterwards nothing of the abandoned
// call is left: the next failure names no file of it (its name has been
// freed meanwhile, which the sanitizer build would see read), no file it
// opened stays open, and loads work as before. The sanitizer build's leak
// check at the end of the program sees any memory the jumps left behind.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_support.h"

namespace {

using kel_test::BlockPtr;
using kel_test::read_bytes;
using kel_test::TempDir;
using kel_test::write_bytes;
using Bytes = std::vector<uint8_t>;

std::jmp_buf back;
int jumps = 0;
int32_t jump_code = KEL_OK;

[[noreturn]] void jumping_hook(int32_t code, const char *) {
    ++jumps;
    jump_code = code;
    std::longjmp(back, 1);
}

// The files open in this process, or -1 where the system does not list
// them.
int open_files() {
#if defined(_WIN32)
    return -1;  // under Wine /proc/self/fd lists Wine's own descriptors
#endif
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/self/fd", ec);
    if (ec) return -1;
    int n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

// A call given a name of its own on the heap, freed after the jump. The
// calls are plain functions: nothing between the hook and the setjmp has a
// destructor to skip.
using Call = void (*)(char *name);

void load_pak(char *n) { kfreeblock(kloadpak(n)); }
void load_block(char *n) { kfreeblock(kloadblock(n)); }
void load_font(char *n) { kfreefont(kloadfont(n)); }
void load_palette(char *n) {
    palette_entry pal[256];
    kloadpalette(n, pal);
}
void load_sprites(char *n) {
    palette_entry pal[256];
    block table[2] = {};
    kloadsprites(pal, n, table, 0, 1);
    kfreesprites(table, 0, 1);
}
template <block (*load)(const char *, palette_entry *)>
void load_picture(char *n) {
    palette_entry pal[256];
    kfreeblock(load(n, pal));
}
void find(char *n) { findfile(n); }
void read_entry(char *n) { std::free(lib2buf(n)); }
void set_library(char *n) { setlib(n); }

struct Jump {
    const char *what;
    Call call;
    const char *name;          // the name the call is given
    const char *library;       // the library file set first: "open", "locked", "cut", "gone"; null: none
    int32_t code;              // what the hook is told
};

struct JumpingHook : ::testing::Test {
    TempDir dir;
    std::string pak = dir.file("plain.pak"), open_lib = dir.file("open.lib"), locked = dir.file("locked.lib");
    std::string cut = dir.file("cut.lib"), gone = dir.file("gone.lib");
    int gone_count = 0;
    Bytes pak_file;

    void SetUp() override {
        BlockPtr b(kallocblock(5, 3));
        for (int i = 0; i < 15; ++i) b.pixels()[i] = static_cast<uint8_t>(i + 1);
        ASSERT_EQ(ksavepak(pak.c_str(), b), 0);
        pak_file = read_bytes(pak);
        const Bytes font(40, 2);
        const std::vector<std::pair<std::string, const char *>> libraries = {
            {open_lib, ""}, {locked, "SECRET"}, {cut, ""}, {gone, ""}};
        for (const auto &[lib, password] : libraries) {
            kel_lib_writer *w = kcreatelib(lib.c_str(), password, 17);
            ASSERT_NE(w, nullptr) << kel_error_text();
            EXPECT_EQ(kaddlib(w, "PIC.PAK", pak_file.data(), static_cast<uint32_t>(pak_file.size())), 0);
            EXPECT_EQ(kaddlib(w, "FONT.FNT", font.data(), static_cast<uint32_t>(font.size())), 0);
            ASSERT_EQ(kcloselib(w, 0), 0) << kel_error_text();
        }
        Bytes whole = read_bytes(cut);
        whole.resize(whole.size() - 3);  // into FONT.FNT, the last entry
        write_bytes(cut, whole);
    }
    void TearDown() override {
        kel_set_fatal(nullptr);
        setlib(nullptr);
        setpassword("");
    }

    // Sets the library state that a call meets.
    void use(const char *library) {
        kel_set_fatal(nullptr);
        setpassword(library != nullptr && std::strcmp(library, "locked") == 0 ? "SECRE" : "");
        if (library == nullptr) {
            setlib(nullptr);
        } else if (std::strcmp(library, "gone") == 0) {
            // A name of its own each time: on Windows a removed name stays
            // taken while any handle to the file is open.
            gone = dir.file("gone" + std::to_string(++gone_count) + ".lib");
            std::filesystem::copy_file(open_lib, gone);
            setlib(gone.c_str());
            std::filesystem::remove(gone);
        } else {
            setlib((std::strcmp(library, "open") == 0 ? open_lib : std::strcmp(library, "locked") == 0 ? locked : cut).c_str());
        }
    }

    // What works after a jump: a failure that names nothing of the
    // abandoned call, and good loads through a library file and from a
    // plain file.
    void expect_usable(const std::string &what) {
        kel_set_fatal(nullptr);
        kel_clear_error();
        EXPECT_EQ(kallocblock(-1, 5), nullptr) << what;
        EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT) << what;
        EXPECT_STREQ(kel_error_text(), "a block cannot be -1 x 5 pixels") << what;
        kel_clear_error();
        setpassword("");
        setlib(open_lib.c_str());
        BlockPtr from_library(kloadpak("pic.pak"));
        setlib(nullptr);
        BlockPtr plain(kloadpak(pak.c_str()));
        for (block b : {from_library.b, plain.b}) {
            ASSERT_NE(b, nullptr) << what << ": " << kel_error_text();
            EXPECT_EQ(kgetblockwidth(b), 5) << what;
            EXPECT_EQ(b[4 + 14], 15) << what;
        }
        EXPECT_EQ(kel_error(), KEL_OK) << what;
    }
};

TEST_F(JumpingHook, EveryCallThatReachesTheHookCanBeLeftByAJump) {
    std::string missing_lib = dir.file("missing.lib"), missing_palette = dir.file("missing.pal");
    std::vector<Jump> jumps_wanted = {
        {"setlib", set_library, missing_lib.c_str(), nullptr, KEL_ERR_OPEN},
        {"findfile", find, "nothere.dat", "open", KEL_ERR_OPEN},
        {"lib2buf missing name", read_entry, "nothere.dat", "open", KEL_ERR_OPEN},
        {"lib2buf wrong password", read_entry, "pic.pak", "locked", KEL_ERR_PASSWORD},
        {"lib2buf library gone", read_entry, "pic.pak", "gone", KEL_ERR_OPEN},
        {"lib2buf cut entry", read_entry, "font.fnt", "cut", KEL_ERR_FORMAT},
        {"kloadpalette plain file", load_palette, missing_palette.c_str(), nullptr, KEL_ERR_OPEN},
        {"kloadpalette library gone", load_palette, "pic.pak", "gone", KEL_ERR_OPEN},
        {"kloadfont cut entry", load_font, "font.fnt", "cut", KEL_ERR_FORMAT},
    };
    const struct {
        const char *what;
        Call call;
    } loaders[] = {
        {"kloadpak", load_pak},
        {"kloadblock", load_block},
        {"kloadfont", load_font},
        {"kloadpalette", load_palette},
        {"kloadsprites", load_sprites},
        {"kloadpcx", load_picture<kloadpcx>},
        {"kloadbmp", load_picture<kloadbmp>},
        {"kloadcel", load_picture<kloadcel>},
        {"kloadiff", load_picture<kloadiff>},
        {"kloadpng", load_picture<kloadpng>},
        {"kloadimage", load_picture<kloadimage>},
    };
    std::vector<std::string> whats;
    whats.reserve(2 * std::size(loaders));
    for (const auto &l : loaders) {
        whats.push_back(std::string(l.what) + " missing name");
        jumps_wanted.push_back({whats.back().c_str(), l.call, "nothere.dat", "open", KEL_ERR_OPEN});
        whats.push_back(std::string(l.what) + " wrong password");
        jumps_wanted.push_back({whats.back().c_str(), l.call, "pic.pak", "locked", KEL_ERR_PASSWORD});
    }

    const int files_before = open_files();
    for (const Jump &j : jumps_wanted) {
        use(j.library);
        char *name = strdup(j.name);
        jumps = 0;
        jump_code = KEL_OK;
        kel_set_fatal(jumping_hook);
        if (setjmp(back) == 0) j.call(name);
        kel_set_fatal(nullptr);
        std::free(name);
        EXPECT_EQ(jumps, 1) << j.what;
        EXPECT_EQ(jump_code, j.code) << j.what;
        expect_usable(j.what);
    }
    // Every jump again, one after the other with nothing in between: a call
    // meets the state that the abandoned one left.
    for (const Jump &j : jumps_wanted) {
        use(j.library);
        kel_set_fatal(jumping_hook);
        jumps = 0;
        if (setjmp(back) == 0) j.call(const_cast<char *>(j.name));
        kel_set_fatal(nullptr);
        EXPECT_EQ(jumps, 1) << j.what << " again";
    }
    expect_usable("after every jump in a row");
    if (files_before >= 0) {
        EXPECT_EQ(open_files(), files_before);
    }
}

}  // namespace
