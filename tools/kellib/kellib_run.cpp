// kellib: makes, lists, extracts and checks library files.
//
// It goes through the toolkit's public calls only: klistlib reads a
// directory exactly as setlib and the loaders do, kcreatelib and kaddlib
// write a library file, and ksavefile_flags writes what extract unpacks.
// Every file it writes is either written whole or not at all: each output
// goes to a new file that gets its name only at the end.
#include "kellib_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kelos2.h"

namespace kellib {

namespace {

constexpr int exit_failed = 1;   // a file could not be read or written, a library is damaged or locked
constexpr int exit_refused = 2;  // bad usage, a name or password that cannot be stored

const char synopsis[] =
    "usage: kellib create OUT [--password P] [--seed N] FILE...\n"
    "       kellib list LIB [--password P]\n"
    "       kellib extract LIB [NAME...] [-C DIR] [--overwrite] [--password P]\n"
    "       kellib check LIB --password P\n";

const char usage_text[] =
    "\n"
    "create   writes the library file OUT holding each FILE under its base\n"
    "         name in upper case (1 to 12 printable ASCII characters, no\n"
    "         backslash), with the password P (up to 15 printable characters,\n"
    "         no spaces; none: every password opens it) and the scrambler seed\n"
    "         N (default: random). Every FILE is checked before anything is\n"
    "         written; an old OUT is replaced only when the new one is whole.\n"
    "list     prints the name, size and data offset of every entry\n"
    "extract  writes the entries (all, or those named) into DIR (default: the\n"
    "         current folder); of entries with one name the first is taken.\n"
    "         An existing file is replaced only with --overwrite (a link is\n"
    "         then replaced itself, never written through), and never the\n"
    "         library being read.\n"
    "check    tells whether password P opens the library (exit code 0) and\n"
    "         its directory is whole; 1 otherwise\n"
    "\n"
    "list and extract of a library with a password need --password, as the\n"
    "toolkit's loaders do. A damaged directory is reported on standard error\n"
    "with where its walk ended, and the exit code is then 1. A file that is no\n"
    "library file (a picture, say) is named so, with what it is. create and\n"
    "extract copy each entry in pieces, whatever its size (up to 4 GiB).\n"
    "\n"
    "exit codes: 0 done, 1 a file could not be read or written, a wrong or\n"
    "missing password, or a damaged library; 2 refused\n";

// The end of a command: unwinds to run(), which returns the code. Files
// being written are discarded on the way.
struct Exit {
    int code;
};

struct Io {
    std::FILE *out;
    std::FILE *err;
};

Io io{stdout, stderr};

void message(const std::string &text) { std::fprintf(io.err, "kellib: %s\n", text.c_str()); }

[[noreturn]] void refuse(const std::string &text) {
    message(text);
    throw Exit{exit_refused};
}

[[noreturn]] void refuse_usage(const std::string &text) {
    message(text);
    std::fputs(synopsis, io.err);
    std::fputs("(kellib --help tells more)\n", io.err);
    throw Exit{exit_refused};
}

[[noreturn]] void fail(const std::string &text) {
    message(text);
    throw Exit{exit_failed};
}

std::string errno_text(int err) { return std::strerror(err); }

bool printable(const std::string &s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// An entry's name for a message: in quotes, bytes outside printable ASCII
// as \xNN.
std::string quoted_name(const std::string &name) {
    std::string out = "'";
    for (unsigned char c : name) {
        if (c >= 0x20 && c <= 0x7e && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "'";
}

// Why name cannot be a file name inside the target folder ("" when it
// can): names that could leave the folder, or that no file can have.
std::string name_problem(const std::string &name) {
    if (name.empty()) return "its name is empty";
    if (!printable(name)) return "its name must be printable ASCII";
    if (name == "." || name == "..") return "'" + name + "' names a folder, not a file";
    if (name.find('/') != std::string::npos) return "its name contains '/'";
    if (name.find('\\') != std::string::npos) return "its name contains '\\'";
    return "";
}

struct Options {
    std::vector<std::string> args;  // what is left after the options
    bool has_password = false;
    std::string password;
    bool has_seed = false;
    int32_t seed = 0;
    std::string dir = ".";
    bool overwrite = false;
};

struct Allowed {
    bool password = false, seed = false, dir = false, overwrite = false;
};

Options parse_options(int argc, char **argv, int from, Allowed allowed) {
    Options o;
    bool options_ended = false;  // after "--" every word is a name
    for (int i = from; i < argc; ++i) {
        std::string a = argv[i];
        if (options_ended) {
            o.args.push_back(a);
            continue;
        }
        if (a == "--") {
            options_ended = true;
            continue;
        }
        auto value = [&](const char *what) -> std::string {
            if (i + 1 >= argc) refuse_usage(std::string(what) + " needs a value");
            return argv[++i];
        };
        if (allowed.password && a == "--password") {
            o.has_password = true;
            o.password = value("--password");
        } else if (allowed.seed && a == "--seed") {
            std::string v = value("--seed");
            char *end = nullptr;
            errno = 0;
            long long n = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || errno != 0 || n < INT32_MIN || n > INT32_MAX)
                refuse("--seed needs a signed 32-bit number, not '" + v + "'");
            o.has_seed = true;
            o.seed = static_cast<int32_t>(n);
        } else if (allowed.dir && a == "-C") {
            o.dir = value("-C");
        } else if (allowed.overwrite && a == "--overwrite") {
            o.overwrite = true;
        } else if (a.size() > 1 && a[0] == '-') {
            refuse_usage("unknown option " + a + " for " + argv[1]);
        } else {
            o.args.push_back(a);
        }
    }
    return o;
}

std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// An input file opened for reading, closed at the end of its scope: a
// regular file only, opened without waiting on a FIFO.
struct Input {
    int fd = -1;
    struct stat st {};
    std::string why;  // why it could not be opened
    explicit Input(const std::string &path) {
#if defined(_WIN32)
        // Windows has no FIFOs to wait on; a device (NUL, CON) is not a
        // regular file.
        fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
        if (fd < 0) {
            why = errno_text(errno);
        } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            why = S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file (a FIFO, a device or a socket)";
            ::close(fd);
            fd = -1;
        }
    }
    ~Input() {
        if (fd >= 0) ::close(fd);
    }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    explicit operator bool() const { return fd >= 0; }

    // Reads size bytes at offset into data; "" or why it could not.
    std::string read_at(uint64_t offset, uint8_t *data, size_t size) const {
        size_t got = 0;
        while (got < size) {
#if defined(_WIN32)
            const unsigned piece = static_cast<unsigned>(std::min<size_t>(size - got, 1u << 30));
            const int n = ::_lseeki64(fd, static_cast<__int64>(offset + got), SEEK_SET) < 0 ? -1 : ::_read(fd, data + got, piece);
#else
            ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
#endif
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno_text(errno);
            if (n == 0) return "the file ends inside it";
            got += static_cast<size_t>(n);
        }
        return "";
    }
};

// size bytes of memory, or a failure.
std::unique_ptr<uint8_t[]> buffer_of(uint64_t size, const std::string &what) {
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!data) fail("cannot read " + what + ": out of memory for " + std::to_string(size) + " bytes");
    return data;
}

// A library file's directory, as the toolkit reads it.
struct Library {
    std::string path;
    std::vector<kel_lib_entry> entries;
    std::string damage;  // where and why the directory ends early, or ""

