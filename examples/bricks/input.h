/*
 * bricks' input: what the player does in one frame, read from the
 * keyboard, the mouse and game controllers, or from an input script that
 * was recorded earlier, and written to one while playing.
 *
 * An input script is a text file of lines "FRAME WHAT [VALUES]", frames
 * counted from 1 and never going back, several lines for one frame allowed;
 * "#" starts a comment and blank lines are skipped:
 *
 *     12 mouse 160 120     the mouse is at picture pixel (160, 120)
 *     30 down space        a key goes down (left, right, space, escape)
 *     34 up space          ... and up again
 *     80 press             the left mouse button goes down
 *     82 release           ... and up again
 *     84 pad down a        a controller's button goes down (left, right, a,
 *                          start, back: the directions' left and right, the
 *                          A button, start and back)
 *     85 pad up a          ... and up again
 *     86 stick -20000      the left stick across, after its dead zone
 *                          (-32768 to 32767, 0 at rest)
 *     90 shot title.bmp    after this frame is shown, save it (a plain file
 *                          name: letters, digits, "-", "_" and ".")
 *    400 end               the game ends after this frame
 *
 * A frame takes the state that the lines up to it leave: a key is held
 * from its "down" to its "up". The script ends the game after its last
 * line's frame when it has no "end".
 *
 * Live, every connected controller counts: a gamepad through its standard
 * layout (the left stick and the directions, A, start, back), a joystick
 * without a mapping through its raw form (its first axis and hat, its
 * first button as A and its second as back). A key or button pressed and
 * released again within one frame counts as held in that frame.
 */
#ifndef BRICKS_INPUT_H
#define BRICKS_INPUT_H

#include <stdio.h>

/* The keys the game reads. */
enum { KEY_LEFT, KEY_RIGHT, KEY_FIRE, KEY_ESCAPE, INPUT_KEYS };

/* The controller buttons the game reads. */
enum { PAD_LEFT, PAD_RIGHT, PAD_A, PAD_START, PAD_BACK, INPUT_PAD_BUTTONS };

/* The input of one frame. */
typedef struct {
    int held[INPUT_KEYS]; /* nonzero while the key is down */
    int pad[INPUT_PAD_BUTTONS]; /* nonzero while the controller button is down */
    int stick;            /* the left stick across, -32768 to 32767 */
    int mouse_x, mouse_y; /* the pointer in picture pixels, 0-319 and 0-199 */
    int button;           /* nonzero while the left mouse button is down */
    int quit;             /* the window was closed, or Ctrl-C */
} input_state;

/* An input script being read. */
typedef struct {
    FILE *file;
    long line;         /* number of the line read last */
    long frame;        /* the frame of the line waiting in text, or 0 at the end */
    char text[128];    /* the rest of that line, after its frame */
    char shot[64];     /* the screenshot asked for in the frame just read, or "" */
    int ended;         /* nonzero once the last frame has been read */
    char error[160];   /* why the script cannot be read */
} input_script;

/* Opens the script at path; 0, or -1 with the reason in s->error. */
int script_open(input_script *s, const char *path);

/* Applies the script's lines for frame to state and sets s->shot; 0, or -1
 * for a line it cannot read (s->error names the line). Once the last frame
 * is passed, s->ended is nonzero. */
int script_frame(input_script *s, long frame, input_state *state);

void script_close(input_script *s);

/* Reads the keyboard, the mouse and the controllers into state for one
 * frame. */
void input_live(input_state *state);

/* Writes what changed between was and now as lines of frame to out. */
void record_frame(FILE *out, long frame, const input_state *was, const input_state *now);

#endif /* BRICKS_INPUT_H */
