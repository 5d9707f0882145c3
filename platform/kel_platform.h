/*
 * kelos2 platform layer: the display, keyboard, mouse, game controller and
 * clock services that a full-screen 256-colour program built on the
 * toolkit needs, on SDL2
 * or, built with Emscripten, in a web browser.
 *
 * The services follow the old video BIOS model: read and save the current
 * mode, enter a graphics mode with 256 colours (320 x 200, 320 x 240,
 * 640 x 400 or 640 x 480), get the address of the screen memory that the
 * program writes directly (width x height bytes, rows back to back), lock
 * and unlock the screen (unlocking shows the screen memory through the
 * colour registers), load colour registers with 6-bit values, restore the
 * saved mode, and test or wait for a key. The "display" is a window; the
 * keyboard is the window's key events together with the controlling
 * terminal.
 *
 * Beyond the key test and the key wait a game finds here what the old
 * machines gave it: which keys are held now (by layout-independent scan
 * code and by key symbol), an event queue with key-down and key-up events,
 * typed text, the mouse and game controllers, which keys and buttons went
 * down since the last poll (however short the press), gamepads and
 * joysticks, the mouse's position in picture coordinates,
 * a millisecond clock, a frame wait at a fixed rate (70 Hz like the old
 * 320 x 200 mode, 60 Hz, or the display's own refresh) that reports missed
 * frames, and a mode in which the toolkit's palette (palette_table, which
 * the timed fades fill) is shown at every frame and during the toolkit's
 * sleeps.
 *
 * Signals: while the graphics mode is in force, closing the window, Ctrl-C
 * (SIGINT) and SIGTERM count as a key (code -1), so that the program leaves
 * its loop and restores the display itself. SIGQUIT (Ctrl-\) and SIGHUP,
 * where the program left them at their default (which ends it), put the
 * terminal back at once, close the display at the next call of this layer
 * and then end the program with their own status (a second one ends it at
 * once). The layer installs its handlers on entering the
 * graphics mode and puts back the ones it found on leaving it. Outside the
 * graphics mode the program's own handlers (or the default, which ends the
 * program) are in force, also during kelp_wait_key: a signal there first
 * puts the terminal back.
 *
 * Failures: every call that can fail returns 0 when it succeeded and -1
 * when it failed, and kelp_error() then tells why. Calls that return
 * nothing, a pointer, a key or a state cannot fail.
 *
 * In a web browser the page is both: standard output and standard error
 * appear in its text area, the graphics mode is its canvas, and its key
 * and mouse events are the keyboard and the mouse in every mode. The key
 * wait, the frame wait, the toolkit's sleep and every shown frame give the
 * browser its turn (frames follow the browser's animation frames), so a
 * program written as one long loop runs unchanged; the window's title
 * becomes the page's, the scale is the page's to choose.
 *
 * One thread only, like the toolkit. The header compiles as C99 and C++.
 */
#ifndef KEL_PLATFORM_H
#define KEL_PLATFORM_H

#include <stdint.h>

/* Ends every call's prototype: in C++ the calls are noexcept (no call lets
 * an exception out); in C it is empty. The same as kelos2.h's. */
#ifndef KEL_NOEXCEPT
#ifdef __cplusplus
#define KEL_NOEXCEPT noexcept
#else
#define KEL_NOEXCEPT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Display                                                             */
/* ------------------------------------------------------------------ */

/* The size of the 320 x 200 mode's screen. */
#define KELP_SCREEN_WIDTH 320
#define KELP_SCREEN_HEIGHT 200
#define KELP_SCREEN_BYTES (KELP_SCREEN_WIDTH * KELP_SCREEN_HEIGHT)

/* The largest screen of a graphics mode (640 x 480). */
#define KELP_MAX_SCREEN_WIDTH 640
#define KELP_MAX_SCREEN_HEIGHT 480

/* Mode type flags. */
#define KELP_MODE_COLOR 1    /* not a monochrome mode */
#define KELP_MODE_GRAPHICS 2 /* graphics, not text */

/* A display mode. */
typedef struct {
    uint8_t type;          /* KELP_MODE_* flags */
    uint8_t color_bits;    /* bits per pixel in graphics modes */
    uint16_t columns;      /* text columns */
    uint16_t rows;         /* text rows */
    uint16_t width;        /* pixels across (graphics modes) */
    uint16_t height;       /* pixels down (graphics modes) */
} kelp_mode;

/* How the window of the graphics mode looks; set before entering it. */
typedef struct {
    const char *title;     /* window title; null: "kelos2" */
    int fullscreen;        /* nonzero: fill the desktop */
    int square_pixels;     /* nonzero: show 320 x 200 and 640 x 400 at 16:10 instead of the 4:3 of the old screens */
    int scale;             /* window width in picture widths (of a 320-pixel picture for 320-wide modes, of a
                            * 640-pixel one for 640-wide modes); 0: 4 for 320-wide modes, 2 for 640-wide ones */
} kelp_window_options;

