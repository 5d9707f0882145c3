/*
 * bricks: a small game on kelos2. Knock every brick out of the wall with
 * the ball; the paddle follows the mouse, the arrow keys or a game
 * controller's left stick and directions, and space, the mouse button, A
 * or start sends the ball off; Escape or back leaves. Three balls a game.
 *
 * What it shows, in the order a frame meets it:
 *   - data files made at build time from PNG and BDF files (data/):
 *     the sprites (bricks.spr, kelconv), the title picture (title.pcx,
 *     kelconv) and the font (bricks.fnt, kelfont);
 *   - a fixed frame rate of 70 frames a second, held keys, the mouse and
 *     game controllers, and presses shorter than a frame;
 *   - drawing off screen into a block, then one copy to the screen;
 *   - triangles (the backdrop, the shards of a broken brick), a polygon
 *     (the mouse pointer on the title), sprites and text;
 *   - a timed fade out and in between the title and the game;
 *   - an input script (input.h) that plays a recorded game again, frame
 *     for frame: everything that moves depends only on the frame number,
 *     the input and a seeded random number generator;
 *   - sound: effects for the paddle, the walls, a brick and a lost ball
 *     (VOC and WAV files, made by data/make_sounds.py), on the platform's
 *     sound output, and a tracker module as the title's music; a replay
 *     mixes the effects' sound offline, frame by frame, into a WAV file.
 *
 * Build it against an installed kelos2 with
 *     cc -std=c99 bricks.c input.c $(pkg-config --cflags --libs kelos2-platform) -o bricks
 * and run it in the folder of its data files.
 */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "input.h"
#include "kel_platform.h"
#include "kelos2.h"

/* ---- The screen's layout ----------------------------------------------- */

#define W KELP_SCREEN_WIDTH
#define H KELP_SCREEN_HEIGHT
#define FIELD_LEFT 8     /* the play field, inside the walls */
#define FIELD_RIGHT 312  /* first column right of it */
#define FIELD_TOP 20
#define COLS 12          /* the wall of bricks */
#define ROWS 6
#define BRICK_W 22       /* a brick sprite; bricks lie 24 x 10 apart */
#define BRICK_H 8
#define WALL_LEFT 16
#define WALL_TOP 36
#define PADDLE_W 36
#define PADDLE_H 7
#define PADDLE_Y 184
#define BALL 6           /* the ball is BALL x BALL pixels */
#define SHARDS 48

/* Colours of the palette (data/make_data.py lays it out). */
enum { C_FIELD = 1, C_WHITE, C_LIGHT, C_GREY, C_DARK, C_YELLOW, C_RED, C_ORANGE, C_GREEN, C_CYAN, C_SHADOW };
#define C_BRICKS 16   /* brick colour h, shade s (0-7): 16 + 8h + s */
#define C_BACKDROP 64 /* 32 shades */

/* Sprites of bricks.spr. */
enum { SPRITE_BRICK = 0, SPRITE_PADDLE = 6, SPRITE_BALL = 7, SPRITES = 8 };

#define FRAME_RATE 70
#define SOUND_RATE 22050
#define SOUND_FRAMES (SOUND_RATE / FRAME_RATE) /* 315 frames of sound a game frame */
#define FADE_STEP_MS 6 /* 64 steps: a fade takes about 0.4 s */
#define FIX 256        /* positions and speeds in 1/256 pixel */

/* ---- The game's state ------------------------------------------------- */

typedef enum { TITLE, PLAY, LOST, CLEARED, OVER, LEAVE } screen_kind;

typedef struct {
    int x, y, vx, vy; /* 1/256 pixel, and per frame */
    int age;          /* frames left */
    int color;
    int corner[3][2]; /* the triangle around (x, y), in pixels */
} shard;

typedef struct {
    screen_kind screen;
    long frame;           /* frames since the start */
    long screen_frame;    /* frames since this screen began */
    uint32_t random;      /* xorshift state, never 0 */
    uint8_t wall[ROWS][COLS]; /* 0: no brick; else the brick's colour + 1 */
    int bricks_left;
    unsigned sounds;      /* the effects this frame's step made: 1 << SOUND_* */
    int level, lives, score, best;
    int paddle_x;         /* left column of the paddle */
    int ball_x, ball_y;   /* top left of the ball, 1/256 pixel */
    int ball_vx, ball_vy;
    int ball_held;        /* the ball waits on the paddle */
    int speed;            /* length of the ball's step per frame, 1/256 pixel */
    shard shards[SHARDS];
    input_state in, was;  /* this frame's input and the last frame's */
} game;

