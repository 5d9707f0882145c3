// The display and keyboard backend in a web browser (WebAssembly, built
// with Emscripten and ASYNCIFY).
//
// The page is the terminal and the display: standard output and standard
// error go to its text area (the page's Module.print, and Module.printPartial
// for a line not yet ended when the browser gets its turn), the graphics mode is
// its <canvas> (Module.canvas), and its keyboard and mouse events and what
// changed on its gamepads (the Gamepad API, read once a frame) go into one
// queue on the page side that pump() hands to the front end
// (kel_platform_shared.cpp), in the graphics mode and outside it.
//
// A frame the front end hands over is converted, when it changed, through a
// 256-entry RGBA table into a picture of the screen's size, drawn scaled
// with nearest-neighbour sampling into the place the front end chose, and
// after a frame of the program's the browser gets its turn until the next
// animation frame. The waits (the key wait, the frame wait, the toolkit's
// sleep) give the browser its turn as well, and so does reading events
// when the browser has had none for a while, so a program written as one
// long loop runs unchanged.
#include <emscripten.h>

#include <cstddef>
#include <cstdio>

#include "backend.h"
#include "core/buffer.h"
#include "frame_convert.h"
#include "kel_platform.h"
#include "kelos2.h"

namespace {

// A key loop that never shows a frame still lets the page deliver its
// events: reading them gives the browser a turn when it has had none for
// this long.
constexpr double kLongestWithoutTurnMs = 50.0;

struct Display {
    bool open = false;
    int width = 0, height = 0;
    kel::Buffer<uint32_t> picture;  // RGBA bytes in memory order, as canvas image data wants them
};

Display display;
double last_turn_ms = 0.0;

constexpr uint32_t kOpaqueBlack = 0xFF000000u;  // alpha in the fourth byte

}  // namespace

// --- The page side ---------------------------------------------------------
//
// Module.kelp holds what the page side keeps: the event queue, the picture
// canvas, the frame count and the timing figures. The page may read
// kelp.frames, kelp.stats and kelp.lastRect; everything else is this
// file's own.

