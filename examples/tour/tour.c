/*
 * tour: each subsystem of kelos2 on a screen of its own, one key per
 * screen. The screens are the table below: a new one is one function that
 * draws it (and, for a moving one, one that changes it each frame) and a
 * line in the table.
 *
 * Run it in a window, or headless with SDL_VIDEODRIVER=offscreen and
 * --frames N; --screen NAME shows one screen only (the gallery is made so).
 */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kel_platform.h"
#include "kelos2.h"

#define W KELP_SCREEN_WIDTH
#define H KELP_SCREEN_HEIGHT

/* The tour's colours: a few plain ones, a rainbow ramp that the palette
 * screen cycles, a grey ramp, and the three greys of kbutt's buttons. */
enum {
    BLACK = 0, NAVY = 1, RED = 2, GREEN = 3, YELLOW = 4, WHITE = 5, ORANGE = 6, TEAL = 7, PURPLE = 8,
    RAMP = 16, RAMP_COLOURS = 64,
    GREY = 96, GREY_COLOURS = 32,
    BUTTON_LIGHT = 253, BUTTON_FACE = 254, BUTTON_DARK = 255
};

static palette_entry palette[256];

static void make_palette(void) {
    int i;
    memset(palette, 0, sizeof palette);
    ksetrgb(NAVY, 4, 6, 20, palette);
    ksetrgb(RED, 56, 10, 8, palette);
    ksetrgb(GREEN, 10, 44, 14, palette);
    ksetrgb(YELLOW, 63, 54, 10, palette);
    ksetrgb(WHITE, 63, 63, 63, palette);
    ksetrgb(ORANGE, 63, 34, 4, palette);
    ksetrgb(TEAL, 6, 40, 44, palette);
    ksetrgb(PURPLE, 36, 12, 48, palette);
    /* Six stretches between the corners of the colour cube: a hue circle. */
    for (i = 0; i < RAMP_COLOURS; ++i) {
        int part = i * 6 / RAMP_COLOURS;
        int up = (i * 6 - part * RAMP_COLOURS) * 63 / RAMP_COLOURS, down = 63 - up;
        int r = 0, g = 0, b = 0;
        switch (part) {
        case 0: r = 63; g = up; break;
        case 1: r = down; g = 63; break;
        case 2: g = 63; b = up; break;
        case 3: g = down; b = 63; break;
        case 4: b = 63; r = up; break;
        default: b = down; r = 63; break;
        }
        ksetrgb((uint8_t)(RAMP + i), (uint8_t)r, (uint8_t)g, (uint8_t)b, palette);
    }
    for (i = 0; i < GREY_COLOURS; ++i) {
        uint8_t v = (uint8_t)(i * 63 / (GREY_COLOURS - 1));
        ksetrgb((uint8_t)(GREY + i), v, v, v, palette);
    }
    ksetrgb(BUTTON_LIGHT, 56, 56, 60, palette);
    ksetrgb(BUTTON_FACE, 40, 40, 44, palette);
    ksetrgb(BUTTON_DARK, 20, 20, 24, palette);
}

/* ------------------------------------------------------------------ */
/* The screens                                                          */
/* ------------------------------------------------------------------ */

/* A 48 x 48 block with a ball drawn into it; its corners and a hole are
 * colour 0, which transparent puts leave out. Null when memory is short. */
static block make_ball(void) {
    block ball = kallocblock(48, 48);
    if (!ball) return NULL;
    ksetscreen(ball); /* draw into the block */
    ksetcolor(ORANGE);
    kfill_circle(24, 24, 22);
    ksetcolor(YELLOW);
    kfill_circle(17, 17, 8);
    ksetcolor(0);
    kfill_circle(30, 30, 6);
    knormscreen();
    return ball;
}

static void stripes(void) {
    int i;
    for (i = 0; i < H; i += 8) {
        ksetcolor((uint8_t)(GREY + 4 + (i / 8) % 8));
        kbar(0, (int16_t)i, W - 1, (int16_t)(i + 7));
    }
}

