// The display and keyboard layer on SDL2.
//
// The graphics mode is a window with one streaming texture: each unlock
// converts the 8-bit screen memory through the colour registers into the
// texture and presents it, scaled with nearest-neighbour sampling into the
// largest centred rectangle of the picture's shape. All events are pumped
// in pump_events(); key-downs, a closed window and terminal bytes go into
// one queue, from which only kelp_wait_key takes.
#include "kel_platform.h"

#include <SDL.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <sys/ioctl.h>
#include <vector>

#include "frame_convert.h"
#include "kelos2.h"

#if defined(__SANITIZE_ADDRESS__)
#define KELP_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELP_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef KELP_ADDRESS_SANITIZER
#include <dlfcn.h>
#include <link.h>

// Sanitizer builds only. The leak check runs at the very end of the
// process, when the display libraries that SDL loaded (EGL, GL and their
// drivers, D-Bus) may already be unloaded: what they still hold would then
// count as leaked by an unknown module. So they stay loaded (pin_libraries),
// and what they keep for good is left out of the check by library
// (lsan_defaults.cpp, built into each program, where the sanitizer looks).
#endif

namespace {

#ifdef KELP_ADDRESS_SANITIZER
// Takes one more reference, never released, on every library loaded now.
void pin_libraries() {
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) -> int {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
                (void)::dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void pin_libraries() {}
#endif

constexpr int kWidth = KELP_SCREEN_WIDTH;
constexpr int kHeight = KELP_SCREEN_HEIGHT;
constexpr int kClosedKey = -1;

struct Display {
    bool graphics = false;
    bool locked = false;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    std::vector<uint8_t> screen;
    std::vector<uint8_t> shown;  // the screen as the texture holds it; empty: the texture holds nothing yet
    bool colors_changed = true;  // the registers differ from those the texture was converted with
    uint8_t registers[256][3] = {};
    uint32_t argb[256] = {};
    std::string title = "kelos2";
    bool fullscreen = false;
    bool square_pixels = false;
    int scale = 4;
};

Display display;
std::deque<int> keys;
std::string last_error;

// SIGINT and SIGTERM count as a key while the graphics mode is in force:
// the program then leaves its loop and restores the display itself. The
// handlers are installed on entering the graphics mode and the ones found
// there are restored on leaving it.
volatile sig_atomic_t interrupted = 0;  // the signal that came, 0: none
bool signals_installed = false;
struct sigaction saved_sigint{}, saved_sigterm{};

void on_signal(int sig) { interrupted = sig; }

void install_signals() {
    if (signals_installed) return;
    signals_installed = true;
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns on Ctrl-C
    sigaction(SIGINT, &sa, &saved_sigint);
    sigaction(SIGTERM, &sa, &saved_sigterm);
}

void restore_signals() {
    if (!signals_installed) return;
    signals_installed = false;
    sigaction(SIGINT, &saved_sigint, nullptr);
    sigaction(SIGTERM, &saved_sigterm, nullptr);
}

// The terminal, switched to unbuffered input without echo while the
// graphics mode is in force, so that a key typed there counts at once.
bool terminal_raw = false;
termios terminal_saved{};

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

void terminal_restore() {
    if (!terminal_raw) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_saved);
    terminal_raw = false;
}

// Unbuffered, no echo; Ctrl-C still raises SIGINT. min and time are the
// read's VMIN and VTIME.
bool terminal_set_raw(cc_t min, cc_t time) {
    if (!stdin_is_terminal()) return false;
    if (!terminal_raw) {
        if (::tcgetattr(STDIN_FILENO, &terminal_saved) != 0) return false;
        static bool at_exit_registered = false;
        if (!at_exit_registered) {
            at_exit_registered = true;
            std::atexit(terminal_restore);
        }
    }
    termios raw = terminal_saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = min;
    raw.c_cc[VTIME] = time;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
    terminal_raw = true;
    return true;
}

// Moves the bytes waiting on the terminal into the key queue.
void poll_terminal() {
    if (!terminal_raw) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
        unsigned char buf[64];
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) keys.push_back(buf[i]);
    }
}

// Outside the graphics mode: whether bytes wait on the terminal, looked at
// without taking them. In line mode the terminal holds typed keys back until
// Enter, so line mode is off for the moment of the look.
bool terminal_waiting() {
    if (terminal_raw || !stdin_is_terminal()) return false;
    if (!terminal_set_raw(0, 0)) return false;
    int waiting = 0;
    if (::ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0) waiting = 0;
    terminal_restore();
    return waiting > 0;
}

void set_error(const std::string &what) { last_error = what; }

// Shift, Ctrl, Alt, the logo keys and the locks only change how the next key
// reads: like the console's keyboard buffer, the queue takes no keystroke
// for them alone.
bool is_modifier(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
        return true;
    default:
        return false;
    }
}

void present();

