// kellib: makes, lists, extracts and checks library files.
//
// It uses the toolkit's own scrambler and directory code, so what it writes
// is exactly what setlib and the loaders read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "library/library_format.h"
#include "io/reader.h"

namespace {

constexpr int exit_failed = 1;   // a file could not be read or written, a library is damaged
constexpr int exit_refused = 2;  // bad usage, a name or password that cannot be stored

const char usage_text[] =
    "usage: kellib create OUT [--password P] [--seed N] FILE...\n"
    "       kellib list LIB\n"
    "       kellib extract LIB [NAME...] [-C DIR]\n"
    "       kellib check LIB --password P\n"
    "\n"
    "create   writes the library file OUT holding each FILE under its base\n"
    "         name in upper case (1 to 12 printable ASCII characters), with\n"
    "         the password P (up to 15 printable characters, no spaces; none:\n"
    "         every password opens it) and the scrambler seed N (default:\n"
    "         random)\n"
    "list     prints the name, size and data offset of every entry\n"
    "extract  writes the entries (all, or those named) into DIR (default: the\n"
    "         current folder); of entries with one name the first is taken\n"
    "check    tells whether password P opens the library (exit code 0) or not (1)\n"
    "\n"
    "exit codes: 0 done, 1 a file could not be read or written, 2 refused\n";

[[noreturn]] void refuse(const std::string &message) {
    std::fprintf(stderr, "kellib: %s\n", message.c_str());
    std::exit(exit_refused);
}

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "kellib: %s\n", message.c_str());
    std::exit(exit_failed);
}

std::string errno_text() { return std::strerror(errno); }

bool printable(const std::string &s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// Names that could leave the target folder, or that no file can have.
bool safe_file_name(const std::string &name) {
    return !name.empty() && printable(name) && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

struct Options {
    std::vector<std::string> args;  // what is left after the options
    bool has_password = false;
    std::string password;
    bool has_seed = false;
    int32_t seed = 0;
    std::string dir = ".";
};

Options parse_options(int argc, char **argv, int from, bool allow_password, bool allow_seed, bool allow_dir) {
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
            if (i + 1 >= argc) refuse(std::string(what) + " needs a value");
            return argv[++i];
        };
        if (allow_password && a == "--password") {
            o.has_password = true;
            o.password = value("--password");
        } else if (allow_seed && a == "--seed") {
            std::string v = value("--seed");
            char *end = nullptr;
            errno = 0;
            long long n = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || errno != 0 || n < INT32_MIN || n > INT32_MAX)
                refuse("--seed needs a signed 32-bit number, not '" + v + "'");
            o.has_seed = true;
            o.seed = static_cast<int32_t>(n);
        } else if (allow_dir && a == "-C") {
            o.dir = value("-C");
        } else if (a.size() > 1 && a[0] == '-') {
            refuse("unknown option " + a + " (see kellib --help)");
        } else {
            o.args.push_back(a);
        }
    }
    return o;
}

std::FILE *open_library(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fail("cannot open " + path + ": " + errno_text());
    return f;
}

struct Library {
    kel::LibraryHeader header;
    std::vector<kel::LibraryEntry> entries;
    uint64_t file_size = 0;
};

Library read_library(std::FILE *f, const std::string &path) {
    Library lib;
    kel::Reader in(f);
    lib.file_size = in.remaining();
    lib.header = kel::read_library_header(in);
    if (!lib.header.complete) fail(path + " is not a library file (shorter than its 21-byte header)");
    lib.entries = kel::read_library_directory(in, lib.header.seed);
    return lib;
}

int create(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, true, true, false);
    if (o.args.size() < 2) refuse("create needs OUT and at least one FILE (see kellib --help)");
    std::string out_path = o.args[0];
    std::vector<std::string> files(o.args.begin() + 1, o.args.end());

    std::string password = kel::upper_name(o.password);
    if (password.size() > kel::library_password_bytes)
        refuse("password has " + std::to_string(password.size()) + " characters; at most 15 can be stored");
    if (!printable(password) || password.find(' ') != std::string::npos)
        refuse("password must be printable ASCII without spaces");

    // Every name is checked before anything is written.
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const std::string &path : files) {
        size_t slash = path.find_last_of('/');
        std::string name = kel::upper_name(slash == std::string::npos ? path : path.substr(slash + 1));
        if (name.empty() || name.size() > kel::library_max_name)
            refuse("cannot store '" + path + "': its name must have 1 to 12 characters");
        if (!safe_file_name(name)) refuse("cannot store '" + path + "': its name must be printable ASCII");
        if (!seen.insert(name).second)
            std::fprintf(stderr, "kellib: note: %s is stored twice; loads find the first\n", name.c_str());
        names.push_back(name);
    }

    // Creating OUT truncates it: it must not be one of the files to store.
    struct stat out_st {};
    if (::stat(out_path.c_str(), &out_st) == 0)
        for (const std::string &path : files) {
            struct stat in_st {};
            if (::stat(path.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)
                refuse("cannot write " + out_path + ": it is also one of the files to store (" + path + ")");
        }

    int32_t seed = o.seed;
    if (!o.has_seed) seed = static_cast<int32_t>(std::random_device{}() & 0x7fffffffu);

    std::FILE *out = std::fopen(out_path.c_str(), "wb");
    if (out == nullptr) fail("cannot create " + out_path + ": " + errno_text());
    auto header = kel::make_library_header(seed, password);
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
    std::vector<uint8_t> buffer(64 * 1024);
    for (size_t i = 0; i < files.size() && ok; ++i) {
        std::FILE *in = std::fopen(files[i].c_str(), "rb");
        struct stat st {};
        if (in == nullptr || ::fstat(::fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::string why = in == nullptr ? errno_text() : "not a regular file";
            if (in != nullptr) std::fclose(in);
            std::fclose(out);
            std::remove(out_path.c_str());
            fail("cannot read " + files[i] + ": " + why);
        }
        if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
            std::fclose(in);
            std::fclose(out);
            std::remove(out_path.c_str());
            refuse("cannot store " + files[i] + ": larger than 4 GiB");
        }
        auto size = static_cast<uint32_t>(st.st_size);
        auto entry = kel::make_entry_header(seed, names[i], size);
        ok = std::fwrite(entry.data(), 1, entry.size(), out) == entry.size();
        uint64_t copied = 0;
        while (ok && copied < size) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - copied));
            size_t got = std::fread(buffer.data(), 1, want, in);
            if (got != want) {
                std::fclose(in);
                std::fclose(out);
                std::remove(out_path.c_str());
                fail("cannot read " + files[i] + ": it changed while being stored");
            }
            ok = std::fwrite(buffer.data(), 1, got, out) == got;
            copied += got;
        }
        std::fclose(in);
    }
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::remove(out_path.c_str());
        fail("cannot write " + out_path + ": " + errno_text());
    }
    return 0;
}