    // The entry's name as stored, zero bytes included.
    static std::string name_of(const kel_lib_entry &e) { return std::string(e.name, static_cast<size_t>(e.name_length)); }
};

// The first 15 characters of the password given, as a load takes it
// (null: none given).
std::string given_password(const Options &o) { return o.password.substr(0, KEL_LIB_PASSWORD_MAX); }

// Why path is no library file at all, or "" when it may be one: a picture
// the toolkit knows by its first bytes, or a file whose first entry header
// (which no password hides) cannot be one: a name length of 0 or above 12,
// or data that run past the end of the file. Said before any word of
// passwords, which a file that is no library file has none of.
std::string not_a_library(const std::string &path) {
    Input in(path);
    if (!in) return "";
    uint8_t head[64] = {};
    const uint64_t size = static_cast<uint64_t>(in.st.st_size);
    const size_t got = static_cast<size_t>(std::min<uint64_t>(size, sizeof head));
    if (!in.read_at(0, head, got).empty() || size <= 21) return "";
    std::string found;
    if (const kel_image_format *f = kimageformat_by_content(head, got)) {
        found = std::string("it is a ") + f->name + " picture";
    } else {
        const uint8_t length = head[21];
        const uint64_t entry_size = size >= 40 ? (uint64_t{head[36]} | uint64_t{head[37]} << 8 | uint64_t{head[38]} << 16 |
                                                  uint64_t{head[39]} << 24)
                                               : 0;
        if (length >= 1 && length <= KEL_LIB_NAME_MAX && size >= 40 && 40 + entry_size <= size) return "";
        char bytes[3 * 8 + 1] = {};
        for (size_t i = 0; i < 8 && i < got; ++i) std::snprintf(bytes + 3 * i, 4, "%02X ", head[i]);
        found = std::string("its first bytes are ") + std::string(bytes, std::strlen(bytes) - 1);
        const std::string text(reinterpret_cast<const char *>(head), std::min<size_t>(got, 8));
        if (printable(text)) found += ", \"" + text + "\"";
    }
    return path + ": not a library file (" + found + ")";
}

// Lists path with the password given. Fails with the toolkit's reason when
// it cannot be opened, is no library file or the password does not open it.
Library read_library(const std::string &path, const Options &o) {
    const std::string password = given_password(o);
    kel_clear_error();
    int32_t n = klistlib(path.c_str(), password.c_str(), nullptr, 0);
    Library lib;
    lib.path = path;
    if (n >= 0) {
        kel_clear_error();
        lib.entries.resize(static_cast<size_t>(n));
        n = klistlib(path.c_str(), password.c_str(), lib.entries.data(), n);
    }
    if (n < 0 || (n == 0 && kel_error() != KEL_OK)) {
        if (std::string why = not_a_library(path); !why.empty()) fail(why);
    }
    if (n < 0) {
        const int32_t code = kel_error();
        if (code == KEL_ERR_PASSWORD && !o.has_password) fail(path + " has a password: give it with --password");
        if (code == KEL_ERR_PASSWORD) fail("the password does not open " + path);
        if (code == KEL_ERR_OPEN) fail("cannot open " + std::string(kel_error_text()));
        fail(kel_error_text());
    }
    lib.entries.resize(static_cast<size_t>(n));
    if (kel_error() != KEL_OK) lib.damage = kel_error_text();
    return lib;
}

int create(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, Allowed{true, true, false, false});
    if (o.args.size() < 2) refuse_usage("create needs OUT and at least one FILE");
    std::string out_path = o.args[0];
    std::vector<std::string> files(o.args.begin() + 1, o.args.end());