// The one place where events are read.
void pump_events() {
    if (display.graphics) {
        bool redraw = false;
        bool closed = false;  // closing the last window also brings a quit event: one key
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_KEYDOWN:
                if (!is_modifier(e.key.keysym.sym)) keys.push_back(static_cast<int>(e.key.keysym.sym));
                break;
            case SDL_QUIT:
                if (!closed) keys.push_back(kClosedKey);
                closed = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    if (!closed) keys.push_back(kClosedKey);
                    closed = true;
                } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
                    redraw = true;
                break;
            default:
                break;
            }
        }
        if (redraw) present();
    }
    poll_terminal();
}

// Shows the texture as it stands.
void present() {
    if (!display.renderer) return;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(display.renderer, &w, &h) != 0) return;
    kelp_rect r = kelp_picture_rect(w, h, display.square_pixels);
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
    SDL_RenderClear(display.renderer);
    SDL_RenderCopy(display.renderer, display.texture, nullptr, &dst);
    SDL_RenderPresent(display.renderer);
}

// Converts the screen memory through the colour registers into the texture,
// unless the screen and the registers are those of the frame the texture
// already holds.
void convert_screen() {
    if (!display.colors_changed && display.shown == display.screen) return;
    void *pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(display.texture, nullptr, &pixels, &pitch) != 0) return;
    kelp_frame::convert_frame(static_cast<uint8_t *>(pixels), pitch, display.screen.data(), kWidth, kHeight,
                              display.argb);
    SDL_UnlockTexture(display.texture);
    display.shown = display.screen;
    display.colors_changed = false;
}

uint8_t expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

void close_window() {
    pin_libraries();
    if (display.texture) SDL_DestroyTexture(display.texture);
    if (display.renderer) SDL_DestroyRenderer(display.renderer);
    if (display.window) SDL_DestroyWindow(display.window);
    display.texture = nullptr;
    display.renderer = nullptr;
    display.window = nullptr;
    // The video subsystem stays up until the process ends: shutting it down
    // unloads the display libraries it opened, and a later graphics mode
    // finds it ready.
}

int keyhit_hook() { return kelp_key_waiting(); }

// Opens SDL's video. Where no display answers, SDL falls back to its
// offscreen driver and the program runs on unseen: it then says so, in one
// line on standard error, unless SDL_VIDEODRIVER asked for a driver. Without
// XDG_RUNTIME_DIR no Wayland display can be reached, and the Wayland driver
// is not tried (its library would print a line of its own about it).
int init_video() {
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    const bool chosen = asked && *asked;
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!chosen && !(runtime && *runtime) && !(wayland && wayland[0] == '/'))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,KMSDRM,offscreen,dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!chosen && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        std::fprintf(stderr, "%s: no display found: running headless, nothing is shown\n", program_invocation_short_name);
    return 0;
}