/* Blocks: one drawn off screen, put opaque and with colour 0 transparent,
 * mirrored, grabbed back from the screen and copied. */
static void blocks_draw(void) {
    block ball = make_ball(), grabbed;
    int i;
    stripes();
    if (!ball) return;

    kputblock(16, 24, ball, 0); /* opaque: the block's black corners show */
    for (i = 0; i < 4; ++i) kputblock((int16_t)(80 + i * 56), 24, ball, 1);
    kflipblock(ball, 1);
    kputblock(80, 96, ball, 1);
    kflipblock(ball, 0);
    kputblock(136, 96, ball, 1);
    kputblock(296, 150, ball, 1); /* clipped at the screen's edges */
    kputblock(-20, 170, ball, 1);

    grabbed = knewblock(16, 24, 127, 71);
    if (grabbed) {
        kputblock(190, 96, grabbed, 0);
        kfreeblock(grabbed);
    }
    kcopyscreen(80, 24, 127, 71, NULL, 136, 150, NULL);
    kfreeblock(ball);
}

/* Lines and curves: a fan of lines, patterned lines and a Bezier curve
 * through its control points. */
static void lines_draw(void) {
    static const uint16_t styles[] = {0xFFFF, 0x00FF, 0x0F0F, 0x3333, 0x5555, 0x1111};
    poly_point control[4] = {{170, 180, 0, 0}, {190, 10, 0, 0}, {300, 190, 0, 0}, {310, 30, 0, 0}};
    poly_point curve[40];
    int i;
    for (i = 0; i <= 32; ++i) {
        ksetcolor((uint8_t)(RAMP + i * 2 % RAMP_COLOURS));
        kline(0, H - 1, (int16_t)(i * 5), 0);
        kline(0, H - 1, 160, (int16_t)(i * 6));
    }
    ksetcolor(WHITE);
    for (i = 0; i < 6; ++i) kstyleline(170, (int16_t)(8 + i * 6), 310, (int16_t)(8 + i * 6), styles[i]);
    memset(curve, 0, sizeof curve);
    kbezier(control, 4, curve, 40);
    ksetcolor(GREY + 12);
    for (i = 0; i < 3; ++i) kline(control[i].x, control[i].y, control[i + 1].x, control[i + 1].y);
    ksetcolor(YELLOW);
    for (i = 0; i + 1 < 40; ++i) kline(curve[i].x, curve[i].y, curve[i + 1].x, curve[i + 1].y);
    ksetcolor(RED);
    for (i = 0; i < 4; ++i) kbar(control[i].x - 2, control[i].y - 2, control[i].x + 2, control[i].y + 2);
}

/* Rectangles and buttons: outlines, bars, raised buttons and an XOR box. */
static void rectangles_draw(void) {
    int i;
    for (i = 0; i < 10; ++i) {
        ksetcolor((uint8_t)(RAMP + i * 6));
        krectangle((int16_t)(8 + i * 6), (int16_t)(8 + i * 6), (int16_t)(150 - i * 6), (int16_t)(150 - i * 6));
    }
    for (i = 0; i < 6; ++i) {
        ksetcolor((uint8_t)(RED + i));
        kbar((int16_t)(170 + i * 24), 10, (int16_t)(186 + i * 24), (int16_t)(40 + i * 16));
    }
    for (i = 0; i < 4; ++i) kbutt((int16_t)(24 + i * 72), 168, (int16_t)(80 + i * 72), 188);
    kbutt(176, 120, 300, 150);
    kxorbox(100, 60, 230, 140, 0x3F);
}

