#!/usr/bin/env bash
# What the quick-start scripts print, without the builds they make:
#
#   scripts_test.sh demo SOURCE_DIR BIN_DIR
#       scripts/demo.sh in a scratch copy of scripts/, with a stand-in cmake
#       on PATH that prints a build's worth of lines and puts the programs
#       of BIN_DIR (scrolldemo and its data files) into build/bin/: one
#       line per step, the build's lines in the log it names, the whole log
#       on standard error when the build fails, scrolldemo headless without
#       a prompt it does not wait for; and every command of the README that
#       configures build/ gives the options demo.sh gives.
#   scripts_test.sh npm SOURCE_DIR
#       npm_registry_answers (scripts/common.sh) on a registry that refuses,
#       one that never answers, and one that answers 404 to npm ping.
#
# Exit status 0: passed, 1: failed, 77: skipped (the reason on a line
# "SKIPPED: ...").
set -uo pipefail
mode=$1 src=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kelos2-scripts-XXXXXX")
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

demo_test() {
    local bin
    bin=$(cd "$1" && pwd)
    mkdir -p "$work/tree/scripts" "$work/stubs"
    cp "$src/scripts/demo.sh" "$src/scripts/common.sh" "$work/tree/scripts/"
    # cmake: a build's worth of progress lines; --build links the programs
    # under test into build/bin/, or fails when DEMO_BUILD_FAILS is set.
    cat >"$work/stubs/cmake" <<EOF
#!/bin/sh
echo "\$*" >>"$work/cmake-calls"
i=0
while [ \$i -lt 60 ]; do i=\$((i + 1)); echo "[ \$i%] Building CXX object toolkit/part\$i.cpp.o"; done
case "\$1" in
    --build)
        [ -z "\${DEMO_BUILD_FAILS:-}" ] || { echo "part7.cpp:1: error: the build broke here" >&2; exit 2; }
        mkdir -p build/bin
        for f in scrolldemo street.pak run.spr; do ln -sf "$bin/\$f" build/bin/; done ;;
esac
EOF
    # Every package counts as installed: nothing is installed here.
    printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/stubs/dpkg-query"
    chmod +x "$work/stubs/cmake" "$work/stubs/dpkg-query"
    local run=(env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/stubs:$PATH" bash "$work/tree/scripts/demo.sh")

    (cd "$work" && "${run[@]}") >"$work/out" 2>"$work/err" </dev/null
    local rc=$? shot="$work/tree/build/scrolldemo-screenshot.bmp"
    local intro
    intro=$(printf '%s\n' "KEL Example #68a" "" \
        "This example shows how to make a scrolling image with depth.  It scrolls" \
        "each horizontal line of the ground by different amounts, the fastest" \
        "being closest to you.")
    local want
    want=$(printf '%s\n' "Building scrolldemo in build/ (Release; output in build/demo-build.log) ... done" \
        "No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set): running scrolldemo headless for 300 frames." \
        "$intro" "Screenshot of the last frame: $shot")
    [ $rc -eq 0 ] || fail "demo.sh ended with $rc: $(cat "$work/err")"
    [ "$(cat "$work/out")" = "$want" ] || fail "demo.sh printed:
$(cat "$work/out")
instead of:
$want"
    [ ! -s "$work/err" ] || fail "demo.sh wrote to standard error: $(cat "$work/err")"
    [ -s "$shot" ] || fail "no screenshot at $shot"
    [ "$(grep -c '^\[ *[0-9]*%\] Building' "$work/tree/build/demo-build.log" 2>/dev/null)" = 120 ] \
        || fail "build/demo-build.log does not hold the output of configuring and building"

    # The README's commands that configure build/ give demo.sh's options.
    local demo_options readme_line readme_options checked=0
    demo_options=$(grep -m 1 '^-S \. -B build ' "$work/cmake-calls" | tr ' ' '\n' | grep '^-D' | sort | tr '\n' ' ')
    [ -n "$demo_options" ] || fail "demo.sh configured build/ without options: $(cat "$work/cmake-calls")"
    while IFS= read -r readme_line; do
        readme_options=$(sed 's/&&.*//' <<<"$readme_line" | tr ' ' '\n' | grep '^-D' | sort | tr '\n' ' ')
        [ "$readme_options" = "$demo_options" ] \
            || fail "the README configures build/ with \"$readme_options\", demo.sh with \"$demo_options\": $readme_line"
        checked=$((checked + 1))
    done < <(grep -E '^(emcmake )?cmake -S \. -B build( |$)' "$src/README.md")
    [ $checked -gt 0 ] || fail "no command of the README configures build/"

    # A failing build: its whole output on standard error, exit status 1.
    rm -rf "$work/tree/build"
    (cd "$work" && DEMO_BUILD_FAILS=1 "${run[@]}") >"$work/out" 2>"$work/err" </dev/null
    rc=$?
    [ $rc -eq 1 ] || fail "demo.sh ended with $rc after a failed build instead of 1"
    [ "$(cat "$work/out")" = "Building scrolldemo in build/ (Release; output in build/demo-build.log) ... failed" ] \
        || fail "after a failed build demo.sh printed: $(cat "$work/out")"
    grep -q 'error: the build broke here' "$work/err" && [ "$(grep -c '%\] Building' "$work/err")" = 120 ] \
        || fail "the failed build's whole output is not on standard error: $(cat "$work/err")"
    echo "demo.sh: one line per step, $checked README commands configure build/ as it does"

    # On a terminal (script(1) gives it one) scrolldemo prompts, and waits
    # for the key: still running after 3 s without one, ended by one.
    if ! command -v script >/dev/null 2>&1; then
        echo "SKIPPED: script (util-linux) is not installed: scrolldemo on a terminal not tried"
        return
    fi
    local on_terminal=(env SDL_VIDEODRIVER=offscreen script -qec "cd '$bin' && ./scrolldemo --frames 3" /dev/null)
    timeout 3 "${on_terminal[@]}" >"$work/out" 2>&1 < <(sleep 4)
    rc=$?
    [ $rc -eq 124 ] || fail "scrolldemo on a terminal ended with $rc without a key: $(cat "$work/out")"
    (sleep 1; printf x) | timeout 20 "${on_terminal[@]}" >"$work/out" 2>&1
    rc=$?
    [ $rc -eq 0 ] || fail "scrolldemo on a terminal ended with $rc after a key: $(cat "$work/out")"
    [ "$(tr -d '\r' <"$work/out")" = "$intro"$'\n\nPress any key to begin.' ] \
        || fail "scrolldemo on a terminal printed: $(cat "$work/out")"
    echo "scrolldemo on a terminal: the prompt, and the wait for a key"
}