int enter_graphics() {
    if (display.graphics) return 0;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (init_video() != 0) {
        set_error(std::string("no display: ") + SDL_GetError());
        return -1;
    }
    int w = kWidth * display.scale;
    int h = display.square_pixels ? kHeight * display.scale : w * 3 / 4;
    Uint32 flags = SDL_WINDOW_RESIZABLE | (display.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    display.window = SDL_CreateWindow(display.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (display.window) {
        display.renderer = SDL_CreateRenderer(display.window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!display.renderer) display.renderer = SDL_CreateRenderer(display.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (display.renderer)
        display.texture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                            kWidth, kHeight);
    if (!display.texture) {
        set_error(std::string("cannot open the window: ") + SDL_GetError());
        close_window();
        return -1;
    }
    SDL_SetTextureScaleMode(display.texture, SDL_ScaleModeNearest);
    SDL_ShowCursor(display.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    display.screen.assign(KELP_SCREEN_BYTES, 0);
    display.shown.clear();
    display.colors_changed = true;
    std::memset(display.registers, 0, sizeof display.registers);
    for (uint32_t &c : display.argb) c = 0xFF000000u;
    display.graphics = true;
    display.locked = false;
    interrupted = 0;
    install_signals();
    terminal_set_raw(0, 0);
    kel_set_keyhit(keyhit_hook);
    convert_screen();
    present();
    return 0;
}

int leave_graphics() {
    if (!display.graphics) return 0;
    pump_events();  // keys typed until now stay queued
    display.graphics = false;
    display.locked = false;
    close_window();
    display.screen.clear();
    display.screen.shrink_to_fit();
    terminal_restore();
    kel_set_keyhit(nullptr);
    // An interrupt not yet taken stays one key; from now on the signals
    // act as they did before the graphics mode.
    if (interrupted) keys.push_back(kClosedKey);
    interrupted = 0;
    restore_signals();
    return 0;
}

// Outside the graphics mode the terminal is unbuffered only for the moment
// of a read; a signal that comes then puts the terminal back first and
// then acts as it would have acted without the read.
int wait_terminal_key() {
    install_signals();
    interrupted = 0;
    int key = kClosedKey;
    for (;;) {
        if (!terminal_set_raw(1, 0)) break;
        unsigned char c = 0;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        int read_error = errno;
        if (n == 1 && c == 0x1b) {
            // The rest of an escape sequence belongs to the same key.
            terminal_set_raw(0, 1);
            unsigned char rest[16];
            while (::read(STDIN_FILENO, rest, sizeof rest) > 0) {
            }
        }
        terminal_restore();
        if (n == 1) {
            key = c;
            break;
        }
        if (interrupted || n == 0 || read_error != EINTR) break;  // a signal, or the end of input
    }
    int sig = interrupted;
    interrupted = 0;
    restore_signals();
    if (sig != 0) std::raise(sig);  // the program's own handler, or the default end
    return key;
}

}  // namespace

extern "C" {

int kelp_get_mode(kelp_mode *mode) {
    if (!mode) {
        set_error("no mode record given");
        return -1;
    }
    if (display.graphics) {
        *mode = kelp_graphics_mode();
        return 0;
    }
    kelp_mode m{};
    m.type = KELP_MODE_COLOR;
    m.color_bits = 4;
    m.columns = 80;
    m.rows = 25;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        m.columns = ws.ws_col;
        m.rows = ws.ws_row;
    }
    m.width = static_cast<uint16_t>(m.columns * 8);
    m.height = static_cast<uint16_t>(m.rows * 16);
    *mode = m;
    return 0;
}

int kelp_set_mode(const kelp_mode *mode) {
    if (!mode) {
        set_error("no mode given");
        return -1;
    }
    if (!(mode->type & KELP_MODE_GRAPHICS)) return leave_graphics();
    if (mode->color_bits != 8 || mode->width != kWidth || mode->height != kHeight) {
        set_error("only the 320 x 200 graphics mode with 256 colours is available");
        return -1;
    }
    return enter_graphics();
}

void kelp_set_window_options(const kelp_window_options *options) {
    if (!options) return;
    display.title = options->title ? options->title : "kelos2";
    display.fullscreen = options->fullscreen != 0;
    display.square_pixels = options->square_pixels != 0;
    display.scale = options->scale > 0 ? options->scale : 4;
}

uint8_t *kelp_screen(void) { return display.graphics ? display.screen.data() : nullptr; }

void kelp_lock(void) { display.locked = true; }

void kelp_unlock(void) {
    if (!display.locked) return;
    display.locked = false;
    if (!display.graphics) return;
    convert_screen();
    present();
    pump_events();
}

void kelp_set_colors(int first, int count, const uint8_t *rgb) {
    if (!rgb) return;
    for (int i = 0; i < count; ++i) {
        int reg = first + i;
        if (reg < 0 || reg > 255) continue;
        for (int c = 0; c < 3; ++c) display.registers[reg][c] = static_cast<uint8_t>(rgb[i * 3 + c] & 63);
        const uint32_t word = 0xFF000000u | static_cast<uint32_t>(expand6(display.registers[reg][0])) << 16 |
                              static_cast<uint32_t>(expand6(display.registers[reg][1])) << 8 |
                              expand6(display.registers[reg][2]);
        if (display.argb[reg] != word) display.colors_changed = true;
        display.argb[reg] = word;
    }
}

int kelp_key_waiting(void) {
    pump_events();
    return interrupted || !keys.empty() || terminal_waiting();
}

int kelp_wait_key(void) {
    for (;;) {
        pump_events();
        if (!keys.empty()) {
            int k = keys.front();
            keys.pop_front();
            return k;
        }
        if (interrupted) return kClosedKey;
        if (display.graphics) {
            SDL_WaitEventTimeout(nullptr, 10);
            continue;
        }
        // Text mode: one key straight from the terminal.
        return wait_terminal_key();
    }
}

int kelp_save_screenshot(const char *path) {
    if (!display.graphics) {
        set_error("not in the graphics mode");
        return -1;
    }
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 8, SDL_PIXELFORMAT_INDEX8);
    if (!s) {
        set_error(SDL_GetError());
        return -1;
    }
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(static_cast<uint8_t *>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch,
                    display.screen.data() + static_cast<ptrdiff_t>(y) * kWidth, kWidth);
    SDL_Color colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = SDL_Color{expand6(display.registers[i][0]), expand6(display.registers[i][1]),
                              expand6(display.registers[i][2]), 255};
    SDL_SetPaletteColors(s->format->palette, colors, 0, 256);
    int rc = SDL_SaveBMP(s, path);
    if (rc != 0) set_error(SDL_GetError());
    SDL_FreeSurface(s);
    return rc == 0 ? 0 : -1;
}

const char *kelp_error(void) { return last_error.c_str(); }

void *kelp_sdl_window(void) { return display.window; }

}  // extern "C"