    std::string password = upper(o.password);
    if (password.size() > KEL_LIB_PASSWORD_MAX)
        refuse("password has " + std::to_string(password.size()) + " characters; at most 15 can be stored");
    if (!printable(password) || password.find(' ') != std::string::npos)
        refuse("password must be printable ASCII without spaces");

    // Every name is checked before anything is read or written.
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const std::string &path : files) {
        size_t slash = path.find_last_of('/');
        std::string name = upper(slash == std::string::npos ? path : path.substr(slash + 1));
        if (name.empty() || name.size() > KEL_LIB_NAME_MAX)
            refuse("cannot store '" + path + "': its name must have 1 to 12 characters");
        if (std::string why = name_problem(name); !why.empty()) refuse("cannot store '" + path + "': " + why);
        if (!seen.insert(name).second) message("note: " + name + " is stored twice; loads find the first");
        names.push_back(name);
    }

    // Then every input: a regular file that can be read, of a size that
    // can be stored.
    std::vector<struct stat> inputs(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        Input in(files[i]);
        if (!in) fail("cannot read " + files[i] + ": " + in.why);
        inputs[i] = in.st;
        if (static_cast<uint64_t>(inputs[i].st_size) > UINT32_MAX)
            refuse("cannot store " + files[i] + ": larger than 4 GiB");
    }

    // OUT must not be one of the files to store.
    struct stat out_st {};
    if (::stat(out_path.c_str(), &out_st) == 0)
        for (size_t i = 0; i < files.size(); ++i)
            if (inputs[i].st_dev == out_st.st_dev && inputs[i].st_ino == out_st.st_ino)
                refuse("cannot write " + out_path + ": it is also one of the files to store (" + files[i] + ")");