EM_JS(void, kelp_js_install, (), {
    if (Module.kelp) return;
    var kelp = {
        events: [],
        waiters: [],
        frames: 0,
        picture: null,
        image: null,
        imageBuffer: null,
        textInput: true,
        stats: { frames: 0, workMs: 0, convertMs: 0, showMs: 0, firstShownAt: 0, lastShownAt: 0 },
        resumedAt: 0,
        logEvery: 300
    };
    Module.kelp = kelp;

    // Scan codes (the desktop's, by place on the keyboard) of the page's
    // key codes.
    var scans = {
        "Enter": 40, "Escape": 41, "Backspace": 42, "Tab": 43, "Space": 44, "Minus": 45, "Equal": 46,
        "BracketLeft": 47, "BracketRight": 48, "Backslash": 49, "Semicolon": 51, "Quote": 52, "Backquote": 53,
        "Comma": 54, "Period": 55, "Slash": 56, "CapsLock": 57, "PrintScreen": 70, "ScrollLock": 71, "Pause": 72,
        "Insert": 73, "Home": 74, "PageUp": 75, "Delete": 76, "End": 77, "PageDown": 78, "ArrowRight": 79,
        "ArrowLeft": 80, "ArrowDown": 81, "ArrowUp": 82, "NumLock": 83, "NumpadDivide": 84, "NumpadMultiply": 85,
        "NumpadSubtract": 86, "NumpadAdd": 87, "NumpadEnter": 88, "Numpad0": 98, "NumpadDecimal": 99,
        "IntlBackslash": 100, "ContextMenu": 101, "ControlLeft": 224, "ShiftLeft": 225, "AltLeft": 226,
        "MetaLeft": 227, "ControlRight": 228, "ShiftRight": 229, "AltRight": 230, "MetaRight": 231
    };
    for (var i = 0; i < 26; ++i) scans["Key" + String.fromCharCode(65 + i)] = 4 + i;
    for (var i = 1; i <= 9; ++i) { scans["Digit" + i] = 29 + i; scans["Numpad" + i] = 88 + i; }
    scans["Digit0"] = 39;
    for (var i = 1; i <= 12; ++i) scans["F" + i] = 57 + i;
    kelp.scanCode = function(e) { var s = scans[e.code || ""]; return s === undefined ? 0 : s; };

    // Key symbols as the desktop backend gives them: the character of a
    // printable key (letters in lower case, the digits of the top row
    // whatever the shift), the control characters of Enter, Escape,
    // Backspace, Tab and Delete, and the scan code with bit 30 of the other
    // keys, the modifiers included.
    var named = { "Enter": 13, "Escape": 27, "Backspace": 8, "Tab": 9, "Delete": 127 };
    var unnamed = { "Dead": 1, "Unidentified": 1, "Process": 1, "Fn": 1, "Hyper": 1, "Super": 1 };
    kelp.keyCode = function(e, scan) {
        var k = e.key;
        if (named[k] !== undefined) return named[k];
        if (unnamed[k]) return 0;
        var digit = /^Digit([0-9])$/.exec(e.code || "");
        if (digit) return 48 + Number(digit[1]);
        var c = k.codePointAt(0);
        if (c === undefined || String.fromCodePoint(c).length !== k.length) return scan ? (scan | 0x40000000) : 0;
        if (c >= 65 && c <= 90) c += 32;
        return c;
    };
    kelp.mods = function(e) {
        return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0);
    };
    // An event: [kind, a, b, c, d, e] (kinds as pump() reads them) and a text.
    kelp.push = function(rec, text) {
        kelp.events.push({ rec: rec, text: text || "" });
        if (kelp.events.length > 1024) kelp.events.shift();
        var waiters = kelp.waiters;
        kelp.waiters = [];
        for (var i = 0; i < waiters.length; ++i) waiters[i]();
    };
    var onKey = function(e, down) {
        var scan = kelp.scanCode(e);
        var code = kelp.keyCode(e, scan);
        if (!scan && !code) return;
        kelp.push([1, scan, code, down ? 1 : 0, e.repeat ? 1 : 0, kelp.mods(e)]);
        if (down && kelp.textInput && !e.ctrlKey && !e.metaKey && e.key && e.key.length > 0 &&
            String.fromCodePoint(e.key.codePointAt(0)).length === e.key.length && e.key.codePointAt(0) >= 32)
            kelp.push([2, 0, 0, 0, 0, 0], e.key);
        // The page's own use of the key (scrolling, a focused button) is
        // left out; browser shortcuts stay the browser's.
        if (!e.ctrlKey && !e.metaKey && !e.altKey && !/^F[0-9]+$/.test(e.key)) e.preventDefault();
    };
    window.addEventListener("keydown", function(e) { onKey(e, true); }, true);
    window.addEventListener("keyup", function(e) { onKey(e, false); }, true);

    // Gamepads: navigator.getGamepads() read once a frame (at the first
    // reading of events after an animation frame, or 50 ms after the last
    // look when no frame is shown), what changed going into the queue:
    // [6, index, mapped, axes, buttons, rumble] with the gamepad's id as the
    // text when one comes, [7, index, button, down, value] for a button
    // (value 0-32767, as far as it is pressed), [8, index, axis, value] for
    // an axis (-32768 to 32767), [9, index] when one goes.
    kelp.pads = {};
    kelp.padsFrame = -1;
    kelp.padsPolledAt = -1e9;
    var axisValue = function(v) {
        v = Number(v) || 0;
        return Math.max(-32768, Math.min(32767, Math.round(v < 0 ? v * 32768 : v * 32767)));
    };
    var buttonValue = function(b) {
        var v = typeof b === "object" && b ? Number(b.value) || 0 : Number(b) || 0;
        return Math.max(0, Math.min(32767, Math.round(v * 32767)));
    };
    var buttonDown = function(b) {
        return typeof b === "object" && b ? !!b.pressed : Number(b) > 0.5;
    };
    kelp.pollPads = function() {
        var now = performance.now();
        if (kelp.padsFrame === kelp.frames && now - kelp.padsPolledAt < 50) return;
        kelp.padsFrame = kelp.frames;
        kelp.padsPolledAt = now;
        var list = [];
        try {
            list = (navigator.getGamepads && navigator.getGamepads()) || [];
        } catch (e) {
            list = [];
        }
        var seen = {};
        for (var i = 0; i < list.length; ++i) {
            var g = list[i];
            if (!g || g.connected === false) continue;
            var index = typeof g.index === "number" ? g.index : i;
            var axes = g.axes || [], buttons = g.buttons || [];
            var was = kelp.pads[index];
            if (was && (was.id !== g.id || was.mapped !== (g.mapping === "standard"))) {
                kelp.push([9, index, 0, 0, 0, 0]);
                was = null;
            }
            if (!was) {
                was = kelp.pads[index] = { id: g.id, mapped: g.mapping === "standard", axes: [], buttons: [] };
                for (var a = 0; a < axes.length; ++a) was.axes.push(0);
                for (var b = 0; b < buttons.length; ++b) was.buttons.push([false, 0]);
                kelp.push([6, index, was.mapped ? 1 : 0, axes.length, buttons.length, g.vibrationActuator ? 1 : 0],
                          String(g.id || ""));
            }
            seen[index] = true;
            for (var b = 0; b < was.buttons.length && b < buttons.length; ++b) {
                var down = buttonDown(buttons[b]), value = buttonValue(buttons[b]);
                if (down === was.buttons[b][0] && value === was.buttons[b][1]) continue;
                was.buttons[b] = [down, value];
                kelp.push([7, index, b, down ? 1 : 0, value, 0]);
            }
            for (var a = 0; a < was.axes.length && a < axes.length; ++a) {
                var v = axisValue(axes[a]);
                if (v === was.axes[a]) continue;
                was.axes[a] = v;
                kelp.push([8, index, a, v, 0, 0]);
            }
        }
        for (var key in kelp.pads) {
            if (seen[key]) continue;
            delete kelp.pads[key];
            kelp.push([9, Number(key), 0, 0, 0, 0]);
        }
    };
    kelp.rumble = function(index, low, high, ms) {
        var list = (navigator.getGamepads && navigator.getGamepads()) || [];
        for (var i = 0; i < list.length; ++i) {
            var g = list[i];
            if (!g || (typeof g.index === "number" ? g.index : i) !== index) continue;
            if (!g.vibrationActuator || !g.vibrationActuator.playEffect) return 0;
            var p = g.vibrationActuator.playEffect("dual-rumble", {
                duration: ms, strongMagnitude: low / 65535, weakMagnitude: high / 65535 });
            if (p && p.catch) p.catch(function() {});
            return 1;
        }
        return 0;
    };

    // The canvas's drawing buffer follows its size on the page, in device
    // pixels, and the last frame is drawn again after every change. Mouse
    // positions and motion are given in those pixels.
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
        var at = function(e) {
            var r = canvas.getBoundingClientRect();
            var sx = r.width > 0 ? canvas.width / r.width : 1, sy = r.height > 0 ? canvas.height / r.height : 1;
            return { x: Math.floor((e.clientX - r.left) * sx), y: Math.floor((e.clientY - r.top) * sy),
                     dx: Math.round((e.movementX || 0) * sx), dy: Math.round((e.movementY || 0) * sy) };
        };
        canvas.addEventListener("mousemove", function(e) {
            var p = at(e);
            kelp.push([3, p.x, p.y, p.dx, p.dy, 0]);
        });
        var button = function(e, down) {
            var p = at(e);
            var b = [1, 2, 3, 4, 5][e.button];
            if (b !== undefined) kelp.push([4, b, down ? 1 : 0, p.x, p.y, 0]);
            e.preventDefault();
        };
        canvas.addEventListener("mousedown", function(e) { button(e, true); });
        window.addEventListener("mouseup", function(e) { if (e.target === canvas) button(e, false); });
        canvas.addEventListener("contextmenu", function(e) { e.preventDefault(); });
        canvas.addEventListener("wheel", function(e) {
            var sx = e.deltaX > 0 ? 1 : e.deltaX < 0 ? -1 : 0, sy = e.deltaY > 0 ? -1 : e.deltaY < 0 ? 1 : 0;
            if (sx || sy) kelp.push([5, sx, sy, 0, 0, 0]);
            e.preventDefault();
        }, { passive: false });
    }
});