/* Circles, ellipses and region fill. */
static void circles_draw(void) {
    int i;
    for (i = 0; i < 8; ++i) {
        ksetcolor((uint8_t)(RAMP + i * 8));
        kcircle(70, 70, (int16_t)(8 + i * 7));
    }
    ksetcolor(TEAL);
    kfill_circle(70, 70, 6);
    ksetcolor(PURPLE);
    kfill_ellipse(220, 60, 80, 36);
    ksetcolor(YELLOW);
    kellipse(220, 60, 90, 44);
    kellipse(220, 60, 40, 54);
    /* A closed outline split by a diagonal: each half filled on its own. */
    ksetcolor(WHITE);
    krectangle(20, 140, 300, 190);
    kline(20, 190, 300, 140);
    kcircle(240, 170, 14);
    ksetcolor(GREEN);
    kregionfill(30, 150);
    ksetcolor(RED);
    kregionfill(290, 185);
    ksetcolor(ORANGE);
    kregionfill(240, 170);
}

/* Palette cycling: bands of the rainbow ramp, the ramp rotated by one
 * colour every frame. */
static void palette_draw(void) {
    int i;
    for (i = 0; i < W; i += 5) {
        ksetcolor((uint8_t)(RAMP + (i / 5) % RAMP_COLOURS));
        kbar((int16_t)i, 0, (int16_t)(i + 4), 139);
    }
    for (i = 0; i < GREY_COLOURS; ++i) {
        ksetcolor((uint8_t)(GREY + i));
        kbar((int16_t)(i * 10), 150, (int16_t)(i * 10 + 9), 199);
    }
}

static void palette_frame(long n) {
    (void)n;
    kcolrotate(RAMP, RAMP + RAMP_COLOURS - 1, 1, palette);
    kelp_set_colors(0, 256, &palette[0].red);
}

/* Polygons and triangles: a convex polygon filled through a span function,
 * shaded and textured ones, an outline, a concave star through its scan
 * lists, and solid, shaded and textured triangles. */
static void polygons_draw(void) {
    poly_point hexagon[6] = {{92, 56, 0, 0}, {74, 87, 0, 0}, {38, 87, 0, 0}, {20, 56, 0, 0}, {38, 25, 0, 0}, {74, 25, 0, 0}};
    poly_point star[10] = {{56, 96, 0, 0}, {67, 125, 0, 0}, {98, 126, 0, 0}, {73, 146, 0, 0}, {82, 176, 0, 0},
                           {56, 158, 0, 0}, {30, 176, 0, 0}, {39, 146, 0, 0}, {14, 126, 0, 0}, {45, 125, 0, 0}};
    poly_point shaded[4] = {{112, 22, RAMP, 0}, {196, 30, RAMP + 20, 0}, {188, 90, RAMP + 40, 0}, {106, 80, RAMP + 60, 0}};
    poly_point textured[4] = {{214, 22, 0, 0}, {306, 34, 47, 0}, {296, 92, 47, 47}, {208, 82, 0, 47}};
    triangle_vertex solid[3] = {{112, 110, 0, 0, 0}, {190, 120, 0, 0, 0}, {130, 190, 0, 0, 0}};
    triangle_vertex gouraud[3] = {{200, 104, 0, 0, RAMP}, {250, 190, 0, 0, RAMP + 30}, {170, 180, 0, 0, RAMP + 60}};
    triangle_vertex mapped[3] = {{262, 104, 0, 0, 0}, {314, 150, 255, 0, 0}, {262, 196, 0, 255, 0}};
    scan_polygon scan;
    block ball = make_ball(), checks = kallocblock(256, 256);
    int i;

    kinitpoly(H);
    kinit_triangle_renderer(H);
    ksetcolor(TEAL);
    ksolidpoly(hexagon, 6, 0, 0, khline);
    ksetcolor(WHITE);
    khollowpoly(hexagon, 6, 0, 0, 0);
    kgouraudpoly(shaded, 4, 0, 0);
    if (ball) ktexturedpoly(textured, 4, 0, 0, ball, 1);
    ksetcolor(YELLOW);
    kscan_convertpoly(star, 10, &scan);
    kdraw_scanpoly(0, 0, &scan, khline);
    kfree_scanpoly(&scan);

    ksetcolor(RED);
    ktriangle_solid(solid);
    ktriangle_gouraud(gouraud);
    if (checks) {
        for (i = 0; i < 256 * 256; ++i) checks[4 + i] = (uint8_t)((((i >> 5) ^ (i >> 13)) & 1) ? GREY + 28 : PURPLE);
        ktriangle_texture(mapped, checks);
    }
    kdeinit_triangle_renderer();
    kdeinitpoly();
    kfreeblock(checks);
    kfreeblock(ball);
}