/* The effects, in the order of their files. */
enum { SOUND_PADDLE, SOUND_WALL, SOUND_BRICK, SOUND_LOST, SOUNDS };
static const char *const sound_files[SOUNDS] = {"paddle.voc", "wall.voc", "brick.wav", "lost.wav"};

/* Everything loaded at the start. */
static palette_entry palette[256];
static block sprites[SPRITES];
static block title_picture, backdrop, back;
static kfont font;
static kel_sound *sounds[SOUNDS];
static kel_module *music; /* NULL where the toolkit plays no modules */

/* ---- Small helpers ---------------------------------------------------- */

static uint32_t next_random(game *g) {
    uint32_t x = g->random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return g->random = x;
}

/* A whole number from lo to hi. */
static int random_between(game *g, int lo, int hi) {
    return lo + (int)(next_random(g) % (uint32_t)(hi - lo + 1));
}

static int isqrt(int v) {
    int r = 0;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* A key or the button that went down in this frame. */
static int pressed(const game *g, int key) { return g->in.held[key] && !g->was.held[key]; }
static int clicked(const game *g) { return g->in.button && !g->was.button; }
static int pad_pressed(const game *g, int button) { return g->in.pad[button] && !g->was.pad[button]; }

/* What sends the ball off (and starts a game): space, a click, A or start. */
static int fired(const game *g) {
    return pressed(g, KEY_FIRE) || clicked(g) || pad_pressed(g, PAD_A) || pad_pressed(g, PAD_START);
}

/* What leaves the game (and the title): Escape or back. */
static int escaped(const game *g) { return pressed(g, KEY_ESCAPE) || pad_pressed(g, PAD_BACK); }

static void centred_text(int y, int color, const char *text) {
    ktextcolor(color);
    kouttextxy((int16_t)((W - kgettextwidth(text, font)) / 2), (int16_t)y, font, text);
}

/* ---- Levels ----------------------------------------------------------- */

/* Builds the wall of a level: full, then with gaps in a pattern of the
 * level, and from level 4 on with random gaps as well. */
static void build_wall(game *g) {
    int r, c;
    g->bricks_left = 0;
    for (r = 0; r < ROWS; ++r)
        for (c = 0; c < COLS; ++c) {
            int keep = 1;
            if (g->level % 3 == 2) keep = (r + c) % 2 == 0;                   /* a chequer */
            if (g->level % 3 == 0) keep = c >= ROWS - 1 - r && c <= COLS - ROWS + r; /* a pyramid */
            if (g->level >= 4 && random_between(g, 0, 5) == 0) keep = 0;
            g->wall[r][c] = (uint8_t)(keep ? r + 1 : 0);
            g->bricks_left += keep;
        }
    if (g->bricks_left == 0) {
        g->wall[ROWS - 1][COLS / 2] = ROWS;
        g->bricks_left = 1;
    }
    g->speed = clamp(5 * FIX / 2 + (g->level - 1) * 40, 0, 4 * FIX - 32);
}

static void hold_ball(game *g) {
    g->ball_held = 1;
    g->ball_vx = g->ball_vy = 0;
}

static void start_game(game *g) {
    g->level = 1;
    g->lives = 3;
    g->score = 0;
    g->paddle_x = (FIELD_LEFT + FIELD_RIGHT - PADDLE_W) / 2;
    memset(g->shards, 0, sizeof g->shards);
    build_wall(g);
    hold_ball(g);
}

/* ---- Moving things ---------------------------------------------------- */

/* Breaks brick (r, c) into three triangles that fall away. */
static void break_brick(game *g, int r, int c) {
    const int x0 = WALL_LEFT + c * 24, y0 = WALL_TOP + r * 10, color = C_BRICKS + 8 * (g->wall[r][c] - 1) + 4;
    int made = 0, i;
    g->wall[r][c] = 0;
    --g->bricks_left;
    g->sounds |= 1u << SOUND_BRICK;
    g->score += 10 * (ROWS - r) * g->level;
    for (i = 0; i < SHARDS && made < 3; ++i) {
        shard *s = &g->shards[i];
        if (s->age > 0) continue;
        s->x = (x0 + 4 + made * 7) * FIX;
        s->y = (y0 + 4) * FIX;
        s->vx = random_between(g, -300, 300);
        s->vy = random_between(g, -400, -50);
        s->age = 60;
        s->color = color;
        s->corner[0][0] = random_between(g, -6, -2);
        s->corner[0][1] = random_between(g, -4, 0);
        s->corner[1][0] = random_between(g, 2, 6);
        s->corner[1][1] = random_between(g, -4, 0);
        s->corner[2][0] = random_between(g, -3, 3);
        s->corner[2][1] = random_between(g, 2, 5);
        ++made;
    }
}

static void move_shards(game *g) {
    int i;
    for (i = 0; i < SHARDS; ++i) {
        shard *s = &g->shards[i];
        if (s->age <= 0) continue;
        s->x += s->vx;
        s->y += s->vy;
        s->vy += 24; /* gravity */
        if (--s->age == 0 || s->y > (H + 8) * FIX) s->age = 0;
    }
}

/* The brick under the ball, or 0: sets *row and *col. */
static int brick_under_ball(const game *g, int *row, int *col) {
    const int x = g->ball_x / FIX, y = g->ball_y / FIX;
    int r, c;
    for (r = 0; r < ROWS; ++r) {
        const int top = WALL_TOP + r * 10;
        if (y + BALL <= top || y >= top + BRICK_H) continue;
        for (c = 0; c < COLS; ++c) {
            const int left = WALL_LEFT + c * 24;
            if (g->wall[r][c] && x + BALL > left && x < left + BRICK_W) {
                *row = r;
                *col = c;
                return 1;
            }
        }
    }
    return 0;
}

/* Sends the ball up from the paddle: the further from the paddle's middle
 * it hits, the flatter it leaves. */
static void bounce_off_paddle(game *g) {
    const int offset = (g->ball_x / FIX + BALL / 2) - (g->paddle_x + PADDLE_W / 2);
    g->sounds |= 1u << SOUND_PADDLE;
    g->ball_vx = clamp(offset * g->speed / 24, -g->speed * 7 / 8, g->speed * 7 / 8);
    g->ball_vy = -isqrt(g->speed * g->speed - g->ball_vx * g->ball_vx);
}

/* One half of a frame's step of the ball, first across, then down;
 * returns nonzero when the ball has left the field at the bottom. */
static int move_ball_half(game *g) {
    int r, c;
    g->ball_x += g->ball_vx / 2;
    if (g->ball_x < FIELD_LEFT * FIX) {
        g->ball_x = FIELD_LEFT * FIX;
        g->ball_vx = -g->ball_vx;
        g->sounds |= 1u << SOUND_WALL;
    } else if (g->ball_x > (FIELD_RIGHT - BALL) * FIX) {
        g->ball_x = (FIELD_RIGHT - BALL) * FIX;
        g->ball_vx = -g->ball_vx;
        g->sounds |= 1u << SOUND_WALL;
    } else if (brick_under_ball(g, &r, &c)) {
        break_brick(g, r, c);
        g->ball_x -= g->ball_vx / 2;
        g->ball_vx = -g->ball_vx;
    }
    g->ball_y += g->ball_vy / 2;
    if (g->ball_y < FIELD_TOP * FIX) {
        g->ball_y = FIELD_TOP * FIX;
        g->ball_vy = -g->ball_vy;
        g->sounds |= 1u << SOUND_WALL;
    } else if (brick_under_ball(g, &r, &c)) {
        break_brick(g, r, c);
        g->ball_y -= g->ball_vy / 2;
        g->ball_vy = -g->ball_vy;
    } else if (g->ball_vy > 0) {
        const int x = g->ball_x / FIX, y = g->ball_y / FIX;
        if (y + BALL >= PADDLE_Y && y < PADDLE_Y + 3 && x + BALL > g->paddle_x && x < g->paddle_x + PADDLE_W)
            bounce_off_paddle(g);
        else if (y >= H)
            return 1;
    }
    return 0;
}

static void move_paddle(game *g) {
    const int step = 4;
    if (g->in.mouse_x != g->was.mouse_x) g->paddle_x = g->in.mouse_x - PADDLE_W / 2;
    if (g->in.held[KEY_LEFT] || g->in.pad[PAD_LEFT]) g->paddle_x -= step;
    if (g->in.held[KEY_RIGHT] || g->in.pad[PAD_RIGHT]) g->paddle_x += step;
    g->paddle_x += g->in.stick * 6 / 32767; /* up to 6 pixels a frame, as far as the stick is pushed */
    g->paddle_x = clamp(g->paddle_x, FIELD_LEFT, FIELD_RIGHT - PADDLE_W);
}

/* ---- Drawing ---------------------------------------------------------- */

/* The play field's backdrop, drawn once with two Gouraud triangles. */
static void draw_backdrop(void) {
    triangle_vertex v[3];
    const int16_t l = FIELD_LEFT, r = FIELD_RIGHT - 1, t = FIELD_TOP, b = H - 1;
    ksetscreen(backdrop);
    kcls(C_DARK);
    v[0].x = l; v[0].y = t; v[0].color = C_BACKDROP + 31;
    v[1].x = r; v[1].y = t; v[1].color = C_BACKDROP + 16;
    v[2].x = l; v[2].y = b; v[2].color = C_BACKDROP + 8;
    ktriangle_gouraud(v);
    v[0].x = r; v[0].y = t; v[0].color = C_BACKDROP + 16;
    v[1].x = r; v[1].y = b; v[1].color = C_BACKDROP;
    v[2].x = l; v[2].y = b; v[2].color = C_BACKDROP + 8;
    ktriangle_gouraud(v);
    /* The walls: grey with a lit inner edge. */
    ksetcolor(C_GREY);
    kbar(0, FIELD_TOP - 4, FIELD_LEFT - 1, H - 1);
    kbar(FIELD_RIGHT, FIELD_TOP - 4, W - 1, H - 1);
    kbar(0, FIELD_TOP - 4, W - 1, FIELD_TOP - 1);
    ksetcolor(C_LIGHT);
    kline(FIELD_LEFT - 1, FIELD_TOP - 1, FIELD_LEFT - 1, H - 1);
    kline(FIELD_LEFT - 1, FIELD_TOP - 1, FIELD_RIGHT, FIELD_TOP - 1);
    knormscreen();
}

static void draw_hud(const game *g) {
    ktexttransparent(0);
    ktextcolor(C_LIGHT);
    kelprintf(8, 4, font, "SCORE %06d", g->score);
    kelprintf(132, 4, font, "LEVEL %d", g->level);
    kelprintf(232, 4, font, "BALLS %d", g->lives);
}

static void draw_shards(const game *g) {
    int i, k;
    for (i = 0; i < SHARDS; ++i) {
        const shard *s = &g->shards[i];
        triangle_vertex v[3];
        if (s->age <= 0) continue;
        for (k = 0; k < 3; ++k) {
            v[k].x = (int16_t)(s->x / FIX + s->corner[k][0]);
            v[k].y = (int16_t)(s->y / FIX + s->corner[k][1]);
        }
        ksetcolor((uint8_t)(s->age > 20 ? s->color : s->color - 2));
        ktriangle_solid(v);
    }
}

static void draw_play(const game *g) {
    int r, c;
    kputblock(0, 0, backdrop, 0);
    for (r = 0; r < ROWS; ++r)
        for (c = 0; c < COLS; ++c)
            if (g->wall[r][c])
                kputblock((int16_t)(WALL_LEFT + c * 24), (int16_t)(WALL_TOP + r * 10),
                          sprites[SPRITE_BRICK + g->wall[r][c] - 1], 1);
    draw_shards(g);
    kputblock((int16_t)g->paddle_x, PADDLE_Y, sprites[SPRITE_PADDLE], 1);
    if (g->screen != LOST) kputblock((int16_t)(g->ball_x / FIX), (int16_t)(g->ball_y / FIX), sprites[SPRITE_BALL], 1);
    draw_hud(g);
    if (g->screen == PLAY && g->ball_held && g->screen_frame % 70 < 50)
        centred_text(140, C_YELLOW, "CLICK OR PRESS SPACE");
    if (g->screen == CLEARED) centred_text(120, C_YELLOW, "WALL DOWN!");
    if (g->screen == OVER) {
        centred_text(110, C_RED, "GAME OVER");
        if (g->score >= g->best && g->score > 0) centred_text(124, C_YELLOW, "A NEW BEST SCORE");
    }
}

/* The mouse pointer: an arrow, a filled polygon with a dark outline. */
static void draw_pointer(int x, int y) {
    poly_point p[5];
    static const int shape[5][2] = {{0, 0}, {9, 9}, {5, 9}, {7, 14}, {0, 12}};
    int i;
    for (i = 0; i < 5; ++i) {
        p[i].x = (int16_t)shape[i][0];
        p[i].y = (int16_t)shape[i][1];
        p[i].u = p[i].v = 0;
    }
    ksetcolor(C_WHITE);
    ksolidpoly(p, 5, (int16_t)x, (int16_t)y, khline);
    ksetcolor(C_SHADOW);
    khollowpoly(p, 5, (int16_t)x, (int16_t)y, 0);
}

static void draw_title(const game *g) {
    kputblock(0, 0, title_picture, 0);
    ktexttransparent(0);
    if (g->screen_frame % 70 < 50) centred_text(96, C_WHITE, "CLICK OR PRESS SPACE TO PLAY");
    centred_text(110, C_LIGHT, "MOUSE OR ARROW KEYS MOVE, ESCAPE LEAVES");
    if (g->best > 0) {
        char line[40];
        sprintf(line, "BEST %06d", g->best);
        centred_text(124, C_YELLOW, line);
    }
    draw_pointer(g->in.mouse_x, g->in.mouse_y);
}

static void draw(const game *g) {
    ksetscreen(back);
    if (g->screen == TITLE) draw_title(g);
    else draw_play(g);
    knormscreen();
}

/* ---- Showing frames --------------------------------------------------- */

/* Copies the frame drawn in back to the screen and shows it. */
static void show(void) {
    kelp_lock();
    kputblock(0, 0, back, 0);
    kelp_unlock();
}

/* Fades the picture shown out, draws the game's next screen and fades it in. */
static void fade_to(game *g, screen_kind next) {
    kfade_out(0, 255, FADE_STEP_MS, palette);
    g->screen = next;
    g->screen_frame = 0;
    draw(g);
    show();
    kfade_in(0, 255, FADE_STEP_MS, palette);
    kelp_set_frame_rate(FRAME_RATE); /* the frame clock starts again after the fades */
}

/* ---- One frame of the game -------------------------------------------- */

static void step(game *g) {
    int half;
    ++g->screen_frame;
    g->sounds = 0;
    if (g->in.quit) {
        g->screen = LEAVE;
        return;
    }
    move_shards(g);
    switch (g->screen) {
    case TITLE:
        if (escaped(g)) g->screen = LEAVE;
        else if (fired(g)) {
            start_game(g);
            fade_to(g, PLAY);
        }
        break;
    case PLAY:
        if (escaped(g)) {
            fade_to(g, TITLE);
            break;
        }
        move_paddle(g);
        if (g->ball_held) {
            g->ball_x = (g->paddle_x + PADDLE_W / 2 - BALL / 2) * FIX;
            g->ball_y = (PADDLE_Y - BALL) * FIX;
            if (fired(g)) {
                g->ball_held = 0;
                g->ball_vx = random_between(g, -g->speed / 2, g->speed / 2);
                g->ball_vy = -isqrt(g->speed * g->speed - g->ball_vx * g->ball_vx);
            }
            break;
        }
        for (half = 0; half < 2; ++half)
            if (move_ball_half(g)) {
                g->sounds |= 1u << SOUND_LOST;
                g->screen = LOST;
                g->screen_frame = 0;
                break;
            }
        if (g->screen == PLAY && g->bricks_left == 0) {
            g->screen = CLEARED;
            g->screen_frame = 0;
        }
        break;
    case LOST: /* a short pause, then the next ball or the end */
        move_paddle(g);
        if (g->screen_frame < FRAME_RATE / 2) break;
        if (--g->lives > 0) {
            hold_ball(g);
            g->screen = PLAY;
        } else {
            if (g->score > g->best) g->best = g->score;
            g->screen = OVER;
        }
        g->screen_frame = 0;
        break;
    case CLEARED:
        if (g->screen_frame < FRAME_RATE) break;
        ++g->level;
        build_wall(g);
        hold_ball(g);
        fade_to(g, PLAY);
        break;
    case OVER:
        if (g->screen_frame >= 3 * FRAME_RATE || (g->screen_frame > FRAME_RATE / 2 && fired(g)))
            fade_to(g, TITLE);
        break;
    case LEAVE:
        break;
    }
}

/* ---- Sound ------------------------------------------------------------ */

/* Plays the effects of this frame's step, each from the paddle's side of
 * the screen, and the music while the title is shown (not in a replay:
 * its sound is the toolkit's own mixing alone, the same on every machine). */
static void play_sounds(kel_mixer *mixer, const game *g, int32_t *music_voice, int replay) {
    kel_voice_params p;
    int i;
    if (!mixer) return;
    kvoice_defaults(&p);
    p.pan = (uint8_t)clamp((g->paddle_x + PADDLE_W / 2) * 255 / W, 0, 255);
    for (i = 0; i < SOUNDS; ++i)
        if (g->sounds & (1u << i)) kplaysound(mixer, sounds[i], &p);
    if (replay || !music) return;
    if (g->screen == TITLE && !kvoice_playing(mixer, *music_voice)) {
        kel_voice_params quiet;
        kvoice_defaults(&quiet);
        quiet.volume = 160;
        *music_voice = kplaymodule(mixer, music, -1, &quiet);
    } else if (g->screen != TITLE && *music_voice > 0) {
        kvoice_stop(mixer, *music_voice);
        *music_voice = 0;
    }
}

/* The sound a replay mixes, kept until it is written. */
typedef struct {
    int16_t *frames;
    size_t count, capacity;
} recording;

/* Mixes the next game frame's sound into r; nonzero when memory is short. */
static int mix_frame(kel_mixer *mixer, recording *r) {
    if (r->count + SOUND_FRAMES > r->capacity) {
        size_t capacity = r->capacity ? 2 * r->capacity : 64 * SOUND_FRAMES;
        int16_t *grown = realloc(r->frames, capacity * 2 * sizeof(int16_t));
        if (!grown) return 1;
        r->frames = grown;
        r->capacity = capacity;
    }
    kmix(mixer, r->frames + 2 * r->count, SOUND_FRAMES);
    r->count += SOUND_FRAMES;
    return 0;
}

/* The WAV file of a replay's sound: the script's name with .wav for its
 * extension, in the current folder (demo.replay: demo.wav). */
static void sound_file_name(const char *replay, char *name, size_t size) {
    const char *base = strrchr(replay, '/'), *dot;
    size_t n;
    base = base ? base + 1 : replay;
    dot = strrchr(base, '.');
    n = dot ? (size_t)(dot - base) : strlen(base);
    if (n > size - 5) n = size - 5;
    memcpy(name, base, n);
    strcpy(name + n, ".wav");
}

/* ---- Start and end ---------------------------------------------------- */

typedef struct {
    long frames;            /* 0: until the player leaves */
    const char *screenshot; /* the last frame, as a BMP */
    const char *replay;     /* input script to play */
    const char *record;     /* input script to write */
    int fullscreen;
} options;

static void usage(FILE *out) {
    fputs("usage: bricks [--frames N] [--screenshot FILE] [--replay FILE] [--record FILE] [--fullscreen] [--help]\n"
          "Knock the bricks out of the wall. Reads bricks.spr, title.pcx, bricks.fnt and its sounds (paddle.voc,\n"
          "wall.voc, brick.wav, lost.wav, title.mod) from the current folder.\n"
          "  --frames N         end after N frames (70 a second)\n"
          "  --screenshot FILE  write the last frame shown to FILE as an 8-bit BMP\n"
          "  --replay FILE      play the input script FILE instead of reading the keyboard, the mouse and the controllers,\n"
          "                     and write the game's sound, mixed frame by frame, to FILE's name with .wav\n"
          "  --record FILE      write what the player does to FILE as an input script\n"
          "  --fullscreen       fill the whole screen\n"
          "  --help             show this text\n"
          "SDL_VIDEODRIVER=offscreen runs it without a display.\n"
          "Exit status: 0 when it ran, 1 when something failed (the reason on standard error), 2 for bad arguments.\n",
          out);
}

/* 0: run; 1: help shown; 2: bad arguments. */
static int parse(int argc, char **argv, options *o) {
    int i;
    memset(o, 0, sizeof *o);
    for (i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const int has_value = i + 1 < argc;
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            usage(stdout);
            return 1;
        } else if (strcmp(a, "--fullscreen") == 0) {
            o->fullscreen = 1;
        } else if (strcmp(a, "--frames") == 0 && has_value) {
            char *end;
            errno = 0;
            o->frames = strtol(argv[++i], &end, 10);
            if (errno != 0 || *end != '\0' || end == argv[i] || o->frames < 1) {
                fprintf(stderr, "bricks: --frames wants a whole number of at least 1, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (strcmp(a, "--screenshot") == 0 && has_value) {
            o->screenshot = argv[++i];
        } else if (strcmp(a, "--replay") == 0 && has_value) {
            o->replay = argv[++i];
        } else if (strcmp(a, "--record") == 0 && has_value) {
            o->record = argv[++i];
        } else {
            fprintf(stderr, "bricks: %s \"%s\"\n", has_value || a[0] != '-' ? "unknown argument" : "no value after", a);
            usage(stderr);
            return 2;
        }
    }
    return 0;
}

/* Loads the data files; NULL, or what is missing. */
static const char *load_data(void) {
    palette_entry sprite_palette[256];
    int i;
    title_picture = kloadpcx("title.pcx", palette);
    if (!title_picture) return "cannot load title.pcx (missing or damaged)";
    if (kgetblockwidth(title_picture) != W || kgetblockheight(title_picture) != H) return "title.pcx is not 320 x 200";
    if (kloadsprites(sprite_palette, "bricks.spr", sprites, 0, SPRITES - 1) != 0) return "cannot open bricks.spr";
    for (i = 0; i < SPRITES; ++i)
        if (!sprites[i]) return "bricks.spr lacks some of its 8 sprites (damaged?)";
    font = kloadfont("bricks.fnt");
    if (!font) return "cannot load bricks.fnt";
    for (i = 0; i < SOUNDS; ++i) {
        const size_t n = strlen(sound_files[i]);
        sounds[i] = sound_files[i][n - 1] == 'c' ? kloadvoc(sound_files[i]) : kloadwav(sound_files[i]);
        if (!sounds[i]) return kel_error_text();
    }
    music = kloadmodule("title.mod"); /* none: the title is silent */
    backdrop = kallocblock(W, H);
    back = kallocblock(W, H);
    if (!backdrop || !back) return "not enough memory for two 320 x 200 blocks";
    return NULL;
}

static void free_data(void) {
    int i;
    kfreesprites(sprites, 0, SPRITES - 1);
    kfreeblock(title_picture);
    kfreeblock(backdrop);
    kfreeblock(back);
    kfreefont(font);
    for (i = 0; i < SOUNDS; ++i) kfreesound(sounds[i]);
    kfreemodule(music);
}

int main(int argc, char **argv) {
    options o;
    kelp_mode saved, graphics;
    kelp_window_options window = {"bricks", 0, 0, 0};
    input_script script;
    FILE *record = NULL;
    const char *problem;
    game g;
    int status = 0, missed = 0;
    kel_mixer *mixer = NULL;
    int32_t music_voice = 0;
    recording sound = {NULL, 0, 0};

    switch (parse(argc, argv, &o)) {
    case 1: return 0;
    case 2: return 2;
    default: break;
    }
    memset(&script, 0, sizeof script);
    if (o.replay && script_open(&script, o.replay) != 0) {
        fprintf(stderr, "bricks: %s: %s\n", o.replay, script.error);
        script_close(&script);
        return 1;
    }
    if (o.record) {
        record = fopen(o.record, "w");
        if (!record) {
            fprintf(stderr, "bricks: cannot write %s: %s\n", o.record, strerror(errno));
            script_close(&script);
            return 1;
        }
        fputs("# bricks input script: FRAME WHAT [VALUES] (see examples/bricks/input.h)\n", record);
    }

    /* The screen, then the data. */
    kelp_get_mode(&saved);
    window.fullscreen = o.fullscreen;
    kelp_set_window_options(&window);
    graphics = kelp_graphics_mode();
    if (kelp_set_mode(&graphics) != 0) {
        fprintf(stderr, "bricks: cannot open the screen: %s\n", kelp_error());
        if (record) fclose(record);
        script_close(&script);
        return 1;
    }
    kelos2init(W, H, kelp_screen());
    kinit_triangle_renderer(H);
    kinitpoly(H);
    kelp_show_palette_table(1); /* the registers follow palette_table: the fades are seen */
    kelp_set_frame_rate(FRAME_RATE);
    kelp_show_cursor(0); /* the title draws its own pointer */
    problem = load_data();
    if (problem) {
        free_data();
        kelp_set_mode(&saved);
        fprintf(stderr, "bricks: %s\n", problem);
        if (record) fclose(record);
        script_close(&script);
        return 1;
    }
    draw_backdrop();
    /* A replay mixes offline; otherwise the platform's output plays (none:
     * the game is silent). */
    mixer = o.replay ? kmixer_create(SOUND_RATE, 16) : kelp_audio_open(SOUND_RATE, 16);

    memset(&g, 0, sizeof g);
    g.random = 0x2545F491u;
    g.screen = TITLE;
    g.in.mouse_x = W / 2;
    g.in.mouse_y = 150;
    g.was = g.in;

    /* The title comes in from black. */
    draw(&g);
    show();
    kfade_in(0, 255, FADE_STEP_MS, palette);

    /* Each frame: the input, one step of the game, the picture, the wait
     * for the next frame time. When the machine falls behind, the frames
     * it missed run their steps without being drawn, so the game keeps its
     * speed; an input script plays every frame, drawn. */
    while (g.screen != LEAVE && status == 0) {
        int steps = 1 + missed;
        for (; steps > 0 && g.screen != LEAVE; --steps) {
            ++g.frame;
            g.was = g.in;
            if (!o.replay) {
                input_live(&g.in);
            } else if (script_frame(&script, g.frame, &g.in) != 0) {
                fprintf(stderr, "bricks: %s: %s\n", o.replay, script.error);
                status = 1;
                break;
            }
            if (record) record_frame(record, g.frame, &g.was, &g.in);
            step(&g);
            play_sounds(mixer, &g, &music_voice, o.replay != NULL);
            if (o.replay && mixer && mix_frame(mixer, &sound) != 0) {
                fprintf(stderr, "bricks: not enough memory for the replay's sound\n");
                status = 1;
            }
        }
        draw(&g);
        show();
        if (o.replay && script.shot[0] && kelp_save_screenshot(script.shot) != 0) {
            fprintf(stderr, "bricks: cannot write the screenshot %s: %s\n", script.shot, kelp_error());
            status = 1;
        }
        if ((o.frames > 0 && g.frame >= o.frames) || (o.replay && script.ended)) break;
        missed = kelp_wait_frame();
        if (o.replay) missed = 0;
    }

    if (o.screenshot && kelp_save_screenshot(o.screenshot) != 0) {
        fprintf(stderr, "bricks: cannot write the screenshot %s: %s\n", o.screenshot, kelp_error());
        status = 1;
    }
    if (record) {
        fprintf(record, "%ld end\n", g.frame);
        if (fclose(record) != 0) {
            fprintf(stderr, "bricks: cannot write %s\n", o.record);
            status = 1;
        }
    }
    if (o.replay && mixer && status == 0) {
        char name[256];
        kel_sound s;
        s.rate = SOUND_RATE;
        s.channels = 2;
        s.bits = 16;
        s.frames = (uint32_t)sound.count;
        s.loop_start = s.loop_end = 0;
        s.samples = sound.frames;
        sound_file_name(o.replay, name, sizeof name);
        if (ksavewav(name, &s) != 0) {
            fprintf(stderr, "bricks: cannot write the replay's sound: %s\n", kel_error_text());
            status = 1;
        }
    }
    free(sound.frames);
    if (o.replay)
        kmixer_free(mixer);
    else
        kelp_audio_close();
    script_close(&script);
    free_data();
    if (kelp_set_mode(&saved) != 0) status = 1;
    return status;
}