// Takes the oldest event of the page's queue into rec (six numbers) and
// text (up to text_size - 1 bytes of UTF-8 and a null); 0 when there is none.
EM_JS(int, kelp_js_take_event, (int *rec, char *text, int text_size), {
    var e = Module.kelp.events.shift();
    if (!e) return 0;
    for (var i = 0; i < 6; ++i) HEAP32[(rec >> 2) + i] = e.rec[i];
    stringToUTF8(e.text, text, text_size);
    return 1;
});

// Reads the gamepads when a frame has passed since the last look.
EM_JS(void, kelp_js_poll_pads, (), { Module.kelp.pollPads(); });

// Rumbles the gamepad at index; 0 when it cannot.
EM_JS(int, kelp_js_rumble, (int index, int low, int high, int ms), {
    return Module.kelp.rumble(index, low, high, ms);
});

// Waits until an event arrives or ms milliseconds have passed.
EM_ASYNC_JS(void, kelp_js_wait_event, (int ms), {
    await new Promise(function(resolve) {
        var done = false;
        var finish = function() { if (!done) { done = true; resolve(); } };
        Module.kelp.waiters.push(finish);
        setTimeout(finish, ms);
    });
});

// Sound: a WebAudio context at the output's rate whose script processor
// plays the frames the program's thread hands it (kelp_js_audio_push), and
// silence when there are none. Browsers start a context only after the
// page's first key or click: until then it holds what it was given.
// window.kelpAudioRecord set true before the program starts keeps every
// frame given in Module.kelpAudio.recorded, for the browser test.
EM_JS(int, kelp_js_audio_open, (int rate), {
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return 0;
    let ctx;
    try {
        ctx = new AC({sampleRate: rate});
    } catch (e) {
        return 0;
    }
    const a = {ctx: ctx, queue: [], at: 0, queued: 0, given: 0, recorded: window.kelpAudioRecord ? [] : null};
    a.node = ctx.createScriptProcessor(1024, 0, 2);
    a.node.onaudioprocess = (e) => {
        const left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
        for (let i = 0; i < left.length; ++i) {
            const chunk = a.queue[0];
            if (!chunk) {
                left[i] = right[i] = 0;
                continue;
            }
            left[i] = chunk[a.at] / 32768;
            right[i] = chunk[a.at + 1] / 32768;
            a.at += 2;
            a.queued -= 1;
            if (a.at >= chunk.length) {
                a.queue.shift();
                a.at = 0;
            }
        }
    };
    a.node.connect(ctx.destination);
    a.resume = () => {
        if (ctx.state === "suspended") ctx.resume();
    };
    for (const kind of ["keydown", "mousedown", "pointerdown", "touchstart"]) window.addEventListener(kind, a.resume, true);
    a.resume();
    Module.kelpAudio = a;
    return 1;
});