/* Text in the toolkit's own 8 x 8 font: its 256 characters, the three
 * ways of drawing them, formatted and measured text. */
static void text_draw(void) {
    static const char *modes[] = {"glyphs only", "background only", "both"};
    const char *framed = "measured and framed";
    int i, code;
    ktextcolor(WHITE);
    ktexttransparent(2);
    ktextbackground(NAVY);
    for (code = 0; code < 256; ++code) {
        ktextcolor((uint8_t)(RAMP + code % RAMP_COLOURS));
        koutchar((int16_t)code, (int16_t)(8 + (code % 32) * 9), (int16_t)(16 + (code / 32) * 10), NULL);
    }
    for (i = 0; i < 3; ++i) {
        int16_t y = (int16_t)(100 + i * 14);
        ksetcolor(GREY + 10);
        kbar(8, (int16_t)(y - 3), 148, (int16_t)(y + 10));
        ktextcolor(YELLOW);
        ktextbackground(RED);
        ktexttransparent((int16_t)i);
        kouttextxy(12, y, NULL, modes[i]);
    }
    ktexttransparent(0);
    ktextcolor(GREEN);
    kelprintf(164, 114, NULL, "kelprintf: %d x %d", 8, 8);
    ktextcolor(ORANGE);
    i = kgettextwidth(framed, NULL);
    kouttextxy((int16_t)((W - i) / 2), 170, NULL, framed);
    ksetcolor(WHITE);
    krectangle((int16_t)((W - i) / 2 - 3), 167, (int16_t)((W + i) / 2 + 2),
               (int16_t)(170 + kgettextheight(framed, NULL) + 2));
}

/* Fades: a picture whose palette fades out and in again, one step per
 * frame (a timed fade such as kfade_out does the same steps itself,
 * waiting between them). */
static palette_entry shown[256];

static void fades_draw(void) {
    int i;
    for (i = 0; i < 120; ++i) {
        ksetcolor((uint8_t)(RAMP + i * RAMP_COLOURS / 6 / 120));
        kline(0, (int16_t)(14 + i), W - 1, (int16_t)(14 + i));
    }
    ksetcolor(YELLOW);
    kfill_circle(160, 134, 40);
    ksetcolor(NAVY);
    kbar(0, 134, W - 1, H - 1);
    for (i = 0; i < 8; ++i) {
        ksetcolor((uint8_t)(GREY + 6 + i));
        kbar((int16_t)(i * 40 + 4), (int16_t)(150 - i % 3 * 8), (int16_t)(i * 40 + 30), H - 1);
    }
    memcpy(shown, palette, sizeof shown);
}

static void fades_frame(long n) {
    long step = n % 176; /* shown for 48 frames, 64 steps out, 64 back in */
    if (step < 48) return;
    if (step < 112)
        kfade_out_once(0, 255, shown);
    else
        kfade_in_once(0, 255, palette, shown);
    kelp_set_colors(0, 256, &shown[0].red);
}

/* Effects: a block resized, stretched column by column along a wave,
 * stretched row by row, sheared, and put through a shade table as its
 * own shadow. */
