# Shared by the project's scripts: the Debian packages the project needs and
# a function that installs the missing ones, as root or through sudo.

# Building the toolkit, its tests and benchmarks.
KELOS2_BUILD_PACKAGES="g++ make cmake pkg-config binutils libgtest-dev libbenchmark-dev libsdl2-dev libspng-dev zlib1g-dev libimagequant-dev libopenmpt-dev"
# Running the whole suite: the fuzzers' compiler and runtime (and dpkg-dev,
# which unpacks the libspng source package they build), the window test,
# the font the README's kelfont example converts, the image tools whose files
# the format and sound tests read.
KELOS2_TEST_PACKAGES="clang libclang-rt-14-dev dpkg-dev xvfb xdotool x11-apps xfonts-base pcf2bdf netpbm imagemagick python3-pil sox"
# Making the Debian packages (scripts/package.sh).
KELOS2_PACKAGE_PACKAGES="dpkg-dev file"
# The WebAssembly build, its suite (GoogleTest from its sources) and its
# browser test (nodejs also runs npm, which
# some nodejs packages bring along and Debian's comes as its own package).
KELOS2_WEB_PACKAGES="emscripten python3 googletest"
KELOS2_BROWSER_TEST_PACKAGES="chromium nodejs"
# The peer libraries of the side-by-side benchmark (kelos2_peers), and what
# scripts/bench.sh writes its table and chart with.
KELOS2_PEER_PACKAGES="liballegro4-dev libsdl2-dev libsdl2-mixer-dev"
KELOS2_REPORT_PACKAGES="python3 gnuplot-nox util-linux"
# Fetching and unpacking Debian's source packages that builds compile
# themselves (debian_source below).
KELOS2_SOURCE_PACKAGES="dpkg-dev"
# The arm64 build of the suite: the cross compiler (its C and C++ libraries
# come with it) and qemu-user to run the programs; then, from Debian's arm64
# packages beside the machine's own (ensure_arm64_packages), the libraries
# of the platform layer, PNG and modules.
KELOS2_ARM64_PACKAGES="g++-aarch64-linux-gnu qemu-user googletest"
KELOS2_ARM64_LIBRARY_PACKAGES="libsdl2-dev:arm64 libspng-dev:arm64 zlib1g-dev:arm64"
KELOS2_ARM64_MODULE_PACKAGES="libopenmpt-dev:arm64"
# The Windows build of the suite: MinGW-w64's cross compiler (the posix
# threads flavour), Wine (64-bit) to run the programs, zip for its bundle.
KELOS2_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix wine64 googletest zip unzip"

kelos2_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the packages of one set that are missing, in one line of output
# ("Installing: ... done"); apt's own output goes to a log file, shown only
# when the install fails. Waits up to ten minutes for another install that
# holds the package manager's lock, and upgrades none of the packages that
# are already installed.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo"
        else
            echo "error: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
            return 1
        fi
    fi
    printf 'Installing: %s ... ' "${missing[*]}"
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/kelos2-apt-XXXXXX.log")
    local apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q -y)
    # The package lists' lock has no timeout of its own: a few tries.
    local try
    for try in 1 2 3 4 5 6; do
        "${apt[@]}" update >>"$log" 2>&1 && break
        [ "$try" -lt 6 ] && sleep 20
    done
    if "${apt[@]}" install --no-install-recommends --no-upgrade "${missing[@]}" >>"$log" 2>&1; then
        echo "done"
        rm -f "$log"
        return 0
    fi
    echo "failed"
    tail -n 20 "$log" >&2
    echo "(apt's whole output: $log)" >&2
    return 1
}

# Installs Debian's arm64 packages named (multiarch): adds the arm64
# architecture to dpkg once, and reads the package lists again only when
# that was new or a package is missing. Quick when all are installed.
ensure_arm64_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        printf 'Adding the arm64 architecture to dpkg ... '
        $sudo dpkg --add-architecture arm64 || { echo "failed"; return 1; }
        echo "done"
    fi
    ensure_packages "${missing[@]}"
}