    int32_t seed = o.seed;
    if (!o.has_seed) seed = static_cast<int32_t>(std::random_device{}() & 0x7fffffffu);

    kel_lib_writer *out = kcreatelib(out_path.c_str(), password.c_str(), seed);
    if (out == nullptr) fail(kel_error_text());
    // Each input is stored in pieces, so that an entry of up to 4 GiB takes
    // no more memory than one piece.
    std::unique_ptr<uint8_t[]> piece = buffer_of(KEL_SAVE_PIECE_BYTES, "the files to store");
    for (size_t i = 0; i < files.size(); ++i) {
        Input in(files[i]);
        std::string why = in ? "" : in.why;
        if (in && in.st.st_size != inputs[i].st_size) why = "it changed while being stored";
        const uint64_t size = static_cast<uint64_t>(inputs[i].st_size);
        bool stored = why.empty() && kaddlib_begin(out, names[i].c_str(), static_cast<uint32_t>(size)) == 0;
        for (uint64_t done = 0; stored && done < size;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(KEL_SAVE_PIECE_BYTES, size - done));
            why = in.read_at(done, piece.get(), n);
            if (!why.empty()) break;
            stored = kaddlib_piece(out, piece.get(), n) == 0;
            done += n;
        }
        if (why == "the file ends inside it") why = "it changed while being stored";
        if (!why.empty()) {
            kcloselib(out, 1);
            fail("cannot read " + files[i] + ": " + why);
        }
        if (!stored || kaddlib_end(out) != 0) {
            std::string text = kel_error_text();
            kcloselib(out, 1);
            fail(text);
        }
    }
    if (kcloselib(out, 0) != 0) fail(kel_error_text());
    return 0;
}

int list(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, Allowed{true, false, false, false});
    if (o.args.size() != 1) refuse_usage("list needs exactly one LIB");
    Library lib = read_library(o.args[0], o);
    std::fprintf(io.out, "%-12s %10s %10s\n", "NAME", "SIZE", "OFFSET");
    for (const kel_lib_entry &e : lib.entries) {
        std::string name = Library::name_of(e);
        std::string shown = printable(name) ? name : "?";
        std::fprintf(io.out, "%-12s %10" PRIu32 " %10" PRIu64 "%s%s\n", shown.c_str(), e.size, e.offset,
                     e.complete ? "" : "  (truncated)", e.findable ? "" : "  (no load finds this name)");
    }
    if (!lib.damage.empty()) {
        message(lib.damage);
        return exit_failed;
    }
    return 0;
}

