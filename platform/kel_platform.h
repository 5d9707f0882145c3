/*
 * kelos2 platform layer: the display and keyboard services that a
 * full-screen 320 x 200 program built on the toolkit needs, on SDL2 or,
 * built with Emscripten, in a web browser.
 *
 * The services follow the old video BIOS model: read and save the current
 * mode, enter the 320 x 200 mode with 256 colours, get the address of the
 * 64 000-byte screen memory that the program writes directly, lock and
 * unlock the screen (unlocking shows the screen memory through the colour
 * registers), load colour registers with 6-bit values, restore the saved
 * mode, and test or wait for a key. The "display" is a window; the keyboard
 * is the window's key events together with the controlling terminal.
 *
 * Signals: while the graphics mode is in force, closing the window, Ctrl-C
 * (SIGINT) and SIGTERM count as a key (code -1), so that the program leaves
 * its loop and restores the display itself; the layer installs its SIGINT
 * and SIGTERM handlers on entering the graphics mode and puts back the ones
 * it found on leaving it. Outside the graphics mode the program's own
 * handlers (or the default, which ends the program) are in force, also
 * during kelp_wait_key: a signal there first puts the terminal back.
 *
 * Failures: every call that can fail returns 0 when it succeeded and -1
 * when it failed, and kelp_error() then tells why. Calls that return
 * nothing, a pointer or a key cannot fail.
 *
 * In a web browser the page is both: standard output and standard error
 * appear in its text area, the graphics mode is its canvas, and its key
 * events are the keyboard in every mode. The key wait, the toolkit's sleep
 * and every shown frame give the browser its turn (frames follow the
 * browser's animation frames), so a program written as one long loop runs
 * unchanged; the window's title becomes the page's, the scale is the
 * page's to choose.
 *
 * One thread only, like the toolkit. The header compiles as C99 and C++.
 */
#ifndef KEL_PLATFORM_H
#define KEL_PLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KELP_SCREEN_WIDTH 320
#define KELP_SCREEN_HEIGHT 200
#define KELP_SCREEN_BYTES (KELP_SCREEN_WIDTH * KELP_SCREEN_HEIGHT)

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
    int square_pixels;     /* nonzero: show 320 x 200 at 16:10 instead of the 4:3 of the old screens */
    int scale;             /* window width in picture widths; 0: 4 */
} kelp_window_options;

/* Where the picture lies inside a drawable area. */
typedef struct {
    int x, y, w, h;
} kelp_rect;

/* The 320 x 200 mode with 256 colours, as kelp_set_mode wants it. */
kelp_mode kelp_graphics_mode(void);

/* Fills mode with the mode in force (the terminal's text mode before the
 * graphics mode is entered); 0, or -1 for a null mode. */
int kelp_get_mode(kelp_mode *mode);

/* Switches the display: the 320 x 200 x 8 graphics mode opens the window,
 * a text mode closes it. Returns 0 when the display is in that mode, -1
 * otherwise (kelp_error says why). */
int kelp_set_mode(const kelp_mode *mode);

/* Sets how the window looks the next time the graphics mode is entered. */
void kelp_set_window_options(const kelp_window_options *options);

/* The 64 000-byte screen memory of the graphics mode, 320 bytes per row,
 * or null outside the graphics mode. */
uint8_t *kelp_screen(void);

/* Locks the screen for direct writes. */
void kelp_lock(void);

/* Releases the lock and shows the screen memory through the colour
 * registers, on the display's vertical refresh where it has one. An unlock
 * without a lock does nothing. */
void kelp_unlock(void);

/* Loads count colour registers from first on with 6-bit red, green, blue
 * triples (values 0-63; each is shown as (v << 2) | (v >> 4)). */
void kelp_set_colors(int first, int count, const uint8_t *rgb);

/* Nonzero when a key is waiting; never takes it. */
int kelp_key_waiting(void);

/* Takes the next key, waiting for one; returns its code (a character, an
 * SDL key code, or -1 for a closed window or, in the graphics mode, Ctrl-C
 * or SIGTERM). Outside the graphics mode it reads one key from the
 * terminal without waiting for Enter, and returns -1 at once when standard
 * input is not a terminal. */
int kelp_wait_key(void);

/* Writes the screen memory as an 8-bit BMP whose palette is the colour
 * registers; 0, or -1 (kelp_error says why). */
int kelp_save_screenshot(const char *path);

/* The last error's text. */
const char *kelp_error(void);

/* The picture's place in an area of w x h pixels: the largest rectangle of
 * the picture's shape (4:3, or 16:10 with square pixels), centred. */
kelp_rect kelp_picture_rect(int w, int h, int square_pixels);

/* The window as an SDL_Window pointer, or null outside the graphics mode
 * (always null in a web browser). */
void *kelp_sdl_window(void);

#ifdef __cplusplus
}
#endif

#endif /* KEL_PLATFORM_H */