# Parallel build and test jobs: KELOS2_JOBS, or one per processor.
jobs() { echo "${KELOS2_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# Runs a command (or a function) with the sanitizers' settings of the
# sanitizer suite and the fuzz targets: leaks reported, the first fault ends
# the program with a stack trace.
sanitizer_env() {
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
}

# npm, from its own Debian package where nodejs did not bring it.
ensure_npm() {
    command -v npm >/dev/null 2>&1 || ensure_packages npm
}

# True when npm's registry answers, asked through npm itself (npm ping with
# one try and a five-second limit), so that the registry, proxy and
# certificates of npm's configuration are the ones npm ci would use. Any
# HTTP answer counts, even an error status (a mirror without ping still
# serves packages). Otherwise sets npm_unreachable to one line saying which
# registry and why, and prints nothing.
npm_registry_answers() {
    local out rc=0 registry why
    out=$(timeout 10 npm ping --fetch-timeout=5000 --fetch-retries=0 --loglevel=error --logs-max=0 2>&1) || rc=$?
    [ "$rc" -eq 0 ] && return 0
    grep -Eiq 'code E[0-9]{3}$' <<<"$out" && return 0
    registry=$(npm config get registry 2>/dev/null || echo "npm's registry")
    if [ "$rc" -eq 124 ] || grep -qi 'timeout' <<<"$out"; then
        why="no answer within 5 s"
    else
        why=$(sed -En 's/^npm (error|ERR!) code //p' <<<"$out" | head -n 1)
    fi
    npm_unreachable="the npm registry $registry cannot be reached (${why:-npm ping failed})"
    return 1
}

# Debian's source packages that builds compile themselves (libspng for the
# fuzz build and the WebAssembly build, zlib for the WebAssembly build),
# each fetched once into build-sources/PACKAGE and kept there for every
# step and build that needs it.
kelos2_sources="$kelos2_root/build-sources"

# Runs apt-get with package lists of its own in DIR, made from the
# machine's deb entries as deb-src entries (one-line and deb822 forms), for
# machines whose package sources have no deb-src entry (their own
# configuration is left as it is).
private_apt() {
    local apt_dir=$1
    shift
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    rm -f "$apt_dir/sources.list.d/"*
    local f n=0
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" > "$apt_dir/sources.list.d/$((n += 1)).list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$((n += 1)).sources"
    done
    apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1 "$@"
}

# debian_source PACKAGE FILE: prints the folder of PACKAGE's source tree
# (the folder that holds FILE, a path such as spng/spng.c), fetched once
# with apt-get source into build-sources/PACKAGE/tree (dpkg-dev unpacks
# it): the machine's own deb-src entries first, then private ones. Prints
# nothing when it cannot be had (why: build-sources/PACKAGE/fetch.log).
debian_source() {
    local package=$1 file=$2
    local dir="$kelos2_sources/$package"
    if [ ! -f "$dir/tree/$file" ]; then
        rm -rf "$dir"
        mkdir -p "$dir/fetch"
        (
            cd "$dir/fetch"
            apt-get -q source "$package" || {
                private_apt "$kelos2_sources/apt" update && private_apt "$kelos2_sources/apt" source "$package"
            }
        ) > "$dir/fetch.log" 2>&1 || true
        local found
        found=$(find "$dir/fetch" -path "*/$file" -print 2>/dev/null | awk '{ print length, $0 }' | sort -n | head -n 1 | cut -d' ' -f2-)
        if [ -n "$found" ]; then
            mv "${found%/"$file"}" "$dir/tree"
            find "$dir/fetch" -maxdepth 1 -name '*.dsc' -printf '%f\n' | sed 's/\.dsc$//' | head -n 1 > "$dir/package"
            rm -rf "$dir/fetch"
        fi
    fi
    [ -f "$dir/tree/$file" ] && echo "$dir/tree"
    return 0
}