// Writes the data of entry e from the library in into the folder dir;
// false (with the message given) when it could not.
bool extract_entry(const Input &in, const Library &lib, const kel_lib_entry &e, const Options &o) {
    const std::string name = Library::name_of(e);
    const std::string shown = o.dir + "/" + name;
    struct stat st {};
#if defined(_WIN32)
    // No links, and no file numbers in stat: the library, open here, cannot
    // be moved over, so that a save over it fails and leaves it whole.
    const bool is_link = false, is_the_library = false;
    (void)in;
    if (::stat(shown.c_str(), &st) == 0) {
#else
    if (::lstat(shown.c_str(), &st) == 0) {
        const bool is_link = S_ISLNK(st.st_mode);
        const bool is_the_library = st.st_dev == in.st.st_dev && st.st_ino == in.st.st_ino;
#endif
        if (is_the_library) {
            message(shown + " is the library being read; not extracted over it");
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            message(shown + " is a folder; not replaced");
            return false;
        }
        if (!o.overwrite) {
            message(shown + (is_link ? " is a symbolic link" : " exists") +
                    "; not replaced (--overwrite replaces it)");
            return false;
        }
    }
    // Copied in pieces straight from the library into the new file.
    struct Source {
        const Input &in;
        uint64_t at;
        std::string why;
    } source{in, e.offset, ""};
    auto read_piece = [](void *user, void *buffer, size_t size) -> int32_t {
        Source &src = *static_cast<Source *>(user);
        src.why = src.in.read_at(src.at, static_cast<uint8_t *>(buffer), size);
        src.at += size;
        return src.why.empty() ? 0 : 1;
    };
    if (ksavefile_pieces(shown.c_str(), e.size, read_piece, &source, o.overwrite ? KEL_SAVE_NO_FOLLOW : KEL_SAVE_KEEP_EXISTING) != 0) {
        message(source.why.empty() ? std::string(kel_error_text()) : "cannot read " + name + " from " + lib.path + ": " + source.why);
        return false;
    }
    return true;
}

int extract(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, Allowed{true, false, true, true});
    if (o.args.empty()) refuse_usage("extract needs LIB");
    std::string path = o.args[0];
    std::set<std::string> wanted;
    for (size_t i = 1; i < o.args.size(); ++i) wanted.insert(upper(o.args[i]));

    Library lib = read_library(path, o);
    Input in(path);
    if (!in) fail("cannot open " + path + ": " + in.why);
#if defined(_WIN32)
    const int made = ::_mkdir(o.dir.c_str());
#else
    const int made = ::mkdir(o.dir.c_str(), 0777);
#endif
    if (made != 0 && errno != EEXIST) fail("cannot create the folder " + o.dir + ": " + errno_text(errno));

    int status = 0;
    std::set<std::string> done;
    for (const kel_lib_entry &e : lib.entries) {
        const std::string name = Library::name_of(e);
        if (!wanted.empty() && wanted.count(name) == 0) continue;
        if (!done.insert(name).second) continue;  // a later entry of the same name
        // Entry names come from the file: only plain names inside the folder.
        if (std::string why = name_problem(name); !why.empty()) {
            message("skipped the entry " + quoted_name(name) + ": it cannot be a file in " + o.dir + ": " + why);
            status = exit_failed;
            continue;
        }
        if (!e.complete) {
            message(name + " is truncated in " + path + "; not extracted");
            status = exit_failed;
            continue;
        }
        if (!extract_entry(in, lib, e, o)) status = exit_failed;
    }
    for (const std::string &name : wanted)
        if (done.count(name) == 0) {
            message(name + " is not in " + path);
            status = exit_failed;
        }
    if (!lib.damage.empty()) {
        message(lib.damage);
        status = exit_failed;
    }
    return status;
}

int check(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, Allowed{true, false, false, false});
    if (o.args.size() != 1 || !o.has_password) refuse_usage("check needs LIB and --password P");
    const std::string path = o.args[0];
    kel_clear_error();
    int32_t n = klistlib(path.c_str(), given_password(o).c_str(), nullptr, 0);
    if (n < 0 || (n == 0 && kel_error() != KEL_OK)) {
        if (std::string why = not_a_library(path); !why.empty()) fail(why);
    }
    if (n < 0 && kel_error() != KEL_ERR_PASSWORD) {
        if (kel_error() == KEL_ERR_OPEN) fail("cannot open " + std::string(kel_error_text()));
        fail(kel_error_text());
    }
    const bool ok = n >= 0;
    std::fprintf(io.out, "%s\n", ok ? "password accepted" : "password refused");
    if (ok && kel_error() != KEL_OK) {
        message(kel_error_text());
        return exit_failed;
    }
    return ok ? 0 : exit_failed;
}

int dispatch(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") break;
        if (a == "--help" || a == "-h" || (i == 1 && a == "help")) {
            std::fputs(synopsis, io.out);
            std::fputs(usage_text, io.out);
            return 0;
        }
    }
    if (argc < 2) refuse_usage("no command given");
    std::string command = argv[1];
    if (command == "create") return create(argc, argv);
    if (command == "list") return list(argc, argv);
    if (command == "extract") return extract(argc, argv);
    if (command == "check") return check(argc, argv);
    if (command.size() > 1 && command[0] == '-') refuse_usage("unknown option " + command);
    refuse_usage("unknown command '" + command + "'");
}

}  // namespace

int run(int argc, char **argv, std::FILE *out, std::FILE *err) {
    io = Io{out, err};
    int code;
    try {
        code = dispatch(argc, argv);
    } catch (const Exit &e) {
        code = e.code;
    }
    std::fflush(out);
    std::fflush(err);
    return code;
}

}  // namespace kellib