static void effects_draw(void) {
    static int16_t tops[W], bottoms[W];
    uint8_t shadow[256];
    block ball = make_ball();
    int x;
    stripes();
    if (!ball) return;
    kresize(8, 20, 103, 115, ball, 1); /* twice its size */
    kresize(112, 20, 135, 43, ball, 1); /* half */
    kresize(112, 52, 207, 75, ball, 1); /* wide and flat */
    for (x = 0; x < W; ++x) {
        int wave = x % 40 < 20 ? x % 40 : 40 - x % 40;
        tops[x] = (int16_t)(124 + wave);
        bottoms[x] = (int16_t)(tops[x] + 50);
    }
    kwarp(12, 150, tops, bottoms, ball, 1);
    kvertres(170, 100, 196, ball);
    kskew(250, 30, ball, 30);
    kskew(250, 100, ball, -30);
    memset(shadow, GREY + 1, sizeof shadow);
    kputblock_shade(238, 156, ball, shadow, 1); /* every pixel but colour 0 becomes dark grey */
    kputblock(230, 148, ball, 1);
    kfreeblock(ball);
}

/* Transitions: a second picture, drawn off screen, wiped in over the first
 * along diagonal lines, eight lines a frame. */
static block next_picture;

static void transitions_draw(void) {
    int i;
    stripes();
    next_picture = kallocblock(W, H); /* laid out like the screen */
    if (!next_picture) return;
    ksetscreen(next_picture);
    for (i = 0; i < H; ++i) {
        ksetcolor((uint8_t)(RAMP + 32 + i * 16 / H));
        kline(0, (int16_t)i, W - 1, (int16_t)i);
    }
    ksetcolor(WHITE);
    kcircle(160, 100, 60);
    kfill_ellipse(160, 100, 30, 50);
    ktextcolor(WHITE); /* the screen's title stays where the wipe passes */
    ktextbackground(NAVY);
    ktexttransparent(2);
    kouttextxy(0, 0, NULL, "Transitions: a wipe");
    knormscreen();
}

static void transitions_frame(long n) {
    int line;
    if (!next_picture) return;
    for (line = (int)(n - 1) * 8; line < n * 8 && line < W + H; ++line)
        kwipe((int16_t)line, 0, (int16_t)(line - H + 1), H - 1, next_picture);
}

static void transitions_leave(void) {
    kfreeblock(next_picture);
    next_picture = NULL;
}

typedef struct {
    const char *name;       /* for --screen */
    const char *title;      /* shown as the screen comes up */
    void (*draw)(void);     /* draws the screen once */
    void (*frame)(long n);  /* changes it before frame n (1, 2, ...); null: a still screen */
    void (*leave)(void);    /* releases what the screen holds; may be null */
} tour_screen;

static const tour_screen screens[] = {
    {"blocks", "Blocks and transparent puts", blocks_draw, NULL, NULL},
    {"lines", "Lines and curves", lines_draw, NULL, NULL},
    {"rectangles", "Rectangles and buttons", rectangles_draw, NULL, NULL},
    {"circles", "Circles, ellipses and region fill", circles_draw, NULL, NULL},
    {"palette", "Palette cycling", palette_draw, palette_frame, NULL},
    {"fades", "Fades", fades_draw, fades_frame, NULL},
    {"polygons", "Polygons and triangles", polygons_draw, NULL, NULL},
    {"text", "Text in the built-in font", text_draw, NULL, NULL},
    {"effects", "Effects: resize, warp, skew, shade", effects_draw, NULL, NULL},
    {"transitions", "Transitions: a wipe", transitions_draw, transitions_frame, transitions_leave},
};
#define SCREENS ((int)(sizeof screens / sizeof screens[0]))

/* ------------------------------------------------------------------ */
/* The program                                                          */
/* ------------------------------------------------------------------ */

static void usage(FILE *out) {
    int i;
    fputs("usage: tour [--frames N] [--screenshot FILE] [--screen NAME] [--list] [--help]\n"
          "Shows each part of the toolkit on a screen of its own; a key goes on to the next\n"
          "screen, Escape or closing the window ends the tour.\n"
          "  --frames N         show each screen for N frames, then go on as if a key had been pressed\n"
          "  --screenshot FILE  write the last frame shown to FILE as an 8-bit BMP\n"
          "  --screen NAME      show only that screen (a name or its number from 1)\n"
          "  --list             list the screens and end\n"
          "  --help             show this text\n"
          "SDL_VIDEODRIVER=offscreen runs it without a display.\n"
          "Exit status: 0 when it ran, 1 when the screen or the screenshot failed, 2 for bad arguments.\n"
          "Screens:",
          out);
    for (i = 0; i < SCREENS; ++i) fprintf(out, " %s", screens[i].name);
    fputc('\n', out);
}

