// The display and keyboard layer in a web browser (WebAssembly, built with
// Emscripten and ASYNCIFY).
//
// The page is the terminal and the display: standard output and standard
// error go to its text area (the page's Module.print, and Module.printPartial
// for a line not yet ended when the browser gets its turn), the graphics mode is
// its <canvas> (Module.canvas), and its keyboard events feed one key queue
// that the key test, the key wait and the toolkit's key hook all read.
//
// Each unlock converts the 8-bit screen memory through a 256-entry RGBA
// table (kept up to date by kelp_set_colors, so only a register change
// touches it) into a 320 x 200 picture, draws that picture scaled with
// nearest-neighbour sampling into the largest centred rectangle of the
// picture's shape on the canvas, and then gives the browser its turn until
// the next animation frame. The waits (the key wait, the toolkit's sleep)
// give the browser its turn as well, and so does the key test when the
// browser has had none for a while, so a program written as one long loop
// runs unchanged.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kel_platform.h"
#include "kelos2.h"

namespace {

constexpr int kWidth = KELP_SCREEN_WIDTH;
constexpr int kHeight = KELP_SCREEN_HEIGHT;

// A key loop that never shows a frame still lets the page deliver its key
// events: the key test gives the browser a turn when it has had none for
// this long.
constexpr double kLongestWithoutTurnMs = 50.0;

struct Display {
    bool graphics = false;
    bool locked = false;
    std::vector<uint8_t> screen;
    std::vector<uint32_t> picture;  // RGBA bytes in memory order, as canvas image data wants them
    uint8_t registers[256][3] = {};
    uint32_t rgba[256] = {};
    std::string title = "kelos2";
    bool fullscreen = false;
    bool square_pixels = false;
};

Display display;
std::string last_error;
double last_turn_ms = 0.0;

void set_error(const std::string &what) { last_error = what; }

uint8_t expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

constexpr uint32_t kOpaqueBlack = 0xFF000000u;  // alpha in the fourth byte

}  // namespace

// --- The page side ---------------------------------------------------------
//
// Module.kelp holds what the page side keeps: the key queue, the 320 x 200
// picture canvas, the frame count and the timing figures. The page may read
// kelp.frames and kelp.stats; everything else is this file's own.

EM_JS(void, kelp_js_install, (), {
    if (Module.kelp) return;
    var kelp = {
        keys: [],
        keyWaiters: [],
        frames: 0,
        picture: null,
        image: null,
        imageBuffer: null,
        stats: { frames: 0, workMs: 0, convertMs: 0, showMs: 0, firstShownAt: 0, lastShownAt: 0 },
        resumedAt: 0,
        logEvery: 300
    };
    Module.kelp = kelp;

    // Key codes as the desktop backend gives them: the character of a
    // printable key (letters in lower case, the digits of the top row
    // whatever the shift), the control characters of Enter, Escape,
    // Backspace, Tab and Delete, and the scan-code-based codes of the
    // other keys.
    var named = {
        "Enter": 13, "Escape": 27, "Backspace": 8, "Tab": 9, "Delete": 127,
        "F1": 0x4000003A, "F2": 0x4000003B, "F3": 0x4000003C, "F4": 0x4000003D,
        "F5": 0x4000003E, "F6": 0x4000003F, "F7": 0x40000040, "F8": 0x40000041,
        "F9": 0x40000042, "F10": 0x40000043, "F11": 0x40000044, "F12": 0x40000045,
        "PrintScreen": 0x40000046, "Pause": 0x40000048, "Insert": 0x40000049,
        "Home": 0x4000004A, "PageUp": 0x4000004B, "End": 0x4000004D, "PageDown": 0x4000004E,
        "ArrowRight": 0x4000004F, "ArrowLeft": 0x40000050, "ArrowDown": 0x40000051, "ArrowUp": 0x40000052,
        "ContextMenu": 0x40000065
    };
    // Shift, Ctrl, Alt, the logo keys and the locks alone are no keystroke.
    var modifiers = {
        "Shift": 1, "Control": 1, "Alt": 1, "AltGraph": 1, "Meta": 1, "OS": 1, "Super": 1, "Hyper": 1,
        "Fn": 1, "CapsLock": 1, "NumLock": 1, "ScrollLock": 1, "Dead": 1, "Unidentified": 1, "Process": 1
    };
    kelp.keyCode = function(e) {
        var k = e.key;
        if (modifiers[k]) return null;
        if (named[k] !== undefined) return named[k];
        var digit = /^Digit([0-9])$/.exec(e.code || "");
        if (digit) return 48 + Number(digit[1]);
        var c = k.codePointAt(0);
        if (c === undefined || String.fromCodePoint(c).length !== k.length) return null;
        if (c >= 65 && c <= 90) c += 32;
        return c;
    };
    kelp.pushKey = function(code) {
        kelp.keys.push(code);
        var waiters = kelp.keyWaiters;
        kelp.keyWaiters = [];
        for (var i = 0; i < waiters.length; ++i) waiters[i]();
    };
    window.addEventListener("keydown", function(e) {
        var code = kelp.keyCode(e);
        if (code === null) return;
        kelp.pushKey(code);
        // The page's own use of the key (scrolling, a focused button) is
        // left out; browser shortcuts stay the browser's.
        if (!e.ctrlKey && !e.metaKey && !e.altKey && !/^F[0-9]+$/.test(e.key)) e.preventDefault();
    }, true);

    // The canvas's drawing buffer follows its size on the page, in device
    // pixels, and the last frame is drawn again after every change.
    var canvas = Module.canvas;
    if (canvas) {
        var fit = function() {
            var r = canvas.getBoundingClientRect();
            var ratio = window.devicePixelRatio || 1;
            var w = Math.max(1, Math.round(r.width * ratio)), h = Math.max(1, Math.round(r.height * ratio));
            if (canvas.width === w && canvas.height === h) return;
            canvas.width = w;
            canvas.height = h;
            _kelp_web_redraw();
        };
        kelp.fit = fit;
        if (window.ResizeObserver) new ResizeObserver(fit).observe(canvas);
        window.addEventListener("resize", fit);
        fit();
    }
});

