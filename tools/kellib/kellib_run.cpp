// kellib: makes, lists, extracts and checks library files.
//
// It uses the toolkit's own scrambler, directory code, input and save path,
// so what it writes is exactly what setlib and the loaders read, and a
// file it writes is either written whole or not at all: every output goes
// to a new file that is renamed into place at the end.
#include "kellib_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "io/open_file.h"
#include "io/reader.h"
#include "io/save_file.h"
#include "library/library_format.h"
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
    "with where its walk ended, and the exit code is then 1.\n"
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

// An open input file, closed at the end of its scope.
struct Input {
    std::FILE *file = nullptr;
    explicit Input(std::FILE *f) : file(f) {}
    ~Input() {
        if (file != nullptr) std::fclose(file);
    }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
};

struct Library {
    std::string path;
    kel::LibraryHeader header;
    kel::DirectoryWalk walk;
    uint64_t file_size = 0;
    struct stat st {};
};

// Opens and reads the library file path; fails with the reason.
std::FILE *open_library(const std::string &path, Library &lib) {
    std::string why;
    std::FILE *f = kel::open_regular_file(path.c_str(), &why);
    if (f == nullptr) fail("cannot open " + path + ": " + why);
    lib.path = path;
    ::fstat(::fileno(f), &lib.st);
    kel::Reader in(f);
    lib.file_size = in.remaining();
    lib.header = kel::read_library_header(in);
    if (!lib.header.complete) {
        std::fclose(f);
        fail(path + " is not a library file: it has " + std::to_string(lib.file_size) +
             " bytes, fewer than a library file's 21-byte header");
    }
    lib.walk = kel::walk_library_directory(in, lib.header.seed);
    return f;
}

// What the walk found wrong, for standard error, or "".
std::string damage_text(const Library &lib) {
    const kel::DirectoryWalk &w = lib.walk;
    std::string at = lib.path + ": the directory ends at offset " + std::to_string(w.position) + ", ";
    switch (w.end) {
    case kel::DirectoryWalk::End::end_of_file:
        return "";
    case kel::DirectoryWalk::End::cut_header:
        return at + "where " + std::to_string(w.left) + " bytes are left, too few for a 19-byte entry header";
    case kel::DirectoryWalk::End::bad_name_length:
        return at + "at an entry header whose name length is " + std::to_string(w.name_length) +
               " (1 to 12 allowed); " + std::to_string(w.left) + " bytes from there on are not read";
    case kel::DirectoryWalk::End::cut_data:
        return at + "inside the data of " + (printable(w.entries.back().name) ? w.entries.back().name : "?") +
               ", which needs " + std::to_string(w.left) + " bytes more than the file has";
    }
    return "";
}

// The toolkit's check: the password given (none: the empty one) must open it.
void require_password(const Library &lib, const Options &o) {
    std::string given = o.password.substr(0, kel::library_password_bytes);
    int32_t state = 0;
    if (kel::password_matches(lib.header.stored_password, lib.header.seed, given.c_str(), state)) return;
    if (!o.has_password) fail(lib.path + " has a password: give it with --password");
    fail("the password does not open " + lib.path);
}