/* Where the picture lies inside a drawable area. */
typedef struct {
    int x, y, w, h;
} kelp_rect;

/* The 320 x 200 mode with 256 colours, as kelp_set_mode wants it. */
kelp_mode kelp_graphics_mode(void) KEL_NOEXCEPT;

/* The graphics mode of width x height pixels with 256 colours, as
 * kelp_set_mode wants it (8 x 8 text cells in 320-wide modes, 8 x 16 in
 * 640-wide ones). Sizes that are not a graphics mode give a mode that
 * kelp_set_mode refuses. */
kelp_mode kelp_graphics_mode_of(int width, int height) KEL_NOEXCEPT;

/* Fills mode with the mode in force (the terminal's text mode before the
 * graphics mode is entered); 0, or -1 for a null mode. */
int kelp_get_mode(kelp_mode *mode) KEL_NOEXCEPT;

/* Switches the display: a graphics mode with 256 colours (320 x 200,
 * 320 x 240, 640 x 400 or 640 x 480) opens the window, a text mode closes
 * it. Switching from one graphics mode to another closes the window and
 * opens it again with a screen of black pixels and black registers.
 * Returns 0 when the display is in that mode, -1 otherwise (kelp_error
 * says why). */
int kelp_set_mode(const kelp_mode *mode) KEL_NOEXCEPT;

/* Sets how the window looks the next time the graphics mode is entered. */
void kelp_set_window_options(const kelp_window_options *options) KEL_NOEXCEPT;

/* Nonzero: every shown frame puts the picture at a whole multiple of its
 * width (and, shown 4:3, at the height of that width's 4:3 shape), the
 * largest that fits, centred; when even one times does not fit, the
 * largest rectangle of the picture's shape. 0 (the default): the largest
 * rectangle of the picture's shape. Takes effect at the next shown frame. */
void kelp_set_integer_scaling(int on) KEL_NOEXCEPT;

/* The screen memory of the graphics mode (width x height bytes of the mode
 * in force, rows back to back), or null outside the graphics mode. */
uint8_t *kelp_screen(void) KEL_NOEXCEPT;

/* The width of the screen in force, in pixels; 0 outside the graphics mode. */
int kelp_screen_width(void) KEL_NOEXCEPT;

/* The height of the screen in force, in pixels; 0 outside the graphics mode. */
int kelp_screen_height(void) KEL_NOEXCEPT;

/* Begins a frame: the kelp_unlock that follows shows it. The lock guards
 * no memory: the screen memory may be written at any time, locked or not,
 * and this layer writes it only when it enters a graphics mode (all
 * black). */
void kelp_lock(void) KEL_NOEXCEPT;

/* Ends the frame that kelp_lock began: takes a copy of the screen memory as
 * it is now and shows that copy through the colour registers, on the
 * display's vertical refresh where it has one. An unlock without a lock
 * does nothing: drawing done outside a lock is seen only at the next
 * unlock that follows a lock, and until then the window, when it is redrawn
 * (uncovered, resized), shows the copy of the last unlock. When the display
 * falls behind, the unlock waits for it, so no more than two frames are
 * ever on their way. */
void kelp_unlock(void) KEL_NOEXCEPT;

/* Loads count colour registers from first on with 6-bit red, green, blue
 * triples (values 0-63; each is shown as (v << 2) | (v >> 4)). */
void kelp_set_colors(int first, int count, const uint8_t *rgb) KEL_NOEXCEPT;

/* Copies count colour registers from first on into rgb as 6-bit red,
 * green, blue triples; registers outside 0-255 are skipped. */
void kelp_get_colors(int first, int count, uint8_t *rgb) KEL_NOEXCEPT;

/* Writes the screen memory as an 8-bit BMP whose palette is the colour
 * registers, through the toolkit's BMP saver (ksavebmp: each 6-bit value v
 * is stored as v << 2); 0, or -1 (kelp_error says why). */
int kelp_save_screenshot(const char *path) KEL_NOEXCEPT;

/* The last error's text. */
const char *kelp_error(void) KEL_NOEXCEPT;

/* The place of a 320 x 200 picture in an area of w x h pixels: the largest
 * rectangle of the picture's shape (4:3, or 16:10 with square pixels),
 * centred. */
kelp_rect kelp_picture_rect(int w, int h, int square_pixels) KEL_NOEXCEPT;

/* The place of a picture_w x picture_h picture in an area of w x h pixels:
 * shown 4:3 (320 x 200 and 640 x 400 without square pixels, and every
 * 4:3-shaped picture) or in its own shape with square pixels; the largest
 * such rectangle, or with integer_scaling as kelp_set_integer_scaling says;
 * centred. An empty area or picture gives an empty rectangle. */