// When main returns after it has waited, this runtime does not end by
// itself: it is ended here with main's result, so that atexit handlers
// and the output flush run and the page's Module.onExit learns the status.
EM_JS(void, kelp_js_exit_with_main, (), {
    if (typeof Asyncify === "undefined" || !Asyncify.whenDone || Asyncify.asyncPromiseHandlers) return;
    Asyncify.whenDone().then(function(status) {
        try {
            exit(status);
        } catch (e) {
            if (!(e instanceof ExitStatus)) throw e;
        }
    });
});

// What the program wrote to standard output or standard error after the
// last line's end (a prompt, say, written with fflush) goes to the page's
// Module.printPartial before the browser's turn, as a terminal would show
// it; whole lines reach the page's Module.print anyway.
EM_JS(void, kelp_js_flush_terminal, (), {
    if (!Module.printPartial) return;
    for (var fd = 1; fd <= 2; ++fd) {
        var pending = null;
        if (typeof FS !== "undefined" && FS.getStream) {
            var stream = FS.getStream(fd);
            if (stream && stream.tty) pending = stream.tty.output;
        } else if (typeof SYSCALLS !== "undefined" && SYSCALLS.buffers) {
            pending = SYSCALLS.buffers[fd];
        }
        if (pending && pending.length) {
            Module.printPartial(UTF8ArrayToString(pending, 0));
            pending.length = 0;
        }
    }
});

EM_JS(int, kelp_js_key_count, (), { return Module.kelp.keys.length; });

EM_JS(int, kelp_js_take_key, (), { return Module.kelp.keys.shift(); });

// Waits until a key arrives or ms milliseconds have passed.
EM_ASYNC_JS(void, kelp_js_wait_key_event, (int ms), {
    await new Promise(function(resolve) {
        var done = false;
        var finish = function() { if (!done) { done = true; resolve(); } };
        Module.kelp.keyWaiters.push(finish);
        setTimeout(finish, ms);
    });
});

EM_JS(int, kelp_js_canvas_width, (), { return Module.canvas ? Module.canvas.width : 0; });

EM_JS(int, kelp_js_canvas_height, (), { return Module.canvas ? Module.canvas.height : 0; });

// Draws the 320 x 200 RGBA picture at ptr into the rectangle x, y, w, h of
// the canvas, black around it. A null ptr clears the canvas.
EM_JS(void, kelp_js_show, (const uint32_t *ptr, int x, int y, int w, int h), {
    var canvas = Module.canvas;
    if (!canvas) return;
    var kelp = Module.kelp;
    var ctx = canvas.getContext("2d", { alpha: false });
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    if (!ptr) return;
    if (!kelp.picture) {
        kelp.picture = document.createElement("canvas");
        kelp.picture.width = 320;
        kelp.picture.height = 200;
    }
    if (!kelp.image || kelp.imageBuffer !== HEAPU8.buffer || kelp.imagePtr !== ptr) {
        kelp.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, 320 * 200 * 4), 320, 200);
        kelp.imageBuffer = HEAPU8.buffer;
        kelp.imagePtr = ptr;
    }
    kelp.picture.getContext("2d").putImageData(kelp.image, 0, 0);
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(kelp.picture, x, y, w, h);
    kelp.lastRect = { x: x, y: y, w: w, h: h };
});