EM_JS(void, kelp_js_audio_push, (const int16_t *frames, int n), {
    const a = Module.kelpAudio;
    if (!a) return;
    const chunk = HEAP16.slice(frames >> 1, (frames >> 1) + 2 * n);
    a.queue.push(chunk);
    a.queued += n;
    a.given += n;
    if (a.recorded) a.recorded.push(chunk);
});

EM_JS(int, kelp_js_audio_queued, (), { return Module.kelpAudio ? Module.kelpAudio.queued : 0; });

EM_JS(void, kelp_js_audio_close, (), {
    const a = Module.kelpAudio;
    if (!a) return;
    for (const kind of ["keydown", "mousedown", "pointerdown", "touchstart"]) window.removeEventListener(kind, a.resume, true);
    a.node.disconnect();
    a.ctx.close();
    Module.kelpAudioClosed = a;  // what it was given stays for a look
    Module.kelpAudio = null;
});

EM_JS(int, kelp_js_canvas_width, (), { return Module.canvas ? Module.canvas.width : 0; });

EM_JS(int, kelp_js_canvas_height, (), { return Module.canvas ? Module.canvas.height : 0; });

// Draws the width x height RGBA picture at ptr into the rectangle x, y, w, h
// of the canvas, black around it. A null ptr clears the canvas.
EM_JS(void, kelp_js_show, (const uint32_t *ptr, int width, int height, int x, int y, int w, int h), {
    var canvas = Module.canvas;
    if (!canvas) return;
    var kelp = Module.kelp;
    var ctx = canvas.getContext("2d", { alpha: false });
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    if (!ptr) return;
    if (!kelp.picture) kelp.picture = document.createElement("canvas");
    if (kelp.picture.width !== width || kelp.picture.height !== height) {
        kelp.picture.width = width;
        kelp.picture.height = height;
        kelp.image = null;
    }
    if (!kelp.image || kelp.imageBuffer !== HEAPU8.buffer || kelp.imagePtr !== ptr) {
        kelp.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, width * height * 4), width, height);
        kelp.imageBuffer = HEAPU8.buffer;
        kelp.imagePtr = ptr;
    }
    kelp.picture.getContext("2d").putImageData(kelp.image, 0, 0);
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(kelp.picture, x, y, w, h);
    kelp.lastRect = { x: x, y: y, w: w, h: h };
});

EM_JS(void, kelp_js_set_cursor, (int show), {
    if (Module.canvas) Module.canvas.style.cursor = show ? "" : "none";
});