int create(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, Allowed{true, true, false, false});
    if (o.args.size() < 2) refuse_usage("create needs OUT and at least one FILE");
    std::string out_path = o.args[0];
    std::vector<std::string> files(o.args.begin() + 1, o.args.end());

    std::string password = kel::upper_name(o.password);
    if (password.size() > kel::library_password_bytes)
        refuse("password has " + std::to_string(password.size()) + " characters; at most 15 can be stored");
    if (!printable(password) || password.find(' ') != std::string::npos)
        refuse("password must be printable ASCII without spaces");

    // Every name is checked before anything is read or written.
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const std::string &path : files) {
        size_t slash = path.find_last_of('/');
        std::string name = kel::upper_name(slash == std::string::npos ? path : path.substr(slash + 1));
        if (name.empty() || name.size() > kel::library_max_name)
            refuse("cannot store '" + path + "': its name must have 1 to 12 characters");
        if (std::string why = name_problem(name); !why.empty()) refuse("cannot store '" + path + "': " + why);
        if (!seen.insert(name).second) message("note: " + name + " is stored twice; loads find the first");
        names.push_back(name);
    }

    // Then every input: a regular file that can be read, of a size that
    // can be stored.
    std::vector<struct stat> inputs(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        std::string why;
        Input in(kel::open_regular_file(files[i].c_str(), &why));
        if (in.file == nullptr) fail("cannot read " + files[i] + ": " + why);
        ::fstat(::fileno(in.file), &inputs[i]);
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

    kel::SaveFile out(out_path.c_str());
    if (!out) {
        // The save path refuses what is not a regular file: say what it is.
        struct stat target {};
        std::string why = errno_text(out.error());
        if (::stat(out_path.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
            why = S_ISDIR(target.st_mode) ? "it is a folder" : "it is not a regular file (a FIFO, a device or a socket)";
        fail("cannot create " + out_path + ": " + why);
    }
    auto header = kel::make_library_header(seed, password);
    out.write(header.data(), header.size());
    std::vector<uint8_t> buffer(64 * 1024);
    for (size_t i = 0; i < files.size() && out.good(); ++i) {
        std::string why;
        Input in(kel::open_regular_file(files[i].c_str(), &why));
        struct stat st {};
        if (in.file == nullptr) fail("cannot read " + files[i] + ": " + why);
        ::fstat(::fileno(in.file), &st);
        if (st.st_size != inputs[i].st_size) fail("cannot read " + files[i] + ": it changed while being stored");
        auto size = static_cast<uint32_t>(st.st_size);
        auto entry = kel::make_entry_header(seed, names[i], size);
        out.write(entry.data(), entry.size());
        uint64_t copied = 0;
        while (out.good() && copied < size) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - copied));
            size_t got = std::fread(buffer.data(), 1, want, in.file);
            if (got != want) {
                fail("cannot read " + files[i] + ": " +
                     (std::ferror(in.file) ? errno_text(errno) : "it changed while being stored"));
            }
            out.write(buffer.data(), got);
            copied += got;
        }
    }
    if (!out.commit()) fail("cannot write " + out_path + ": " + errno_text(out.error()));
    return 0;
}

int list(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, Allowed{true, false, false, false});
    if (o.args.size() != 1) refuse_usage("list needs exactly one LIB");
    Library lib;
    Input f(open_library(o.args[0], lib));
    require_password(lib, o);
    // Which entries a load can find by name: the toolkit's listing says.
    std::vector<kel_lib_entry> listed(lib.walk.entries.size());
    int32_t n = klistlib(o.args[0].c_str(), o.password.empty() ? nullptr : o.password.c_str(), listed.data(),
                         static_cast<int32_t>(listed.size()));
    std::fprintf(io.out, "%-12s %10s %10s\n", "NAME", "SIZE", "OFFSET");
    for (size_t i = 0; i < lib.walk.entries.size(); ++i) {
        const kel::LibraryEntry &e = lib.walk.entries[i];
        bool truncated = static_cast<uint64_t>(e.offset) + e.size > lib.file_size;
        bool unreachable = static_cast<int32_t>(i) < n && listed[i].findable == 0;
        std::string shown = printable(e.name) ? e.name : "?";
        std::fprintf(io.out, "%-12s %10" PRIu32 " %10" PRId64 "%s%s\n", shown.c_str(), e.size, e.offset,
                     truncated ? "  (truncated)" : "", unreachable ? "  (no load finds this name)" : "");
    }
    if (lib.walk.damaged()) {
        message(damage_text(lib));
        return exit_failed;
    }
    return 0;
}