kelp_rect kelp_picture_place(int w, int h, int picture_w, int picture_h, int square_pixels, int integer_scaling) KEL_NOEXCEPT;

/* Where the last shown frame lies in the window's drawable area (in the
 * drawable's pixels); an empty rectangle outside the graphics mode. */
kelp_rect kelp_shown_rect(void) KEL_NOEXCEPT;

/* The window as an SDL_Window pointer, or null outside the graphics mode
 * (always null in a web browser). */
void *kelp_sdl_window(void) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Keyboard                                                            */
/* ------------------------------------------------------------------ */

/* Scan codes: the key's place on the keyboard whatever the layout (USB HID
 * usage numbers, as SDL's), 1 to KELP_SCAN_COUNT - 1. */
#define KELP_SCAN_COUNT 512
#define KELP_SCAN_A 4 /* A-Z: KELP_SCAN_A + 0-25 */
#define KELP_SCAN_Z 29
#define KELP_SCAN_1 30 /* 1-9: KELP_SCAN_1 + 0-8, then 0 */
#define KELP_SCAN_0 39
#define KELP_SCAN_RETURN 40
#define KELP_SCAN_ESCAPE 41
#define KELP_SCAN_BACKSPACE 42
#define KELP_SCAN_TAB 43
#define KELP_SCAN_SPACE 44
#define KELP_SCAN_MINUS 45
#define KELP_SCAN_EQUALS 46
#define KELP_SCAN_LEFTBRACKET 47
#define KELP_SCAN_RIGHTBRACKET 48
#define KELP_SCAN_BACKSLASH 49
#define KELP_SCAN_SEMICOLON 51
#define KELP_SCAN_APOSTROPHE 52
#define KELP_SCAN_GRAVE 53
#define KELP_SCAN_COMMA 54
#define KELP_SCAN_PERIOD 55
#define KELP_SCAN_SLASH 56
#define KELP_SCAN_CAPSLOCK 57
#define KELP_SCAN_F1 58 /* F1-F12: KELP_SCAN_F1 + 0-11 */
#define KELP_SCAN_F12 69
#define KELP_SCAN_PRINTSCREEN 70
#define KELP_SCAN_SCROLLLOCK 71
#define KELP_SCAN_PAUSE 72
#define KELP_SCAN_INSERT 73
#define KELP_SCAN_HOME 74
#define KELP_SCAN_PAGEUP 75
#define KELP_SCAN_DELETE 76
#define KELP_SCAN_END 77
#define KELP_SCAN_PAGEDOWN 78
#define KELP_SCAN_RIGHT 79
#define KELP_SCAN_LEFT 80
#define KELP_SCAN_DOWN 81
#define KELP_SCAN_UP 82
#define KELP_SCAN_NUMLOCK 83
#define KELP_SCAN_KP_DIVIDE 84
#define KELP_SCAN_KP_MULTIPLY 85
#define KELP_SCAN_KP_MINUS 86
#define KELP_SCAN_KP_PLUS 87
#define KELP_SCAN_KP_ENTER 88
#define KELP_SCAN_KP_1 89 /* keypad 1-9: KELP_SCAN_KP_1 + 0-8, then 0 */
#define KELP_SCAN_KP_0 98
#define KELP_SCAN_KP_PERIOD 99
#define KELP_SCAN_LCTRL 224
#define KELP_SCAN_LSHIFT 225
#define KELP_SCAN_LALT 226
#define KELP_SCAN_LGUI 227
#define KELP_SCAN_RCTRL 228
#define KELP_SCAN_RSHIFT 229
#define KELP_SCAN_RALT 230
#define KELP_SCAN_RGUI 231

/* Key symbols: what the key means in the keyboard's layout, the codes that
 * kelp_wait_key returns. A key that types a character is that character
 * (letters in lower case, 'a'-'z'; digits '0'-'9'; ' ', '-', and so on),
 * Enter, Escape, Backspace, Tab and Delete are their control characters,
 * and every other key is its scan code with bit 30 set. */