EM_JS(void, kelp_js_set_relative, (int on), {
    var canvas = Module.canvas;
    if (!canvas) return;
    if (on && canvas.requestPointerLock) {
        var p = canvas.requestPointerLock();
        if (p && p.catch) p.catch(function() {});
    } else if (!on && document.exitPointerLock && document.pointerLockElement === canvas) {
        document.exitPointerLock();
    }
});

EM_JS(void, kelp_js_text_input, (int on), { Module.kelp.textInput = !!on; });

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

// The page's keyboard is the program's only keyboard, in the graphics mode
// and outside it, and the toolkit's sleeps wait without holding up the
// page: both hooks are in place from the start.
struct Install {
    Install() {
        kelp_js_install();
        kelp_js_exit_with_main();
        kel_set_keyhit(keyhit_hook);
        kel_set_sleep(kelp_sleep);
        last_turn_ms = emscripten_get_now();
    }
};
Install install;

}  // namespace

extern "C" {

// Called by the page side when the canvas changed size.
EMSCRIPTEN_KEEPALIVE void kelp_web_redraw(void) {
    if (display.open)
        kelp_front::redraw();
    else
        kelp_js_show(nullptr, 0, 0, 0, 0, 0, 0);
}

}  // extern "C"

namespace kelp_backend {

bool open(const Opening &o, Why *why) {
    display.picture.clear();
    if (!display.picture.resize(static_cast<size_t>(o.width) * o.height, kOpaqueBlack)) {
        std::snprintf(why->text, sizeof why->text, "out of memory for the picture");
        return false;
    }
    display.open = true;
    display.width = o.width;
    display.height = o.height;
    kelp_js_enter_graphics(o.title, o.fullscreen);
    return true;
}

bool audio_open(int rate, int, Why *why) {
    if (kelp_js_audio_open(rate)) return true;
    std::snprintf(why->text, sizeof why->text, "the browser has no WebAudio");
    return false;
}
void audio_close() { kelp_js_audio_close(); }
// The mixer runs on the program's thread here: nothing to hold off.
void audio_lock() {}
void audio_unlock() {}
bool audio_pushes() { return true; }
int audio_queued() { return kelp_js_audio_queued(); }
void audio_push(const int16_t *frames, int n) { kelp_js_audio_push(frames, n); }

void close() {
    display = Display{};
    kelp_js_show(nullptr, 0, 0, 0, 0, 0, 0);
}

void drawable_size(int *w, int *h) {
    *w = kelp_js_canvas_width();
    *h = kelp_js_canvas_height();
}

void present(const Frame &f) {
    if (!display.open || f.width != display.width || f.height != display.height) return;
    const double t0 = emscripten_get_now();
    if (f.convert) {
        uint32_t rgba[256];
        for (int i = 0; i < 256; ++i)
            rgba[i] = kOpaqueBlack | (f.colors[i] & 0xFFu) << 16 | (f.colors[i] & 0xFF00u) | (f.colors[i] >> 16 & 0xFFu);
        kelp_frame::convert_frame(reinterpret_cast<uint8_t *>(display.picture.data()), ptrdiff_t{f.width} * 4, f.pixels,
                                  f.width, f.height, rgba);
    }
    const double t1 = emscripten_get_now();
    kelp_js_show(display.picture.data(), f.width, f.height, f.place.x, f.place.y, f.place.w, f.place.h);
    const double t2 = emscripten_get_now();
    if (!f.counts_as_frame) return;
    kelp_js_flush_terminal();
    kelp_js_next_frame(t1 - t0, t2 - t1);
    last_turn_ms = emscripten_get_now();
}

// The standard mapping's buttons as the layout's: the triggers (6 and 7)
// are axes, -1.
constexpr int kStandardButtons[] = {KELP_PAD_A, KELP_PAD_B, KELP_PAD_X, KELP_PAD_Y, KELP_PAD_LEFT_SHOULDER,
                                    KELP_PAD_RIGHT_SHOULDER, -1, -1, KELP_PAD_BACK, KELP_PAD_START,
                                    KELP_PAD_LEFT_STICK, KELP_PAD_RIGHT_STICK, KELP_PAD_UP, KELP_PAD_DOWN,
                                    KELP_PAD_LEFT, KELP_PAD_RIGHT, KELP_PAD_GUIDE};
constexpr int kStandardButtonCount = static_cast<int>(sizeof kStandardButtons / sizeof kStandardButtons[0]);

// Which gamepads have the standard mapping, by the page's index (those
// past the table count as without).
constexpr int kMostPads = 64;
bool standard_pad[kMostPads] = {};

void pad_event(const int *rec, const char *text) {
    const int index = rec[1];
    const bool standard = index >= 0 && index < kMostPads && standard_pad[index];
    switch (rec[0]) {
    case 6: {
        const bool mapped = rec[2] != 0 && index >= 0 && index < kMostPads;
        // The id cut to 32 bytes is the kind; the name is the whole id.
        char kind[33] = {};
        std::snprintf(kind, sizeof kind, "%.32s", text);
        const kelp_front::ControllerKind k{text, kind, mapped, rec[3], rec[4], 0, rec[5] != 0};
        if (index >= 0 && index < kMostPads) standard_pad[index] = mapped;
        kelp_front::controller_added(index, k);
        break;
    }
    case 7:
        kelp_front::joy_button(index, rec[2], rec[3] != 0);
        if (!standard || rec[2] < 0 || rec[2] >= kStandardButtonCount) break;
        if (kStandardButtons[rec[2]] >= 0)
            kelp_front::pad_button(index, kStandardButtons[rec[2]], rec[3] != 0);
        else
            kelp_front::pad_axis(index, rec[2] == 6 ? KELP_PAD_AXIS_TRIGGER_LEFT : KELP_PAD_AXIS_TRIGGER_RIGHT, rec[4]);
        break;
    case 8:
        kelp_front::joy_axis(index, rec[2], rec[3]);
        if (standard && rec[2] >= 0 && rec[2] < 4) kelp_front::pad_axis(index, rec[2], rec[3]);  // the same four, in order
        break;
    case 9:
        kelp_front::controller_removed(index);
        if (index >= 0 && index < kMostPads) standard_pad[index] = false;
        break;
    default:
        break;
    }
}

void pump() {
    give_turn_if_starved();
    kelp_js_poll_pads();
    int rec[6];
    char text[64];
    while (kelp_js_take_event(rec, text, sizeof text)) {
        switch (rec[0]) {
        case 1:
            kelp_front::key(rec[1], rec[2], rec[3] != 0, rec[4] != 0, rec[5]);
            break;
        case 2:
            kelp_front::text(text);
            break;
        case 3:
            if (display.open) kelp_front::mouse_move(rec[1], rec[2], rec[3], rec[4]);
            break;
        case 4:
            if (display.open) kelp_front::mouse_button(rec[1], rec[2] != 0, rec[3], rec[4]);
            break;
        case 5:
            if (display.open) kelp_front::mouse_wheel(rec[1], rec[2]);
            break;
        case 6:
        case 7:
        case 8:
        case 9:
            pad_event(rec, text);
            break;
        default:
            break;
        }
    }
}

void wait_event(uint32_t ms) {
    kelp_js_flush_terminal();
    kelp_js_wait_event(static_cast<int>(ms));
    last_turn_ms = emscripten_get_now();
}

void sleep_ns(int64_t ns) { give_turn(static_cast<uint32_t>(ns > 0 ? (ns + 999999) / 1000000 : 0)); }

int refresh_hz() { return 0; }

void show_cursor(bool show) { kelp_js_set_cursor(show ? 1 : 0); }

bool set_relative_mouse(bool on, Why *) {
    kelp_js_set_relative(on ? 1 : 0);
    return true;
}

void text_input(bool on) { kelp_js_text_input(on ? 1 : 0); }

void entered_graphics() {}

void left_graphics() {}

int interrupted() { return 0; }

void clear_interrupt() {}

bool terminal_key_waiting() { return false; }

bool terminal_wait_key(int *) { return false; }

bool text_size(int *, int *) { return false; }  // the page's text area stands for an 80 x 25 terminal

void *sdl_window() { return nullptr; }

bool add_controller_mappings(const char *, Why *why) {
    std::snprintf(why->text, sizeof why->text, "no controller mappings in a browser: it maps its gamepads itself");
    return false;
}

bool add_controller_mapping_file(const char *path, Why *why) { return add_controller_mappings(path, why); }

bool rumble(int device, int low, int high, uint32_t ms, Why *why) {
    if (kelp_js_rumble(device, low, high, static_cast<int>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms))) return true;
    std::snprintf(why->text, sizeof why->text, "the controller cannot rumble");
    return false;
}

}  // namespace kelp_backend
