/*
 * A program outside the kelos2 tree, built against an installed toolkit:
 * it draws into a screen buffer, saves the picture as a PAK file and loads
 * it back, and shows it through the platform layer (run it with
 * SDL_VIDEODRIVER=offscreen where there is no display). Written in C99.
 * Built with KELOS2_CONSUMER_TOOLKIT_ONLY it takes the toolkit alone (the
 * Windows zip has no platform layer yet): it draws, saves and loads.
 * Exit status 0 when everything held, 1 otherwise, with the reason.
 */
#include <stdio.h>
#include <string.h>

#ifdef KELOS2_CONSUMER_TOOLKIT_ONLY
#include <kelos2.h>
#define KELP_SCREEN_WIDTH 320
#define KELP_SCREEN_HEIGHT 200
#define KELP_SCREEN_BYTES (KELP_SCREEN_WIDTH * KELP_SCREEN_HEIGHT)
#else
#include <kel_platform.h>
#include <kelos2.h>
#endif

static uint8_t picture[KELP_SCREEN_BYTES];

static int fail(const char *what) {
    fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

int main(void) {
#ifndef KELOS2_CONSUMER_TOOLKIT_ONLY
    kelp_mode saved, graphics;
    palette_entry palette[256];
    uint8_t *screen;
    int i;
#endif
    block loaded;

    /* Draw. */
    if (kelos2init(KELP_SCREEN_WIDTH, KELP_SCREEN_HEIGHT, picture) != 1) return fail("kelos2init refused the buffer");
    kcls(1);
    ksetcolor(2);
    kbar(10, 10, 59, 39);
    ksetcolor(3);
    kline(0, 199, 319, 0);
    ksetcolor(4);
    kfill_circle(160, 100, 30);
    if (kgetpixel(10, 10) != 2 || kgetpixel(0, 0) != 1 || kgetpixel(160, 100) != 4 || kgetpixel(0, 199) != 3)
        return fail("the drawing is not where it was drawn");

    /* Save and load. */
    {
        block whole = knewblock(0, 0, KELP_SCREEN_WIDTH - 1, KELP_SCREEN_HEIGHT - 1);
        if (!whole) return fail("knewblock failed");
        if (ksavepak("consumer.pak", whole) != 0) return fail("ksavepak could not create consumer.pak");
        kfreeblock(whole);
    }
    loaded = kloadpak("consumer.pak");
    if (!loaded) return fail("kloadpak could not read consumer.pak back");
    if (kgetblockwidth(loaded) != KELP_SCREEN_WIDTH || kgetblockheight(loaded) != KELP_SCREEN_HEIGHT ||
        memcmp(loaded + 4, picture, sizeof picture) != 0)
        return fail("consumer.pak did not load back to the picture saved");

#ifdef KELOS2_CONSUMER_TOOLKIT_ONLY
    kfreeblock(loaded);
    puts("consumer: drew, saved and loaded the picture");
    return 0;
#else
    /* Show it. */
    for (i = 0; i < 256; ++i) ksetrgb((uint8_t)i, (uint8_t)(i & 63), (uint8_t)((i * 3) & 63), (uint8_t)((i * 7) & 63), palette);
    kelp_get_mode(&saved);
    graphics = kelp_graphics_mode();
    if (kelp_set_mode(&graphics) != 0) {
        fprintf(stderr, "consumer: cannot enter the graphics mode: %s\n", kelp_error());
        return 1;
    }
    screen = kelp_screen();
    if (!screen || kelos2init(KELP_SCREEN_WIDTH, KELP_SCREEN_HEIGHT, screen) != 1) return fail("no screen memory");
    kelp_set_colors(0, 256, &palette[0].red);
    kelp_lock();
    kputblock(0, 0, loaded, 0);
    kelp_unlock();
    if (memcmp(screen, picture, sizeof picture) != 0) return fail("the screen does not show the picture");
    if (kelp_save_screenshot("consumer.bmp") != 0) {
        fprintf(stderr, "consumer: cannot write consumer.bmp: %s\n", kelp_error());
        return 1;
    }
    kfreeblock(loaded);
    kelp_set_mode(&saved);
    puts("consumer: drew, saved, loaded and showed the picture");
    return 0;
#endif
}