// After a shown frame: counts it, keeps the timing figures (logged now and
// then on the console), and waits for the browser's next animation frame.
EM_ASYNC_JS(void, kelp_js_next_frame, (double convert_ms, double show_ms), {
    var kelp = Module.kelp;
    var s = kelp.stats;
    var now = performance.now();
    kelp.frames++;
    if (s.frames === 0) s.firstShownAt = now;
    else s.workMs += now - kelp.resumedAt;
    s.lastShownAt = now;
    s.frames++;
    s.convertMs += convert_ms;
    s.showMs += show_ms;
    if (s.frames % kelp.logEvery === 0) {
        var n = s.frames - 1;
        console.log("kelp: " + s.frames + " frames, " +
                    (1000 * n / (s.lastShownAt - s.firstShownAt)).toFixed(1) + " frames/s; per frame " +
                    (s.workMs / n).toFixed(3) + " ms of program time, of which " +
                    (s.convertMs / s.frames).toFixed(3) + " ms conversion and " +
                    (s.showMs / s.frames).toFixed(3) + " ms drawing on the canvas");
    }
    await new Promise(function(resolve) { requestAnimationFrame(function() { resolve(); }); });
    kelp.resumedAt = performance.now();
});

EM_JS(void, kelp_js_enter_graphics, (const char *title, int fullscreen), {
    document.title = UTF8ToString(title);
    if (fullscreen && Module.canvas && Module.canvas.requestFullscreen) {
        var p = Module.canvas.requestFullscreen();
        if (p && p.catch) p.catch(function() {});
    }
});

// --- The backend -----------------------------------------------------------

namespace {

// Gives the browser its turn for at least ms milliseconds.
void give_turn(uint32_t ms) {
    kelp_js_flush_terminal();
    emscripten_sleep(ms);
    last_turn_ms = emscripten_get_now();
}

void give_turn_if_starved() {
    if (emscripten_get_now() - last_turn_ms >= kLongestWithoutTurnMs) give_turn(0);
}

int keyhit_hook() { return kelp_key_waiting(); }

void sleep_hook(uint32_t milliseconds) { give_turn(milliseconds); }

// The page's keyboard is the program's only keyboard, in the graphics mode
// and outside it, and the toolkit's sleeps wait without holding up the
// page: both hooks are in place from the start.
struct Install {
    Install() {
        kelp_js_install();
        kelp_js_exit_with_main();
        kel_set_keyhit(keyhit_hook);
        kel_set_sleep(sleep_hook);
        last_turn_ms = emscripten_get_now();
    }
};
Install install;

void convert_screen() {
    const uint8_t *src = display.screen.data();
    uint32_t *dst = display.picture.data();
    const uint32_t *rgba = display.rgba;
    for (int i = 0; i < KELP_SCREEN_BYTES; ++i) dst[i] = rgba[src[i]];
}

void show_picture() {
    if (!display.graphics) {
        kelp_js_show(nullptr, 0, 0, 0, 0);
        return;
    }
    kelp_rect r = kelp_picture_rect(kelp_js_canvas_width(), kelp_js_canvas_height(), display.square_pixels);
    kelp_js_show(display.picture.data(), r.x, r.y, r.w, r.h);
}

int enter_graphics() {
    if (display.graphics) return 0;
    display.screen.assign(KELP_SCREEN_BYTES, 0);
    display.picture.assign(KELP_SCREEN_BYTES, kOpaqueBlack);
    std::memset(display.registers, 0, sizeof display.registers);
    for (uint32_t &c : display.rgba) c = kOpaqueBlack;
    display.graphics = true;
    display.locked = false;
    kelp_js_enter_graphics(display.title.c_str(), display.fullscreen);
    show_picture();
    return 0;
}

int leave_graphics() {
    if (!display.graphics) return 0;
    display.graphics = false;
    display.locked = false;
    display.screen.clear();
    display.screen.shrink_to_fit();
    display.picture.clear();
    display.picture.shrink_to_fit();
    show_picture();
    return 0;
}

}  // namespace