#define KELP_KEY_OF_SCAN(scan) ((int)(scan) | 0x40000000)
#define KELP_KEY_RETURN 13
#define KELP_KEY_ESCAPE 27
#define KELP_KEY_BACKSPACE 8
#define KELP_KEY_TAB 9
#define KELP_KEY_SPACE 32
#define KELP_KEY_DELETE 127
#define KELP_KEY_F1 KELP_KEY_OF_SCAN(KELP_SCAN_F1) /* F1-F12: KELP_KEY_F1 + 0-11 */
#define KELP_KEY_F12 KELP_KEY_OF_SCAN(KELP_SCAN_F12)
#define KELP_KEY_INSERT KELP_KEY_OF_SCAN(KELP_SCAN_INSERT)
#define KELP_KEY_HOME KELP_KEY_OF_SCAN(KELP_SCAN_HOME)
#define KELP_KEY_PAGEUP KELP_KEY_OF_SCAN(KELP_SCAN_PAGEUP)
#define KELP_KEY_END KELP_KEY_OF_SCAN(KELP_SCAN_END)
#define KELP_KEY_PAGEDOWN KELP_KEY_OF_SCAN(KELP_SCAN_PAGEDOWN)
#define KELP_KEY_RIGHT KELP_KEY_OF_SCAN(KELP_SCAN_RIGHT)
#define KELP_KEY_LEFT KELP_KEY_OF_SCAN(KELP_SCAN_LEFT)
#define KELP_KEY_DOWN KELP_KEY_OF_SCAN(KELP_SCAN_DOWN)
#define KELP_KEY_UP KELP_KEY_OF_SCAN(KELP_SCAN_UP)
#define KELP_KEY_LCTRL KELP_KEY_OF_SCAN(KELP_SCAN_LCTRL)
#define KELP_KEY_LSHIFT KELP_KEY_OF_SCAN(KELP_SCAN_LSHIFT)
#define KELP_KEY_LALT KELP_KEY_OF_SCAN(KELP_SCAN_LALT)
#define KELP_KEY_RCTRL KELP_KEY_OF_SCAN(KELP_SCAN_RCTRL)
#define KELP_KEY_RSHIFT KELP_KEY_OF_SCAN(KELP_SCAN_RSHIFT)
#define KELP_KEY_RALT KELP_KEY_OF_SCAN(KELP_SCAN_RALT)

/* Modifier flags of a key event and of kelp_modifiers (either side). */
#define KELP_MOD_SHIFT 1
#define KELP_MOD_CTRL 2
#define KELP_MOD_ALT 4
#define KELP_MOD_GUI 8 /* the logo key */

/* Mouse buttons, as flags of kelp_mouse.buttons; an event's button is the
 * number 1-5 of its flag's bit plus one. */
#define KELP_BUTTON_LEFT 1
#define KELP_BUTTON_MIDDLE 2
#define KELP_BUTTON_RIGHT 4
#define KELP_BUTTON_X1 8
#define KELP_BUTTON_X2 16

/* Event types. */
#define KELP_EVENT_NONE 0
#define KELP_EVENT_KEY_DOWN 1     /* scan, key, mods, repeat */
#define KELP_EVENT_KEY_UP 2       /* scan, key, mods */
#define KELP_EVENT_TEXT 3         /* text */
#define KELP_EVENT_MOUSE_MOVE 4   /* x, y, dx, dy, buttons */
#define KELP_EVENT_MOUSE_DOWN 5   /* x, y, button, buttons */
#define KELP_EVENT_MOUSE_UP 6     /* x, y, button, buttons */
#define KELP_EVENT_MOUSE_WHEEL 7  /* x, y, wheel_x, wheel_y */
#define KELP_EVENT_QUIT 8         /* the window closed, or Ctrl-C or SIGTERM in the graphics mode */
#define KELP_EVENT_CONTROLLER_ADDED 9    /* controller, text (its name, cut to 31 bytes) */
#define KELP_EVENT_CONTROLLER_REMOVED 10 /* controller */
#define KELP_EVENT_PAD_DOWN 11    /* controller, control (KELP_PAD_*), value 1 */
#define KELP_EVENT_PAD_UP 12      /* controller, control (KELP_PAD_*), value 0 */
#define KELP_EVENT_PAD_AXIS 13    /* controller, control (KELP_PAD_AXIS_*), value (after the dead zone) */
#define KELP_EVENT_JOY_DOWN 14    /* controller, control (button number), value 1: a controller without a mapping */
#define KELP_EVENT_JOY_UP 15      /* controller, control (button number), value 0 */
#define KELP_EVENT_JOY_AXIS 16    /* controller, control (axis number), value (-32768 to 32767, no dead zone) */
#define KELP_EVENT_JOY_HAT 17     /* controller, control (hat number), value (KELP_HAT_* flags) */

/* One input event. Positions are picture coordinates (see kelp_mouse);
 * the fields a type does not name are 0. */
