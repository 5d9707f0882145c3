// The seam between the platform layer's front end (kel_platform_shared.cpp:
// modes, screen memory, colour registers, lock and unlock, the picture's
// place, screenshots, the key and event queues, held keys, the mouse, the
// clock and the frame wait) and a backend (kel_platform.cpp on SDL2,
// kel_platform_web.cpp in a browser), which only opens and closes the
// display, presents a frame, reads its events into the front end and waits.
#pragma once

#include <cstdint>

#include "kel_platform.h"

namespace kelp_backend {

// What the display opens with.
struct Opening {
    const char *title;
    bool fullscreen;
    int window_w, window_h;  // the window's size in the desktop's units
    int width, height;       // the picture's size in pixels
};

// One frame to present: width x height bytes, rows back to back, shown
// through colors (0xRRGGBB with 8 bits each) in place, an area of the
// drawable. convert: the pixels or the colours differ from those of the
// frame presented last, which the backend may otherwise show again as it
// holds it. counts_as_frame: a frame of the program's (kelp_unlock), after
// which the browser gets its turn until its next animation frame.
struct Frame {
    const uint8_t *pixels;
    int width, height;
    const uint32_t *colors;
    bool convert;
    bool counts_as_frame;
    kelp_rect place;
};

// Why a step failed, in words that kelp_error gives: a buffer of its own,
// so that telling it takes no memory.
struct Why {
    char text[512] = {};
};

// Opens the display; false with *why when it cannot.
bool open(const Opening &opening, Why *why);
// Closes it; nothing when it is closed.
void close();
// The drawable area's size in pixels (0 x 0 when closed).
void drawable_size(int *w, int *h);
// Presents frame, waiting for the display when it falls behind.
void present(const Frame &frame);
// Reads the waiting events into the front end (kelp_front below).
void pump();
// Waits up to ms milliseconds or until an event comes.
void wait_event(uint32_t ms);
// Sleeps about ns nanoseconds (a browser gets its turn meanwhile).
void sleep_ns(int64_t ns);
// The display's refresh rate in Hz, 0 when unknown.
int refresh_hz();
void show_cursor(bool show);
bool set_relative_mouse(bool on, Why *why);
void text_input(bool on);
// Entering and leaving the graphics mode: the signals, the terminal and the
// toolkit's hooks, as the backend needs them.
void entered_graphics();
void left_graphics();
// The signal that counts as a key (SIGINT, SIGTERM) came in the graphics
// mode and is not yet taken; 0 without one.
int interrupted();
void clear_interrupt();
// Whether the terminal holds a key outside the graphics mode (false where
// there is no terminal).
bool terminal_key_waiting();
// Outside the graphics mode: reads one key from the terminal into *key and
// returns true, or returns false where keys come as events in every mode
// (the front end then waits for them).
bool terminal_wait_key(int *key);
// The terminal's size in text cells; false when it does not tell.
bool text_size(int *columns, int *rows);
// The SDL window, or null.
void *sdl_window();
// Opens the sound device for 16-bit stereo at rate Hz with a buffer of
// frames frames; from then on the device calls kelp_front::audio_fill from
// its own thread. False with *why where there is no device that plays
// (none, or one that only pretends to, like SDL's dummy driver).
bool audio_open(int rate, int frames, Why *why);
void audio_close();
// Holds the device's calls of audio_fill off, and lets them go on.
void audio_lock();
void audio_unlock();
// A device that takes frames as they are mixed (a browser's) instead of
// calling audio_fill itself: the frames it holds not yet played, and a
// call that hands it more.
bool audio_pushes();
int audio_queued();
void audio_push(const int16_t *frames, int n);
// Controllers: adds mappings in SDL's text form (or a file of them);
// false with *why when none could be added.
bool add_controller_mappings(const char *text, Why *why);
bool add_controller_mapping_file(const char *path, Why *why);
// Rumbles the backend's device (kelp_front::controller_added's device);
// false with *why when it cannot.
bool rumble(int device, int low, int high, uint32_t ms, Why *why);

}  // namespace kelp_backend

// What a backend calls while it reads events. Positions are in the
// drawable's pixels; motion too.
namespace kelp_front {

bool in_graphics();
void key(int scan, int sym, bool down, bool repeat, int mods);
void text(const char *utf8);
void mouse_move(int x, int y, int dx, int dy);
void mouse_button(int button, bool down, int x, int y);
void mouse_wheel(int x, int y);
// The window was closed (one key, -1, and one quit event per close).
void closed();
// A key typed in the terminal: the key queue only.
void terminal_key(int code);
// The drawable changed: the last frame again.
void redraw();
// Leaves the graphics mode (a signal that ends the program).
void leave_graphics();
// Sets the reason that kelp_error() gives.
void fail(const char *why);
// Mixes frames frames of the sound output into out (the device's call).
void audio_fill(int16_t *out, int frames);
// Without a device: mixes what the clock has passed since the last time.
void audio_clock();
// A controller came: device is the backend's own number for it, kind its
// kind (a GUID), mapped whether it has the standard layout. False when
// every slot is taken (the backend may then let it go and offer it again
// after controller_removed).
struct ControllerKind {
    const char *name;
    const char *kind;
    bool mapped;
    int axes, buttons, hats;
    bool rumble;
};
bool controller_added(int device, const ControllerKind &kind);
// It went (nothing for a device that is not in a slot).
void controller_removed(int device);
// A controller that got a mapping or lost it while connected.
void controller_remapped(int device, bool mapped);
// The standard layout: button KELP_PAD_*, axis KELP_PAD_AXIS_* (-32768 to
// 32767, triggers 0 to 32767), as the device gives them.
void pad_button(int device, int button, bool down);
void pad_axis(int device, int axis, int value);
// The raw form.
void joy_button(int device, int button, bool down);
void joy_axis(int device, int axis, int value);
void joy_hat(int device, int hat, int flags);

}  // namespace kelp_front