int list(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, false, false, false);
    if (o.args.size() != 1) refuse("list needs exactly one LIB (see kellib --help)");
    std::FILE *f = open_library(o.args[0]);
    Library lib = read_library(f, o.args[0]);
    std::fclose(f);
    std::printf("%-12s %10s %10s\n", "NAME", "SIZE", "OFFSET");
    for (const kel::LibraryEntry &e : lib.entries) {
        bool truncated = static_cast<uint64_t>(e.offset) + e.size > lib.file_size;
        std::string shown = printable(e.name) ? e.name : "?";
        std::printf("%-12s %10" PRIu32 " %10" PRId64 "%s\n", shown.c_str(), e.size, e.offset,
                    truncated ? "  (truncated)" : "");
    }
    return 0;
}

int extract(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, false, false, true);
    if (o.args.empty()) refuse("extract needs LIB (see kellib --help)");
    std::string path = o.args[0];
    std::set<std::string> wanted;
    for (size_t i = 1; i < o.args.size(); ++i) wanted.insert(kel::upper_name(o.args[i]));

    std::FILE *f = open_library(path);
    Library lib = read_library(f, path);

    if (::mkdir(o.dir.c_str(), 0777) != 0 && errno != EEXIST) fail("cannot create " + o.dir + ": " + errno_text());
    int dir = ::open(o.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) fail("cannot open folder " + o.dir + ": " + errno_text());

    int status = 0;
    std::set<std::string> done;
    std::vector<uint8_t> buffer(64 * 1024);
    for (const kel::LibraryEntry &e : lib.entries) {
        if (!wanted.empty() && wanted.count(e.name) == 0) continue;
        if (!done.insert(e.name).second) continue;  // a later entry of the same name
        // Entry names come from the file: only plain names inside the folder.
        if (!safe_file_name(e.name)) {
            std::fprintf(stderr, "kellib: skipped an entry whose name is not a plain file name\n");
            status = exit_failed;
            continue;
        }
        if (static_cast<uint64_t>(e.offset) + e.size > lib.file_size) {
            std::fprintf(stderr, "kellib: %s is truncated in %s; not extracted\n", e.name.c_str(), path.c_str());
            status = exit_failed;
            continue;
        }
        int fd = ::openat(dir, e.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "kellib: cannot create %s: %s\n", e.name.c_str(), errno_text().c_str());
            status = exit_failed;
            continue;
        }
        bool ok = ::fseeko(f, static_cast<off_t>(e.offset), SEEK_SET) == 0;
        uint64_t left = e.size;
        while (ok && left > 0) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
            size_t got = std::fread(buffer.data(), 1, want, f);
            ok = got == want && ::write(fd, buffer.data(), got) == static_cast<ssize_t>(got);
            left -= got;
        }
        if (::close(fd) != 0) ok = false;
        if (!ok) {
            std::fprintf(stderr, "kellib: cannot write %s\n", e.name.c_str());
            status = exit_failed;
        }
    }
    for (const std::string &name : wanted)
        if (done.count(name) == 0) {
            std::fprintf(stderr, "kellib: %s is not in %s\n", name.c_str(), path.c_str());
            status = exit_failed;
        }
    ::close(dir);
    std::fclose(f);
    return status;
}

int check(int argc, char **argv) {
    Options o = parse_options(argc, argv, 2, true, false, false);
    if (o.args.size() != 1 || !o.has_password) refuse("check needs LIB and --password P (see kellib --help)");
    std::FILE *f = open_library(o.args[0]);
    kel::Reader in(f);
    kel::LibraryHeader header = kel::read_library_header(in);
    std::fclose(f);
    if (!header.complete) fail(o.args[0] + " is not a library file (shorter than its 21-byte header)");
    // As setpassword does, only the first 15 characters count.
    std::string given = o.password.substr(0, kel::library_password_bytes);
    int32_t state = 0;
    bool ok = kel::password_matches(header.stored_password, header.seed, given.c_str(), state);
    std::printf("%s\n", ok ? "password accepted" : "password refused");
    return ok ? 0 : exit_failed;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs(usage_text, stderr);
        return exit_refused;
    }
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (command == "create") return create(argc, argv);
    if (command == "list") return list(argc, argv);
    if (command == "extract") return extract(argc, argv);
    if (command == "check") return check(argc, argv);
    refuse("unknown command '" + command + "' (see kellib --help)");
}