static int find_screen(const char *name) {
    int i;
    char *end;
    long n = strtol(name, &end, 10);
    if (*end == '\0' && end != name && n >= 1 && n <= SCREENS) return (int)n - 1;
    for (i = 0; i < SCREENS; ++i)
        if (strcmp(screens[i].name, name) == 0) return i;
    return -1;
}

static void sleep_a_frame(void) {
    struct timespec t = {0, 20 * 1000 * 1000};
    nanosleep(&t, NULL);
}

/* Shows screen s until a key (or for frames frames). Returns 0 to go on,
 * 1 when the tour should end. */
static int show(const tour_screen *s, long frames) {
    long n;
    make_palette();
    kelp_set_colors(0, 256, &palette[0].red);
    kelp_lock();
    kcls(BLACK);
    s->draw();
    ktextcolor(WHITE); /* the title, on a band of its own colour */
    ktextbackground(NAVY);
    ktexttransparent(2);
    kouttextxy(0, 0, NULL, s->title);
    kelp_unlock();
    for (n = 1; frames == 0 || n < frames; ++n) {
        if (kelp_key_waiting()) {
            int key = kelp_wait_key();
            return key == -1 || key == 27;
        }
        if (frames == 0 && !s->frame) {
            int key = kelp_wait_key();
            return key == -1 || key == 27;
        }
        if (s->frame) {
            kelp_lock();
            s->frame(n);
            kelp_unlock();
        } else {
            kelp_lock();
            kelp_unlock();
        }
        if (frames == 0) sleep_a_frame();
    }
    return 0;
}

int main(int argc, char **argv) {
    long frames = 0; /* 0: until a key is pressed */
    const char *screenshot = NULL;
    int only = -1, i, status = 0;
    kelp_mode saved, graphics;
    kelp_window_options window = {"kelos2 tour", 0, 0, 0};

    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        } else if (strcmp(argv[i], "--list") == 0) {
            int k;
            for (k = 0; k < SCREENS; ++k) printf("%d %s: %s\n", k + 1, screens[k].name, screens[k].title);
            return 0;
        } else if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char *end;
            frames = strtol(argv[++i], &end, 10);
            if (*end != '\0' || end == argv[i] || frames < 1) {
                fprintf(stderr, "tour: --frames wants a whole number of at least 1, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (strcmp(argv[i], "--screen") == 0 && i + 1 < argc) {
            only = find_screen(argv[++i]);
            if (only < 0) {
                fprintf(stderr, "tour: no screen \"%s\" (tour --list shows them)\n", argv[i]);
                return 2;
            }
        } else {
            fprintf(stderr, "tour: unknown argument \"%s\"\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }

    kelp_get_mode(&saved);
    kelp_set_window_options(&window);
    graphics = kelp_graphics_mode();
    if (kelp_set_mode(&graphics) != 0) {
        fprintf(stderr, "tour: cannot open the screen: %s\n", kelp_error());
        return 1;
    }
    kelos2init(W, H, kelp_screen());

    for (i = 0; i < SCREENS; ++i) {
        if (only >= 0 && i != only) continue;
        printf("Screen %d of %d: %s\n", i + 1, SCREENS, screens[i].title);
        fflush(stdout);
        {
            int end = show(&screens[i], frames);
            if (screens[i].leave) screens[i].leave();
            if (end) break;
        }
    }

    if (screenshot && kelp_save_screenshot(screenshot) != 0) {
        fprintf(stderr, "tour: cannot write the screenshot %s: %s\n", screenshot, kelp_error());
        status = 1;
    }
    kelp_set_mode(&saved);
    return status;
}