typedef struct {
    int type;            /* KELP_EVENT_* */
    uint32_t time_ms;    /* kelp_ticks() when it came, cut to 32 bits */
    int scan;            /* KELP_SCAN_* of a key event */
    int key;             /* KELP_KEY_* (key symbol) of a key event */
    int mods;            /* KELP_MOD_* held at a key event */
    int repeat;          /* nonzero: a key-down from the key's auto-repeat */
    int x, y;            /* mouse position in picture coordinates */
    int dx, dy;          /* mouse motion in picture pixels (may be 0 for a small move) */
    int button;          /* 1 left, 2 middle, 3 right, 4 and 5 the side buttons */
    int buttons;         /* KELP_BUTTON_* held after the event */
    int wheel_x, wheel_y;/* wheel steps: right and away from the user are positive */
    char text[32];       /* UTF-8 of the text typed, null-terminated */
    int controller;      /* the controller's slot (0 to KELP_CONTROLLER_SLOTS - 1) of a controller event */
    int control;         /* the button, axis or hat of a controller event */
    int value;           /* its value: 1 down, 0 up, an axis's position, a hat's KELP_HAT_* flags */
} kelp_event;

/* Events of controllers (kelp_get_controller) come in the same queue as
 * the keys': a connected controller gives KELP_EVENT_CONTROLLER_ADDED
 * first (also for those connected before the graphics mode was entered),
 * then events of its standard layout (KELP_EVENT_PAD_*) when it has a
 * mapping, or of its raw form (KELP_EVENT_JOY_*) when it has none, and
 * KELP_EVENT_CONTROLLER_REMOVED when it goes. An axis event comes only
 * when the axis's value as reported (after the dead zone) changes. */

/* Takes the oldest input event into event; returns 1, or 0 when the queue
 * is empty (event then has type KELP_EVENT_NONE). Reads the window's and
 * the page's events first. The queue holds the last 256 events; older
 * ones are dropped. Key-downs and closes go into kelp_wait_key's queue as
 * well, whether or not they are taken here. A null event only drops. */
int kelp_poll_event(kelp_event *event) KEL_NOEXCEPT;

/* Drops every queued event and key (of kelp_poll_event and kelp_wait_key). */
void kelp_clear_input(void) KEL_NOEXCEPT;

/* Nonzero when the key at scan code scan is held now; 0 for a scan code
 * outside 0 to KELP_SCAN_COUNT - 1. Reads the window's events first.
 * Keys typed in the terminal are no held keys. */
int kelp_scan_held(int scan) KEL_NOEXCEPT;

/* Nonzero when a key whose symbol is key (a KELP_KEY_* code) is held now. */
int kelp_key_held(int key) KEL_NOEXCEPT;

/* The held state of every scan code: KELP_SCAN_COUNT bytes, 1 held, 0 not,
 * kept up to date whenever this layer reads events (at every call that
 * reads them, kelp_unlock and the waits included). Always valid. */
const uint8_t *kelp_keyboard_state(void) KEL_NOEXCEPT;

/* Starts a new period of the "pressed since the last poll" state: after
 * reading the window's events, the presses counted since the last call
 * (or since the start) become what kelp_scan_pressed, kelp_key_pressed,
 * kelp_mouse_pressed, kelp_pad_pressed and kelp_joystick_pressed report,
 * and counting starts again from none. A press is a key going down (not
 * its auto-repeat) or a button going down: one that was pressed and
 * released again between two calls counts as pressed all the same, however
 * short it was, and both its down and up events are queued. A game calls
 * it once a frame, before it reads its input. */
void kelp_poll_input(void) KEL_NOEXCEPT;

/* Nonzero when the key at scan code scan went down between the last two
 * kelp_poll_input calls; 0 for a scan code outside 0 to
 * KELP_SCAN_COUNT - 1. */
int kelp_scan_pressed(int scan) KEL_NOEXCEPT;

/* Nonzero when a key whose symbol is key (a KELP_KEY_* code) went down
 * between the last two kelp_poll_input calls. */
int kelp_key_pressed(int key) KEL_NOEXCEPT;

/* The pressed state of every scan code at the last kelp_poll_input:
 * KELP_SCAN_COUNT bytes, 1 pressed, 0 not. Always valid. */
const uint8_t *kelp_keyboard_pressed(void) KEL_NOEXCEPT;

/* The KELP_MOD_* flags of the modifier keys held now. */
int kelp_modifiers(void) KEL_NOEXCEPT;

/* Nonzero: key presses also give KELP_EVENT_TEXT events with the text
 * they type (in the keyboard's layout, with dead keys and input methods),
 * for name entry. On by default. */
void kelp_text_input(int on) KEL_NOEXCEPT;

/* Nonzero when a key is waiting; never takes it. */
int kelp_key_waiting(void) KEL_NOEXCEPT;

/* Takes the next key, waiting for one; returns its code (a character, an
 * SDL key code, or -1 for a closed window or, in the graphics mode, Ctrl-C
 * or SIGTERM). Outside the graphics mode it reads one key from the
 * terminal without waiting for Enter, and returns -1 at once when standard
 * input is not a terminal. */