npm_test() {
    command -v npm >/dev/null 2>&1 || { echo "SKIPPED: npm is not installed"; exit 77; }
    command -v python3 >/dev/null 2>&1 || { echo "SKIPPED: python3 is not installed"; exit 77; }
    # shellcheck source=/dev/null
    source "$src/scripts/common.sh"
    export npm_config_cache="$work/npm-cache" npm_config_proxy="" npm_config_https_proxy="" \
        HTTP_PROXY="" HTTPS_PROXY="" http_proxy="" https_proxy="" NO_PROXY="127.0.0.1"
    # A port that takes connections and never answers, and one that answers
    # every request with 404: their numbers in ports.
    python3 - "$work/ports" <<'EOF' &
import http.server, os, socket, sys, threading
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(8)
class NotFound(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_error(404)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), NotFound)
with open(sys.argv[1] + ".part", "w") as f:
    f.write("%d %d\n" % (silent.getsockname()[1], server.server_port))
os.rename(sys.argv[1] + ".part", sys.argv[1])
threading.Timer(60, server.shutdown).start()
server.serve_forever()
EOF
    pids+=($!)
    local i silent_port notfound_port
    for i in $(seq 100); do [ -f "$work/ports" ] && break; sleep 0.1; done
    read -r silent_port notfound_port <"$work/ports" || { fail "the local servers did not start"; return; }

    local registry want out
    while IFS='|' read -r registry want; do
        npm_unreachable=""
        npm_config_registry=$registry npm_registry_answers >"$work/npm-out" 2>&1
        local rc=$?
        out=$(cat "$work/npm-out")
        [ -z "$out" ] || fail "$registry: npm_registry_answers printed: $out"
        if [ -z "$want" ]; then
            [ $rc -eq 0 ] || fail "$registry answers 404 to ping, which counts as an answer: $npm_unreachable"
        else
            [ $rc -ne 0 ] || fail "$registry: counted as answering"
            [ "$npm_unreachable" = "$want" ] || fail "$registry: \"$npm_unreachable\" instead of \"$want\""
        fi
    done <<EOF
http://127.0.0.1:9/|the npm registry http://127.0.0.1:9/ cannot be reached (ECONNREFUSED)
http://127.0.0.1:$silent_port/|the npm registry http://127.0.0.1:$silent_port/ cannot be reached (no answer within 5 s)
http://127.0.0.1:$notfound_port/|
EOF
    echo "npm_registry_answers: a refusing, a silent and a 404 registry"
}

case "$mode" in
    demo) demo_test "$3" ;;
    npm) npm_test ;;
    *) echo "usage: scripts_test.sh demo SOURCE_DIR BIN_DIR | npm SOURCE_DIR" >&2; exit 2 ;;
esac
[ $failures -eq 0 ]
