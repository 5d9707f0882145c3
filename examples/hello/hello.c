/*
 * hello: the least program on kelos2. It opens the 320 x 200 screen with
 * 256 colours, draws text and a shape, and waits for a key.
 *
 * Build it against an installed kelos2 with
 *     cc -std=c99 hello.c $(pkg-config --cflags --libs kelos2-platform) -o hello
 * and run it in a window, or headless with SDL_VIDEODRIVER=offscreen and
 * --frames N.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kel_platform.h"
#include "kelos2.h"

static void usage(FILE *out) {
    fputs("usage: hello [--frames N] [--screenshot FILE] [--help]\n"
          "Opens the 320 x 200 screen, draws a greeting and waits for a key.\n"
          "  --frames N         show the picture for N frames, then end as if a key had been pressed\n"
          "  --screenshot FILE  write the picture shown last to FILE as an 8-bit BMP\n"
          "  --help             show this text\n"
          "SDL_VIDEODRIVER=offscreen runs it without a display.\n"
          "Exit status: 0 when it ran, 1 when the screen or the screenshot failed, 2 for bad arguments.\n",
          out);
}

int main(int argc, char **argv) {
    long frames = 0; /* 0: until a key is pressed */
    const char *screenshot = NULL;
    palette_entry palette[256];
    kelp_mode saved, graphics;
    kelp_window_options window = {"hello", 0, 0, 0};
    int i, status = 0;

    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        } else if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char *end;
            frames = strtol(argv[++i], &end, 10);
            if (*end != '\0' || end == argv[i] || frames < 1) {
                fprintf(stderr, "hello: --frames wants a whole number of at least 1, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            fprintf(stderr, "hello: unknown argument \"%s\"\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }

    /* Open the screen and hand its memory to the toolkit. */
    kelp_get_mode(&saved);
    kelp_set_window_options(&window);
    graphics = kelp_graphics_mode();
    if (kelp_set_mode(&graphics) != 0) {
        fprintf(stderr, "hello: cannot open the screen: %s\n", kelp_error());
        return 1;
    }
    kelos2init(KELP_SCREEN_WIDTH, KELP_SCREEN_HEIGHT, kelp_screen());

    /* A few colours (intensities 0-63), sent to the display. */
    memset(palette, 0, sizeof palette);
    ksetrgb(1, 4, 8, 24, palette);   /* night blue */
    ksetrgb(2, 63, 52, 8, palette);  /* sun yellow */
    ksetrgb(3, 63, 63, 63, palette); /* white */
    ksetrgb(4, 12, 40, 16, palette); /* green */
    kelp_set_colors(0, 256, &palette[0].red);

    /* Draw between lock and unlock; the unlock shows the picture. */
    kelp_lock();
    kcls(1);
    ksetcolor(2);
    kfill_circle(160, 90, 40);
    ksetcolor(4);
    kbar(0, 160, 319, 199);
    ksetcolor(3);
    krectangle(4, 4, 315, 195);
    ktextcolor(3);      /* text in white, in the toolkit's own 8 x 8 font (no font file: NULL) */
    ktexttransparent(0); /* glyph pixels only: the sky shows between them */
    kouttextxy(104, 20, NULL, "Hello, kelos2!");
    kouttextxy(116, 176, NULL, "Press a key");
    kelp_unlock();

    if (frames > 0) {
        long shown;
        for (shown = 1; shown < frames && !kelp_key_waiting(); ++shown) {
            kelp_lock();
            kelp_unlock();
        }
    } else {
        kelp_wait_key();
    }

    if (screenshot && kelp_save_screenshot(screenshot) != 0) {
        fprintf(stderr, "hello: cannot write the screenshot %s: %s\n", screenshot, kelp_error());
        status = 1;
    }
    kelp_set_mode(&saved);
    return status;
}