int kelp_wait_key(void) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Mouse                                                               */
/* ------------------------------------------------------------------ */

/* The mouse as the program sees it. */
typedef struct {
    int x, y;            /* position in picture coordinates, 0 to width - 1 and 0 to height - 1 of the
                          * screen in force: the window position through the picture's place and scale,
                          * clamped to the picture's edges */
    int inside;          /* nonzero: the pointer is over the picture */
    int buttons;         /* KELP_BUTTON_* held now */
    int dx, dy;          /* motion in picture pixels since the last kelp_get_mouse (also in relative mode,
                          * where x and y stay put) */
    int wheel_x, wheel_y;/* wheel steps since the last kelp_get_mouse: right and away are positive */
} kelp_mouse;

/* Fills mouse with the mouse's state after reading the window's events;
 * 0, or -1 for a null mouse. Outside the graphics mode everything is 0. */
int kelp_get_mouse(kelp_mouse *mouse) KEL_NOEXCEPT;

/* The KELP_BUTTON_* flags of the mouse buttons that went down between the
 * last two kelp_poll_input calls (also those released again since). */
int kelp_mouse_pressed(void) KEL_NOEXCEPT;

/* Shows (nonzero) or hides the system's pointer over the window. Shown by
 * default, hidden in full screen. */
void kelp_show_cursor(int show) KEL_NOEXCEPT;

/* Nonzero: relative mode, the pointer hidden and held in the window, only
 * motion reported (for mouse-look and paddles); 0 leaves it. 0, or -1 when
 * the display cannot do it (kelp_error says why). In a browser it asks for
 * the pointer lock, which the page grants after a click. */
int kelp_set_relative_mouse(int on) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Game controllers                                                    */
/* ------------------------------------------------------------------ */

/* Gamepads and joysticks, read while the graphics mode is in force (in a
 * browser in every mode), each in a slot from 0 to KELP_CONTROLLER_SLOTS - 1:
 * a controller that comes takes the lowest free slot and keeps it until it
 * goes (further ones wait until a slot is free). A controller with a
 * mapping has the standard layout: the buttons KELP_PAD_*, two sticks
 * whose axes go from -32768 to 32767 (right and down positive, at rest 0)
 * and two triggers from 0 (released) to 32767. Every controller also has
 * its raw form: its own numbers of axes (-32768 to 32767), buttons and
 * hats. On the desktop the mappings are SDL2's: its own database, the
 * lines of the environment variable SDL_GAMECONTROLLERCONFIG and those the
 * program adds (kelp_add_controller_mappings); in a browser a gamepad has
 * the standard layout when the browser gives it the "standard" mapping.
 *
 * The dead zone: a stick axis whose value lies within -d to d of the stick
 * dead zone d reads 0, any other its value as it is; a trigger at or below
 * the trigger dead zone reads 0 likewise. Raw axes have no dead zone. */
#define KELP_CONTROLLER_SLOTS 8

/* The standard layout's buttons (positions, as on an Xbox pad: A the
 * bottom face button, B the right one, X the left, Y the top). */
#define KELP_PAD_A 0
#define KELP_PAD_B 1
#define KELP_PAD_X 2
#define KELP_PAD_Y 3
#define KELP_PAD_BACK 4
#define KELP_PAD_GUIDE 5
#define KELP_PAD_START 6
#define KELP_PAD_LEFT_STICK 7
#define KELP_PAD_RIGHT_STICK 8
#define KELP_PAD_LEFT_SHOULDER 9
#define KELP_PAD_RIGHT_SHOULDER 10
#define KELP_PAD_UP 11
#define KELP_PAD_DOWN 12
#define KELP_PAD_LEFT 13
#define KELP_PAD_RIGHT 14
#define KELP_PAD_BUTTON_COUNT 15

/* The standard layout's axes. */
#define KELP_PAD_AXIS_LEFT_X 0
#define KELP_PAD_AXIS_LEFT_Y 1
#define KELP_PAD_AXIS_RIGHT_X 2
#define KELP_PAD_AXIS_RIGHT_Y 3
#define KELP_PAD_AXIS_TRIGGER_LEFT 4
#define KELP_PAD_AXIS_TRIGGER_RIGHT 5
#define KELP_PAD_AXIS_COUNT 6
#define KELP_PAD_AXIS_MIN (-32768)
#define KELP_PAD_AXIS_MAX 32767

/* The default dead zones of kelp_set_dead_zone. */
#define KELP_DEAD_ZONE_STICK 8000
#define KELP_DEAD_ZONE_TRIGGER 0

/* Hat flags: a hat held up and right is KELP_HAT_UP | KELP_HAT_RIGHT, at
 * rest 0. */
#define KELP_HAT_UP 1
#define KELP_HAT_RIGHT 2
#define KELP_HAT_DOWN 4
#define KELP_HAT_LEFT 8

