/* A plain C99 program against the public header: the records have their
 * sizes, the exported state is visible, and a few calls work from C. */
#include <stdio.h>
#include <string.h>

#include "kelos2.h"

/* The surface handed to kelos2init, one byte per pixel, so main can read drawn pixels straight
   from it. */
static uint8_t screen[320 * 200];

/* Makes the enclosing function return 1 at the first failed condition, so it fits only where an
   int result is returned. */
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                 \
        }                                                             \
    } while (0)

int main(void) {
    block b;
    palette_entry pal[256];
    triangle_vertex tri[3];

    /* Three vertices of 14 bytes each; padding a vertex to 16 would give 48 and fail here. */
    CHECK(sizeof(tri) == 42);
    CHECK(kelos2init(320, 200, screen) == 1);
    CHECK(current_surface == screen && surface_width == 320 && clip_bottom == 199);
    kcls(9);
    CHECK(kgetpixel(319, 199) == 9);

    b = kallocblock(3, 2);
    CHECK(b != NULL && kgetblockwidth(b) == 3 && kgetblockheight(b) == 2);
    kputblock(0, 0, b, 0);
    /* The block is 3 wide and was never filled: x = 0 must now hold its 0, while x = 3, just past
       it, keeps the 9 from kcls. */
    CHECK(screen[0] == 0 && screen[3] == 9);
    kfreeblock(b);

    memset(pal, 0, sizeof pal);
    ksetrgb(3, 10, 20, 30, pal);
    ksetpalette(3, 3, pal);
    CHECK(kelpaletteinit() == &palette_table[0][0]);
    /* The table holds the components in reverse of ksetrgb's arguments: 10, 20, 30 leaves 30 at
       index 0 and 10 at index 2. */
    CHECK(palette_table[3][0] == 30 && palette_table[3][2] == 10);
    printf("C99 interface: ok\n");
    return 0;
}
