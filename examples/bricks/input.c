/*
 * bricks' input: the keyboard, the mouse and game controllers, and input
 * scripts (input.h describes their lines).
 */
#include "input.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "kel_platform.h"

static const char *const key_names[INPUT_KEYS] = {"left", "right", "space", "escape"};
static const char *const pad_names[INPUT_PAD_BUTTONS] = {"left", "right", "a", "start", "back"};

/* Reads the next line that holds something into s->frame and s->text;
 * 0, or -1 with s->error set. At the end of the file s->frame is 0. */
static int next_line(input_script *s) {
    char line[sizeof s->text]; /* what follows the frame number always fits s->text */
    for (;;) {
        char *p, *end;
        long frame;
        size_t n;
        if (!fgets(line, sizeof line, s->file)) {
            if (ferror(s->file)) {
                sprintf(s->error, "cannot read line %ld", s->line + 1);
                return -1;
            }
            s->frame = 0;
            return 0;
        }
        ++s->line;
        n = strlen(line);
        if (n == sizeof line - 1 && line[n - 1] != '\n' && !feof(s->file)) {
            sprintf(s->error, "line %ld is longer than %d characters", s->line, (int)sizeof line - 2);
            return -1;
        }
        if ((p = strchr(line, '#')) != NULL) *p = '\0';
        for (p = line; isspace((unsigned char)*p); ++p) {}
        if (*p == '\0') continue;
        errno = 0;
        frame = strtol(p, &end, 10);
        if (end == p || errno != 0 || frame < 1 || !isspace((unsigned char)*end)) {
            sprintf(s->error, "line %ld does not begin with a frame number (1 or more)", s->line);
            return -1;
        }
        if (frame < s->frame) {
            sprintf(s->error, "line %ld goes back to frame %ld after frame %ld", s->line, frame, s->frame);
            return -1;
        }
        s->frame = frame;
        strcpy(s->text, end);
        return 0;
    }
}

/* Reads the script from the start up to its first line. */
static int rewind_script(input_script *s) {
    rewind(s->file);
    s->line = 0;
    s->frame = 0;
    s->ended = 0;
    if (next_line(s) != 0) return -1;
    if (s->frame == 0) s->ended = 1;
    return 0;
}

int script_open(input_script *s, const char *path) {
    input_state scratch;
    memset(s, 0, sizeof *s);
    s->file = fopen(path, "r");
    if (!s->file) {
        sprintf(s->error, "cannot open it: %.100s", strerror(errno));
        return -1;
    }
    /* Every line is read once before the game begins, so that a damaged
     * script is refused at once and not in the middle of a game. */
    memset(&scratch, 0, sizeof scratch);
    if (rewind_script(s) != 0) return -1;
    while (!s->ended) /* up to "end": the lines after it are never read */
        if (script_frame(s, s->frame, &scratch) != 0) return -1;
    return rewind_script(s);
}

/* A name for a file in the current folder: letters, digits, "-", "_" and
 * ".", not beginning with "." (no folders, no hidden files). */
static int plain_file_name(const char *name) {
    const char *p;
    if (*name == '\0' || *name == '.') return 0;
    for (p = name; *p; ++p)
        if (!isalnum((unsigned char)*p) && *p != '-' && *p != '_' && *p != '.') return 0;
    return 1;
}

/* Applies one line's WHAT and VALUES; 0, 1 for "end", or -1. */
static int apply(input_script *s, input_state *state) {
    char what[16], value[64], extra[2];
    int x, y, k, n;
    n = sscanf(s->text, "%15s %63s %1s", what, value, extra);
    if (n >= 1 && strcmp(what, "mouse") == 0) {
        if (sscanf(s->text, "%15s %d %d %1s", what, &x, &y, extra) == 3 && x >= 0 && x < KELP_SCREEN_WIDTH &&
            y >= 0 && y < KELP_SCREEN_HEIGHT) {
            state->mouse_x = x;
            state->mouse_y = y;
            return 0;
        }
        sprintf(s->error, "line %ld: \"mouse X Y\" wants X 0-%d and Y 0-%d", s->line, KELP_SCREEN_WIDTH - 1,
                KELP_SCREEN_HEIGHT - 1);
        return -1;
    }
    if (n == 2 && (strcmp(what, "down") == 0 || strcmp(what, "up") == 0)) {
        for (k = 0; k < INPUT_KEYS; ++k)
            if (strcmp(value, key_names[k]) == 0) {
                state->held[k] = what[0] == 'd';
                return 0;
            }
        sprintf(s->error, "line %ld: no key \"%.20s\" (left, right, space, escape)", s->line, value);
        return -1;
    }
    if (n >= 1 && strcmp(what, "pad") == 0) {
        char change[8], button[16];
        if (sscanf(s->text, "%15s %7s %15s %1s", what, change, button, extra) == 3 &&
            (strcmp(change, "down") == 0 || strcmp(change, "up") == 0))
            for (k = 0; k < INPUT_PAD_BUTTONS; ++k)
                if (strcmp(button, pad_names[k]) == 0) {
                    state->pad[k] = change[0] == 'd';
                    return 0;
                }
        sprintf(s->error, "line %ld: \"pad down B\" or \"pad up B\" wants B left, right, a, start or back", s->line);
        return -1;
    }
    if (n >= 1 && strcmp(what, "stick") == 0) {
        if (sscanf(s->text, "%15s %d %1s", what, &x, extra) == 2 && x >= -32768 && x <= 32767) {
            state->stick = x;
            return 0;
        }
        sprintf(s->error, "line %ld: \"stick X\" wants X -32768 to 32767", s->line);
        return -1;
    }
    if (n == 1 && (strcmp(what, "press") == 0 || strcmp(what, "release") == 0)) {
        state->button = what[0] == 'p';
        return 0;
    }
    if (n == 2 && strcmp(what, "shot") == 0 && plain_file_name(value)) {
        strcpy(s->shot, value);
        return 0;
    }
    if (n == 1 && strcmp(what, "end") == 0) return 1;
    sprintf(s->error, "line %ld: cannot read \"%.40s\"", s->line, n >= 1 ? what : "");
    return -1;
}