/* A controller as kelp_get_controller gives it. */
typedef struct {
    int connected;       /* nonzero: a controller is in the slot (all else is 0 when not) */
    int mapped;          /* nonzero: it has the standard layout (kelp_pad_*); 0: only the raw form */
    int axes, buttons, hats; /* the raw form's numbers of each */
    int rumble;          /* nonzero: it can rumble (kelp_rumble) */
    char name[64];       /* its name, UTF-8, null-terminated (cut to 63 bytes) */
    char id[48];         /* a name for this device that stays the same when it is plugged in again: the
                          * device's kind (SDL's GUID, or the browser's gamepad id cut to 32 bytes), "#" and
                          * the lowest number from 1 on that no other connected one of its kind has */
} kelp_controller;

/* The number of controllers connected now, after reading the events. */
int kelp_controller_count(void) KEL_NOEXCEPT;

/* Fills controller with the controller in slot (0 to
 * KELP_CONTROLLER_SLOTS - 1) after reading the events; an empty slot gives
 * a record of zeros. 0, or -1 for a null controller or a slot out of range
 * (kelp_error says why). */
int kelp_get_controller(int slot, kelp_controller *controller) KEL_NOEXCEPT;

/* Nonzero when button (KELP_PAD_*) of the controller in slot is held now;
 * 0 for an empty slot, a controller without a mapping, or a slot or
 * button out of range. */
int kelp_pad_held(int slot, int button) KEL_NOEXCEPT;

/* Nonzero when button (KELP_PAD_*) of the controller in slot went down
 * between the last two kelp_poll_input calls; 0 as kelp_pad_held. */
int kelp_pad_pressed(int slot, int button) KEL_NOEXCEPT;

/* The position of axis (KELP_PAD_AXIS_*) of the controller in slot now,
 * after the dead zone: -32768 to 32767 for the sticks, 0 to 32767 for the
 * triggers; 0 for an empty slot, a controller without a mapping, or a slot
 * or axis out of range. */
int kelp_pad_axis(int slot, int axis) KEL_NOEXCEPT;

/* Sets the dead zones (see above) of every controller: stick and trigger
 * 0 to 32767 (0: none; the defaults are KELP_DEAD_ZONE_STICK and
 * KELP_DEAD_ZONE_TRIGGER). Takes effect at once, in the state and in the
 * events that follow. 0, or -1 for a value out of range. */
int kelp_set_dead_zone(int stick, int trigger) KEL_NOEXCEPT;

/* The raw form: the position of axis (0 to axes - 1) of the controller in
 * slot, -32768 to 32767, without dead zone; 0 for an empty slot or an
 * axis or slot out of range. */
int kelp_joystick_axis(int slot, int axis) KEL_NOEXCEPT;

/* The raw form: nonzero when button (0 to buttons - 1) of the controller
 * in slot is held now; 0 for an empty slot or a button or slot out of
 * range. */
int kelp_joystick_held(int slot, int button) KEL_NOEXCEPT;

/* The raw form: nonzero when button (0 to buttons - 1) of the controller
 * in slot went down between the last two kelp_poll_input calls. */
int kelp_joystick_pressed(int slot, int button) KEL_NOEXCEPT;

/* The raw form: the KELP_HAT_* flags of hat (0 to hats - 1) of the
 * controller in slot now; 0 for an empty slot or a hat or slot out of
 * range. */
int kelp_joystick_hat(int slot, int hat) KEL_NOEXCEPT;

/* Adds controller mappings in SDL2's text form, one a line ("GUID,name,
 * a:b0,b:b1,..."; lines for other platforms are skipped), before or in the
 * graphics mode; a connected controller that a new mapping fits gets the
 * standard layout at once. 0, or -1 for a null text, a text of which no
 * line is a mapping, or in a browser, which maps its gamepads itself
 * (kelp_error says why). */
int kelp_add_controller_mappings(const char *text) KEL_NOEXCEPT;

/* Adds the mappings of the file at path (the form of
 * kelp_add_controller_mappings, as in SDL's gamecontrollerdb.txt). 0, or
 * -1 when the file cannot be read or holds no mapping, for a null path,
 * or in a browser (kelp_error says why). */
int kelp_add_controller_mapping_file(const char *path) KEL_NOEXCEPT;

/* Rumbles the controller in slot: its low-frequency (left) motor at low
 * and its high-frequency (right) one at high, each 0 to 65535, for
 * milliseconds (0 stops it); a new call replaces the one before. 0, or -1
 * for an empty slot or a slot out of range, a value out of range, or a
 * controller that cannot rumble (kelp_error says why). */
int kelp_rumble(int slot, int low, int high, uint32_t milliseconds) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Time and frames                                                     */
/* ------------------------------------------------------------------ */