// Writes the data of entry e from the library f into name in the folder
// dir; false (with the message given) when it could not.
bool extract_entry(std::FILE *f, const Library &lib, const kel::LibraryEntry &e, int dir, const Options &o,
                   std::vector<uint8_t> &buffer) {
    const std::string shown = o.dir + "/" + e.name;
    struct stat st {};
    if (::fstatat(dir, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (st.st_dev == lib.st.st_dev && st.st_ino == lib.st.st_ino) {
            message(shown + " is the library being read; not extracted over it");
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            message(shown + " is a folder; not replaced");
            return false;
        }
        if (!o.overwrite) {
            message(shown + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " exists") +
                    "; not replaced (--overwrite replaces it)");
            return false;
        }
    }
    kel::SaveFile out(dir, e.name.c_str(), o.overwrite ? kel::SaveFile::Existing::replace : kel::SaveFile::Existing::keep);
    if (!out) {
        message("cannot create " + shown + ": " + errno_text(out.error()));
        return false;
    }
    if (::fseeko(f, static_cast<off_t>(e.offset), SEEK_SET) != 0) {
        out.discard();
        message("cannot read " + e.name + " from " + lib.path + ": " + errno_text(errno));
        return false;
    }
    uint64_t left = e.size;
    while (left > 0 && out.good()) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
        size_t got = std::fread(buffer.data(), 1, want, f);
        if (got != want) {
            out.discard();
            message("cannot read " + e.name + " from " + lib.path + ": " +
                    (std::ferror(f) ? errno_text(errno) : "the file ends inside it"));
            return false;
        }
        out.write(buffer.data(), got);
        left -= got;
    }
    if (!out.commit()) {
        if (out.error() == EEXIST)
            message(shown + " exists; not replaced (--overwrite replaces it)");
        else
            message("cannot write " + shown + ": " + errno_text(out.error()));
        return false;
    }
    return true;
}

// A folder descriptor, closed at the end of its scope.
struct Folder {
    int fd = -1;
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
};

int extract(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, Allowed{true, false, true, true});
    if (o.args.empty()) refuse_usage("extract needs LIB");
    std::string path = o.args[0];
    std::set<std::string> wanted;
    for (size_t i = 1; i < o.args.size(); ++i) wanted.insert(kel::upper_name(o.args[i]));

    Library lib;
    Input f(open_library(path, lib));
    require_password(lib, o);

    if (::mkdir(o.dir.c_str(), 0777) != 0 && errno != EEXIST) fail("cannot create the folder " + o.dir + ": " + errno_text(errno));
    Folder dir;
    dir.fd = ::open(o.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) fail("cannot open the folder " + o.dir + ": " + errno_text(errno));

    int status = 0;
    std::set<std::string> done;
    std::vector<uint8_t> buffer(64 * 1024);
    for (const kel::LibraryEntry &e : lib.walk.entries) {
        if (!wanted.empty() && wanted.count(e.name) == 0) continue;
        if (!done.insert(e.name).second) continue;  // a later entry of the same name
        // Entry names come from the file: only plain names inside the folder.
        if (std::string why = name_problem(e.name); !why.empty()) {
            message("skipped the entry " + quoted_name(e.name) + ": it cannot be a file in " + o.dir + ": " + why);
            status = exit_failed;
            continue;
        }
        if (static_cast<uint64_t>(e.offset) + e.size > lib.file_size) {
            message(e.name + " is truncated in " + path + "; not extracted");
            status = exit_failed;
            continue;
        }
        if (!extract_entry(f.file, lib, e, dir.fd, o, buffer)) status = exit_failed;
    }
    for (const std::string &name : wanted)
        if (done.count(name) == 0) {
            message(name + " is not in " + path);
            status = exit_failed;
        }
    if (lib.walk.damaged()) {
        message(damage_text(lib));
        status = exit_failed;
    }
    return status;
}

int check(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, Allowed{true, false, false, false});
    if (o.args.size() != 1 || !o.has_password) refuse_usage("check needs LIB and --password P");
    Library lib;
    Input f(open_library(o.args[0], lib));
    // As setpassword does, only the first 15 characters count.
    std::string given = o.password.substr(0, kel::library_password_bytes);
    int32_t state = 0;
    bool ok = kel::password_matches(lib.header.stored_password, lib.header.seed, given.c_str(), state);
    std::fprintf(io.out, "%s\n", ok ? "password accepted" : "password refused");
    if (lib.walk.damaged()) {
        message(damage_text(lib));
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