int script_frame(input_script *s, long frame, input_state *state) {
    s->shot[0] = '\0';
    while (!s->ended && s->frame == frame) {
        int r = apply(s, state);
        if (r < 0) return -1;
        if (r > 0) {
            s->ended = 1;
            break;
        }
        if (next_line(s) != 0) return -1;
        if (s->frame == 0) s->ended = 1;
    }
    return 0;
}

void script_close(input_script *s) {
    if (s->file) fclose(s->file);
    s->file = NULL;
}

void record_frame(FILE *out, long frame, const input_state *was, const input_state *now) {
    int k;
    if (now->mouse_x != was->mouse_x || now->mouse_y != was->mouse_y)
        fprintf(out, "%ld mouse %d %d\n", frame, now->mouse_x, now->mouse_y);
    for (k = 0; k < INPUT_KEYS; ++k)
        if (!now->held[k] != !was->held[k]) fprintf(out, "%ld %s %s\n", frame, now->held[k] ? "down" : "up", key_names[k]);
    if (!now->button != !was->button) fprintf(out, "%ld %s\n", frame, now->button ? "press" : "release");
    for (k = 0; k < INPUT_PAD_BUTTONS; ++k)
        if (!now->pad[k] != !was->pad[k]) fprintf(out, "%ld pad %s %s\n", frame, now->pad[k] ? "down" : "up", pad_names[k]);
    if (now->stick != was->stick) fprintf(out, "%ld stick %d\n", frame, now->stick);
}

/* Adds the controller in slot to state: its buttons held or pressed since
 * the last frame, and its stick when it is further out than the one kept. */
static void read_controller(int slot, const kelp_controller *c, input_state *state) {
    int stick, k;
    if (c->mapped) {
        static const int buttons[INPUT_PAD_BUTTONS] = {KELP_PAD_LEFT, KELP_PAD_RIGHT, KELP_PAD_A, KELP_PAD_START,
                                                       KELP_PAD_BACK};
        for (k = 0; k < INPUT_PAD_BUTTONS; ++k)
            if (kelp_pad_held(slot, buttons[k]) || kelp_pad_pressed(slot, buttons[k])) state->pad[k] = 1;
        stick = kelp_pad_axis(slot, KELP_PAD_AXIS_LEFT_X);
    } else {
        const int hat = kelp_joystick_hat(slot, 0);
        if (hat & KELP_HAT_LEFT) state->pad[PAD_LEFT] = 1;
        if (hat & KELP_HAT_RIGHT) state->pad[PAD_RIGHT] = 1;
        if (kelp_joystick_held(slot, 0) || kelp_joystick_pressed(slot, 0)) state->pad[PAD_A] = 1;
        if (kelp_joystick_held(slot, 1) || kelp_joystick_pressed(slot, 1)) state->pad[PAD_BACK] = 1;
        stick = kelp_joystick_axis(slot, 0); /* the raw form has no dead zone: the pad's is used */
        if (stick >= -KELP_DEAD_ZONE_STICK && stick <= KELP_DEAD_ZONE_STICK) stick = 0;
    }
    if ((stick < 0 ? -(long)stick : stick) > (state->stick < 0 ? -(long)state->stick : state->stick)) state->stick = stick;
}

void input_live(input_state *state) {
    static const int scans[INPUT_KEYS] = {KELP_SCAN_LEFT, KELP_SCAN_RIGHT, KELP_SCAN_SPACE, KELP_SCAN_ESCAPE};
    kelp_mouse mouse;
    int k, slot;
    /* The presses since the last frame, also those already released. */
    kelp_poll_input();
    /* The keys that came are taken only to find a closed window (or Ctrl-C,
     * or SIGTERM, which stays waiting): the game reads which keys are held. */
    while (!state->quit && kelp_key_waiting())
        if (kelp_wait_key() == -1) state->quit = 1;
    kelp_clear_input();
    for (k = 0; k < INPUT_KEYS; ++k) state->held[k] = kelp_scan_held(scans[k]) || kelp_scan_pressed(scans[k]);
    if (kelp_get_mouse(&mouse) == 0) {
        state->mouse_x = mouse.x;
        state->mouse_y = mouse.y;
        state->button = (mouse.buttons & KELP_BUTTON_LEFT) != 0 || (kelp_mouse_pressed() & KELP_BUTTON_LEFT) != 0;
    }
    memset(state->pad, 0, sizeof state->pad);
    state->stick = 0;
    for (slot = 0; slot < KELP_CONTROLLER_SLOTS; ++slot) {
        kelp_controller c;
        if (kelp_get_controller(slot, &c) == 0 && c.connected) read_controller(slot, &c, state);
    }
}