/* The frame rate of kelp_wait_frame that follows the display's refresh. */
#define KELP_RATE_VSYNC (-1)

/* Milliseconds since this layer was loaded, from a monotonic clock. */
uint64_t kelp_ticks(void) KEL_NOEXCEPT;

/* Sets the rate of kelp_wait_frame: hz frames a second (1-1000; 70 is the
 * old 320 x 200 mode's refresh), KELP_RATE_VSYNC for the display's own
 * refresh (60 Hz where it does not tell), or 0 for none (kelp_wait_frame
 * then returns at once; the default). The frame clock starts again from
 * now. 0, or -1 for another rate. */
int kelp_set_frame_rate(int hz) KEL_NOEXCEPT;

/* Waits for the next frame time of the rate set, reading the window's
 * events while it waits, and returns the number of frame times that passed
 * without a wait since the last one (0 when the program kept up): a game
 * runs its logic that many extra times to keep a fixed speed. Frame times
 * follow each other exactly at the rate set, never drifting; when more
 * than one second's frames were missed, the clock starts again from now
 * and none count as missed. kelp_unlock waits for the display's refresh
 * where it has one: at 70 Hz on a 60 Hz display about 10 frame times a
 * second come out missed. Returns 0 without waiting when no rate is set. */
int kelp_wait_frame(void) KEL_NOEXCEPT;

/* Sleeps at least milliseconds while the window keeps answering (events
 * are read every few milliseconds) and, in the palette_table mode, the
 * shown picture takes palette_table's colours when they changed. This is
 * the toolkit's sleep (kel_set_sleep) while the graphics mode is in force
 * (in a browser always). */
void kelp_sleep(uint32_t milliseconds) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Palette on screen                                                   */
/* ------------------------------------------------------------------ */

/* Nonzero: the palette_table mode: at every shown frame (kelp_unlock) and
 * during the toolkit's sleeps (kelp_sleep), the colour registers are
 * loaded from the toolkit's palette_table (blue, green, red, 0 per entry,
 * 6-bit values; the high two bits of each are ignored) before the picture
 * is shown, so the timed fades (kfade_in, kfade_out, kfade_between) are seen
 * as they run. 0 (the default): the program loads the registers itself
 * with kelp_set_colors. */
void kelp_show_palette_table(int on) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Sound                                                               */
/* ------------------------------------------------------------------ */

/* Opens the sound output: a new toolkit mixer of voices voices at rate Hz
 * (kmixer_create's rates and counts), returned for the program to play on
 * with kplaysound and the other mixer calls from its own thread while the
 * output mixes. On SDL2 the mixer runs in SDL's audio callback with a
 * device buffer of about 10 ms (rate / 100 frames rounded up to a power of
 * two: 128 at 11 025 Hz, 256 at 22 050 Hz, 512 at 44 100 and 48 000 Hz),
 * so a sound is heard some 10 to 25 ms after the call that starts it. In
 * a web browser WebAudio plays it: each call of this layer that reads
 * events (the frame wait, the key test, kelp_poll_event, kelp_sleep, ...)
 * mixes on the program's thread until the browser holds a tenth of a
 * second of frames not yet played, so a sound is heard up to 100 ms after
 * the call; browsers start playing at the page's first key or click.
 * Without a device (no sound card, SDL's dummy audio driver, KELP_AUDIO=none
 * in the environment) the clock runs the mixer instead: each call of this
 * layer that reads events (the frame wait, the key test, kelp_poll_event,
 * kelp_sleep, ...) mixes the frames the clock has passed since the output
 * opened, as a device would have, so a program runs the same. With
 * KELP_AUDIO_CAPTURE=FILE in the environment, the output starts with
 * kelp_audio_capture(FILE). Returns the mixer, or null with kelp_error():
 * an output open already, a rate or count the mixer refuses, memory
 * short. */
struct kel_mixer *kelp_audio_open(int rate, int voices) KEL_NOEXCEPT;
/* Stops the output, writes its capture file if one was asked for, and
 * frees its mixer (the sounds it played may be freed after). Nothing when
 * no output is open. */
void kelp_audio_close(void) KEL_NOEXCEPT;
/* Keeps every frame the output mixes from now on, and writes them as a
 * 16-bit stereo WAV file of the output's rate at path (through the
 * toolkit's save path) when the output closes or this is called again.
 * Returns 0, or -1 with kelp_error(): no output open, no path, or the
 * capture asked for before could not be written (the new one starts all
 * the same). */
int kelp_audio_capture(const char *path) KEL_NOEXCEPT;
/* 1 while the output plays on a device, 0 when the clock runs it or none
 * is open. */
int kelp_audio_device(void) KEL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KEL_PLATFORM_H */
