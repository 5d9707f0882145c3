/*
 * The least program on the platform layer, in the order its calls must
 * come: save the mode in force (kelp_get_mode), enter the 320 x 200
 * graphics mode with 256 colours (kelp_set_mode with kelp_graphics_mode),
 * hand the mode's screen memory to the toolkit (kelos2init with
 * kelp_screen), load the colour registers (kelp_set_colors), draw between
 * kelp_lock and kelp_unlock, and put the saved mode back (kelp_set_mode),
 * which closes the window. It shows its picture for three seconds or until
 * a key is pressed.
 *
 * kelp_lock and kelp_unlock guard no memory: the screen memory is the
 * program's to write at any time. They mark a frame: kelp_unlock takes a
 * copy of the screen memory as it is then, and the display shows that copy
 * through the colour registers. Drawing done without kelp_lock lands in
 * the screen memory all the same, but is seen only at the next kelp_unlock
 * that follows a kelp_lock (an unlock without a lock does nothing); until
 * then the window, when it is redrawn (uncovered, resized), shows the copy
 * of the last unlock.
 *
 * This is examples/minimal/minimal.c, which the suite builds as C99 and
 * runs headless. Against an installed kelos2 it builds with
 *
 *     cc -std=c99 minimal.c $(pkg-config --cflags --libs kelos2-platform) -o minimal
 */
#include <stdio.h>
#include <string.h>

#include "kel_platform.h"
#include "kelos2.h"

int main(void) {
    kelp_mode saved, graphics;
    palette_entry palette[256];
    int frame;

    kelp_get_mode(&saved); /* the mode to put back at the end */
    graphics = kelp_graphics_mode();
    if (kelp_set_mode(&graphics) != 0) {
        fprintf(stderr, "minimal: cannot open the screen: %s\n", kelp_error());
        return 1;
    }
    /* The toolkit draws into the screen memory of the mode. */
    kelos2init(KELP_SCREEN_WIDTH, KELP_SCREEN_HEIGHT, kelp_screen());

    /* Colours 1 and 2 (intensities 0-63); every other one black. */
    memset(palette, 0, sizeof palette);
    ksetrgb(1, 4, 8, 24, palette);
    ksetrgb(2, 63, 52, 8, palette);
    kelp_set_colors(0, 256, &palette[0].red);

    kelp_lock();
    kcls(1);
    ksetcolor(2);
    kfill_circle(160, 100, 50);
    kelp_unlock(); /* shows the picture */

    /* Three seconds at 70 frames a second, or until a key. */
    kelp_set_frame_rate(70);
    for (frame = 0; frame < 210 && !kelp_key_waiting(); ++frame) kelp_wait_frame();

    kelp_set_mode(&saved);
    return 0;
}