extern "C" {

// Called by the page side when the canvas changed size.
EMSCRIPTEN_KEEPALIVE void kelp_web_redraw(void) { show_picture(); }

int kelp_get_mode(kelp_mode *mode) {
    if (!mode) {
        set_error("no mode record given");
        return -1;
    }
    if (display.graphics) {
        *mode = kelp_graphics_mode();
        return 0;
    }
    // The page's text area stands for an 80 x 25 terminal.
    kelp_mode m{};
    m.type = KELP_MODE_COLOR;
    m.color_bits = 4;
    m.columns = 80;
    m.rows = 25;
    m.width = static_cast<uint16_t>(m.columns * 8);
    m.height = static_cast<uint16_t>(m.rows * 16);
    *mode = m;
    return 0;
}

int kelp_set_mode(const kelp_mode *mode) {
    if (!mode) {
        set_error("no mode given");
        return -1;
    }
    if (!(mode->type & KELP_MODE_GRAPHICS)) return leave_graphics();
    if (mode->color_bits != 8 || mode->width != kWidth || mode->height != kHeight) {
        set_error("only the 320 x 200 graphics mode with 256 colours is available");
        return -1;
    }
    return enter_graphics();
}

void kelp_set_window_options(const kelp_window_options *options) {
    if (!options) return;
    display.title = options->title ? options->title : "kelos2";
    display.fullscreen = options->fullscreen != 0;
    display.square_pixels = options->square_pixels != 0;
    // The page decides the canvas's size: the scale has no use here.
}

uint8_t *kelp_screen(void) { return display.graphics ? display.screen.data() : nullptr; }

void kelp_lock(void) { display.locked = true; }

void kelp_unlock(void) {
    if (!display.locked) return;
    display.locked = false;
    if (!display.graphics) return;
    const double t0 = emscripten_get_now();
    convert_screen();
    const double t1 = emscripten_get_now();
    show_picture();
    const double t2 = emscripten_get_now();
    kelp_js_flush_terminal();
    kelp_js_next_frame(t1 - t0, t2 - t1);
    last_turn_ms = emscripten_get_now();
}

void kelp_set_colors(int first, int count, const uint8_t *rgb) {
    if (!rgb) return;
    for (int i = 0; i < count; ++i) {
        int reg = first + i;
        if (reg < 0 || reg > 255) continue;
        for (int c = 0; c < 3; ++c) display.registers[reg][c] = static_cast<uint8_t>(rgb[i * 3 + c] & 63);
        display.rgba[reg] = kOpaqueBlack | static_cast<uint32_t>(expand6(display.registers[reg][2])) << 16 |
                            static_cast<uint32_t>(expand6(display.registers[reg][1])) << 8 |
                            expand6(display.registers[reg][0]);
    }
}

int kelp_key_waiting(void) {
    give_turn_if_starved();
    return kelp_js_key_count() > 0;
}

int kelp_wait_key(void) {
    kelp_js_flush_terminal();
    while (kelp_js_key_count() == 0) {
        kelp_js_wait_key_event(100);
        last_turn_ms = emscripten_get_now();
    }
    return kelp_js_take_key();
}

// An 8-bit BMP, bottom-up, its palette the colour registers.
int kelp_save_screenshot(const char *path) {
    if (!display.graphics) {
        set_error("not in the graphics mode");
        return -1;
    }
    constexpr uint32_t kHeader = 14 + 40 + 256 * 4;
    constexpr uint32_t kFileSize = kHeader + KELP_SCREEN_BYTES;
    uint8_t head[kHeader] = {};
    auto put16 = [&](size_t at, uint32_t v) {
        head[at] = static_cast<uint8_t>(v);
        head[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    head[0] = 'B';
    head[1] = 'M';
    put32(2, kFileSize);
    put32(10, kHeader);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    put16(26, 1);
    put16(28, 8);
    put32(34, KELP_SCREEN_BYTES);
    put32(38, 2835);  // 72 dots per inch
    put32(42, 2835);
    put32(46, 256);
    for (int i = 0; i < 256; ++i) {
        uint8_t *e = head + 54 + i * 4;
        e[0] = expand6(display.registers[i][2]);
        e[1] = expand6(display.registers[i][1]);
        e[2] = expand6(display.registers[i][0]);
    }
    std::FILE *f = std::fopen(path, "wb");
    if (!f) {
        set_error(std::string("cannot create ") + path);
        return -1;
    }
    bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    for (int y = kHeight - 1; ok && y >= 0; --y)
        ok = std::fwrite(display.screen.data() + static_cast<size_t>(y) * kWidth, 1, kWidth, f) == kWidth;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        set_error(std::string("cannot write ") + path);
        return -1;
    }
    return 0;
}

const char *kelp_error(void) { return last_error.c_str(); }

void *kelp_sdl_window(void) { return nullptr; }

}  // extern "C"
