// The display, keyboard and game controller backend on SDL2, with the
// controlling terminal as a second keyboard and the signals of the
// graphics mode.
//
// The graphics mode is a window with one streaming texture of the screen's
// size: each frame the front end hands over is converted through the
// colour registers into the texture when it changed and presented, scaled
// with nearest-neighbour sampling into the place the front end chose. All
// events are read in pump(), which hands them to the front end
// (kel_platform_shared.cpp) together with the bytes typed in the terminal.
#include <SDL.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "backend.h"
#include "core/buffer.h"
#include "frame_convert.h"
#include "kel_platform.h"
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

struct Display {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int width = 0, height = 0;  // the texture's
    int64_t presented = 0;      // frames presented since the window opened
};

Display display;

// SIGINT and SIGTERM count as a key while the graphics mode is in force:
// the program then leaves its loop and restores the display itself.
// SIGQUIT and SIGHUP, where the program left them at their default (which
// ends it), put the terminal back at once and end the program at the next
// call of the layer, after the display is closed, with their own status.
// The handlers are installed on entering the graphics mode and the ones
// found there are restored on leaving it.
volatile sig_atomic_t interrupted_by = 0;  // the signal that counts as a key, 0: none
volatile sig_atomic_t ending_by = 0;       // the signal that ends the program, 0: none
constexpr int kKeySignals[] = {SIGINT, SIGTERM};
constexpr int kEndingSignals[] = {SIGQUIT, SIGHUP};
bool signals_installed = false;
struct sigaction saved_key_signals[2]{}, saved_ending_signals[2]{};
bool ending_installed[2] = {};

// The terminal, switched to unbuffered input without echo while the
// graphics mode is in force, so that a key typed there counts at once.
volatile sig_atomic_t terminal_raw = 0;
termios terminal_saved{};

void on_key_signal(int sig) { interrupted_by = sig; }

void on_ending_signal(int sig) {
    if (terminal_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_saved);  // async-signal-safe
    ending_by = sig;
}

void install_signals() {
    if (signals_installed) return;
    signals_installed = true;
    struct sigaction sa{};
    sa.sa_handler = on_key_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns on Ctrl-C
    for (int i = 0; i < 2; ++i) sigaction(kKeySignals[i], &sa, &saved_key_signals[i]);
    struct sigaction end{};
    end.sa_handler = on_ending_signal;
    sigemptyset(&end.sa_mask);
    end.sa_flags = SA_RESETHAND;  // a second one ends the program at once
    for (int i = 0; i < 2; ++i) {
        sigaction(kEndingSignals[i], nullptr, &saved_ending_signals[i]);
        ending_installed[i] = saved_ending_signals[i].sa_handler == SIG_DFL && !(saved_ending_signals[i].sa_flags & SA_SIGINFO);
        if (ending_installed[i]) sigaction(kEndingSignals[i], &end, nullptr);
    }
}

void restore_signals() {
    if (!signals_installed) return;
    signals_installed = false;
    for (int i = 0; i < 2; ++i) sigaction(kKeySignals[i], &saved_key_signals[i], nullptr);
    for (int i = 0; i < 2; ++i)
        if (ending_installed[i]) sigaction(kEndingSignals[i], &saved_ending_signals[i], nullptr);
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

void terminal_restore() {
    if (!terminal_raw) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_saved);
    terminal_raw = 0;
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
    terminal_raw = 1;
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
        for (ssize_t i = 0; i < n; ++i) kelp_front::terminal_key(buf[i]);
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

// Ends the program for a signal that ends it: the display closed and the
// terminal and the signals put back first, then the signal as it was.
void end_by_signal(int sig) {
    kelp_front::leave_graphics();
    terminal_restore();
    restore_signals();
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    std::_Exit(128 + sig);  // only when the signal could not end the process
}

// Outside the graphics mode the terminal is unbuffered only for the moment
// of a read; a signal that comes then puts the terminal back first and
// then acts as it would have acted without the read.
int wait_terminal_key() {
    install_signals();
    interrupted_by = 0;
    int key = -1;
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
        if (interrupted_by || ending_by || n == 0 || read_error != EINTR) break;  // a signal, or the end of input
    }
    const int sig = ending_by ? ending_by : interrupted_by;
    interrupted_by = 0;
    ending_by = 0;
    restore_signals();
    if (sig != 0) std::raise(sig);  // the program's own handler, or the default end
    return key;
}

int modifiers_of(Uint16 mod) {
    return ((mod & KMOD_SHIFT) ? KELP_MOD_SHIFT : 0) | ((mod & KMOD_CTRL) ? KELP_MOD_CTRL : 0) |
           ((mod & KMOD_ALT) ? KELP_MOD_ALT : 0) | ((mod & KMOD_GUI) ? KELP_MOD_GUI : 0);
}

// Window coordinates (the desktop's units) to the drawable's pixels.
void to_drawable(int *x, int *y) {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(display.window, &ww, &wh);
    if (SDL_GetRendererOutputSize(display.renderer, &dw, &dh) != 0 || ww <= 0 || wh <= 0 || (ww == dw && wh == dh))
        return;
    *x = static_cast<int>(static_cast<int64_t>(*x) * dw / ww);
    *y = static_cast<int>(static_cast<int64_t>(*y) * dh / wh);
}

int keyhit_hook() { return kelp_key_waiting(); }

// --- Controllers ---
//
// In the graphics mode (from one graphics mode to another too) every
// joystick SDL knows is open: through SDL's game-controller API when it has
// a mapping (the standard layout), through its joystick API otherwise. The
// front end knows each by its instance id.

struct Device {
    SDL_JoystickID id = -1;
    SDL_Joystick *joystick = nullptr;
    SDL_GameController *controller = nullptr;  // null: no mapping
};

kel::Buffer<Device> devices;
bool controllers_up = false;

bool init_controllers() {
    if (!controllers_up && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) controllers_up = true;
    return controllers_up;
}

Device *device_of(SDL_JoystickID id) {
    for (Device &d : devices)
        if (d.id == id) return &d;
    return nullptr;
}

void close_device(const Device &d) {
    if (d.controller)
        SDL_GameControllerClose(d.controller);
    else if (d.joystick)
        SDL_JoystickClose(d.joystick);
}

// Hands the front end the state of d as it stands.
void report_state(const Device &d) {
    for (int a = 0; a < SDL_JoystickNumAxes(d.joystick); ++a) kelp_front::joy_axis(d.id, a, SDL_JoystickGetAxis(d.joystick, a));
    for (int b = 0; b < SDL_JoystickNumButtons(d.joystick); ++b)
        kelp_front::joy_button(d.id, b, SDL_JoystickGetButton(d.joystick, b) != 0);
    for (int h = 0; h < SDL_JoystickNumHats(d.joystick); ++h) kelp_front::joy_hat(d.id, h, SDL_JoystickGetHat(d.joystick, h));
    if (!d.controller) return;
    for (int b = 0; b < KELP_PAD_BUTTON_COUNT; ++b)
        kelp_front::pad_button(d.id, b, SDL_GameControllerGetButton(d.controller, static_cast<SDL_GameControllerButton>(b)) != 0);
    for (int a = 0; a < KELP_PAD_AXIS_COUNT; ++a)
        kelp_front::pad_axis(d.id, a, SDL_GameControllerGetAxis(d.controller, static_cast<SDL_GameControllerAxis>(a)));
}

// Opens the joystick at SDL's device index when it is not open yet and a
// slot is free.
void open_device(int index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    if (id < 0 || device_of(id)) return;
    Device d;
    d.id = id;
    if (SDL_IsGameController(index)) {
        d.controller = SDL_GameControllerOpen(index);
        if (d.controller) d.joystick = SDL_GameControllerGetJoystick(d.controller);
    }
    if (!d.joystick) {
        d.controller = nullptr;
        d.joystick = SDL_JoystickOpen(index);
    }
    if (!d.joystick) return;
    char guid[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(d.joystick), guid, sizeof guid);
    const char *name = d.controller ? SDL_GameControllerName(d.controller) : SDL_JoystickName(d.joystick);
    const kelp_front::ControllerKind kind{name ? name : "", guid, d.controller != nullptr, SDL_JoystickNumAxes(d.joystick),
                                          SDL_JoystickNumButtons(d.joystick), SDL_JoystickNumHats(d.joystick),
                                          SDL_JoystickHasRumble(d.joystick) == SDL_TRUE};
    if (!kelp_front::controller_added(id, kind)) {
        close_device(d);
        return;
    }
    if (!devices.push_back(d)) {  // no memory for it: let it go
        kelp_front::controller_removed(id);
        close_device(d);
        return;
    }
    report_state(d);
}

void open_devices() {
    if (!controllers_up) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) open_device(i);
}

void close_devices() {
    for (const Device &d : devices) {
        kelp_front::controller_removed(d.id);
        close_device(d);
    }
    devices.clear();
}

void device_removed(SDL_JoystickID id) {
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].id == id) {
            kelp_front::controller_removed(id);
            close_device(devices[i]);
            std::memmove(&devices[i], &devices[i + 1], (devices.size() - i - 1) * sizeof(Device));
            devices.resize(devices.size() - 1);
            open_devices();  // one that waited for a slot
            return;
        }
}

// A mapping came or changed for a device that is open.
void device_remapped(SDL_JoystickID id) {
    Device *d = device_of(id);
    if (!d) return;
    int index = -1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) index = i;
    if (!d->controller && index >= 0 && SDL_IsGameController(index)) {
        SDL_GameController *c = SDL_GameControllerOpen(index);
        if (!c) return;
        SDL_JoystickClose(d->joystick);  // the controller holds its own reference
        d->controller = c;
        d->joystick = SDL_GameControllerGetJoystick(c);
    }
    if (!d->controller) return;
    kelp_front::controller_remapped(id, true);
    report_state(*d);
}

// Adds the mapping lines of text for this platform; the number of lines
// taken, or -1 with *why. A line longer than SDL's own longest is skipped.
int add_mappings(const char *text, kelp_backend::Why *why) {
    if (!init_controllers()) {
        std::snprintf(why->text, sizeof why->text, "no game controllers: %s", SDL_GetError());
        return -1;
    }
    int added = 0;
    char error[256] = {};
    const char *platform = SDL_GetPlatform();
    char line[4096];
    for (const char *p = text; *p;) {
        const char *end = std::strchr(p, '\n');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        const char *from_line = p;
        p = end ? end + 1 : p + n;
        if (n >= sizeof line) continue;
        std::memcpy(line, from_line, n);
        while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
        line[n] = '\0';
        if (n == 0 || line[0] == '#') continue;
        if (const char *at = std::strstr(line, "platform:")) {
            const char *value = at + 9, *stop = std::strchr(value, ',');
            const size_t length = stop ? static_cast<size_t>(stop - value) : std::strlen(value);
            if (length != std::strlen(platform) || std::strncmp(value, platform, length) != 0) continue;
        }
        // SDL keeps its mappings without the GUID's CRC of the name (its
        // third and fourth bytes) and finds none that has one, while the
        // GUIDs it gives out carry it: a GUID as the device gives it fits.
        if (n > 32 && line[32] == ',' && std::strspn(line, "0123456789abcdefABCDEF") == 32) std::memcpy(line + 4, "0000", 4);
        if (SDL_GameControllerAddMapping(line) >= 0)
            ++added;
        else if (error[0] == '\0')
            std::snprintf(error, sizeof error, "%s", SDL_GetError());
    }
    if (added == 0) {
        std::snprintf(why->text, sizeof why->text, "no controller mapping for this platform in the text%s%s", error[0] ? ": " : "",
                      error);
        return -1;
    }
    return added;
}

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

}  // namespace

namespace kelp_backend {

bool open(const Opening &o, Why *why) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (init_video() != 0) {
        std::snprintf(why->text, sizeof why->text, "no display: %s", SDL_GetError());
        return false;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | (o.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    display.window =
        SDL_CreateWindow(o.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.window_w, o.window_h, flags);
    if (display.window) {
        display.renderer = SDL_CreateRenderer(display.window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!display.renderer) display.renderer = SDL_CreateRenderer(display.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (display.renderer)
        display.texture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                            o.width, o.height);
    if (!display.texture) {
        std::snprintf(why->text, sizeof why->text, "cannot open the window: %s", SDL_GetError());
        close();
        return false;
    }
    SDL_SetTextureScaleMode(display.texture, SDL_ScaleModeNearest);
    display.width = o.width;
    display.height = o.height;
    display.presented = 0;
    // Without game controllers the display works all the same.
    if (init_controllers()) open_devices();
    return true;
}

void close() {
    pin_libraries();
    if (display.texture) SDL_DestroyTexture(display.texture);
    if (display.renderer) SDL_DestroyRenderer(display.renderer);
    if (display.window) SDL_DestroyWindow(display.window);
    display = Display{};
    // The video subsystem stays up until the process ends: shutting it down
    // unloads the display libraries it opened, and a later graphics mode
    // finds it ready.
}

namespace {
SDL_AudioDeviceID audio_device = 0;

void audio_callback(void *, Uint8 *stream, int bytes) {
    kelp_front::audio_fill(reinterpret_cast<int16_t *>(stream), bytes / 4);
}
}  // namespace

bool audio_open(int rate, int frames, Why *why) {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::snprintf(why->text, sizeof why->text, "%s", SDL_GetError());
        return false;
    }
    const char *driver = SDL_GetCurrentAudioDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0) {
        std::snprintf(why->text, sizeof why->text, "no sound device");
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(frames);
    want.callback = audio_callback;
    // SDL converts to what the device takes: the mixer always gives this.
    audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio_device == 0) {
        std::snprintf(why->text, sizeof why->text, "%s", SDL_GetError());
        return false;
    }
    SDL_PauseAudioDevice(audio_device, 0);
    return true;
}

void audio_close() {
    if (audio_device != 0) SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
}

void audio_lock() {
    if (audio_device != 0) SDL_LockAudioDevice(audio_device);
}

void audio_unlock() {
    if (audio_device != 0) SDL_UnlockAudioDevice(audio_device);
}

// SDL's device calls audio_fill itself.
bool audio_pushes() { return false; }
int audio_queued() { return 0; }
void audio_push(const int16_t *, int) {}

void drawable_size(int *w, int *h) {
    *w = *h = 0;
    if (display.renderer && SDL_GetRendererOutputSize(display.renderer, w, h) != 0) *w = *h = 0;
}

void present(const Frame &f) {
    if (!display.renderer || f.width != display.width || f.height != display.height) return;
    if (f.convert) {
        void *pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(display.texture, nullptr, &pixels, &pitch) == 0) {
            uint32_t argb[256];
            for (int i = 0; i < 256; ++i) argb[i] = 0xFF000000u | f.colors[i];
            kelp_frame::convert_frame(static_cast<uint8_t *>(pixels), pitch, f.pixels, f.width, f.height, argb);
            SDL_UnlockTexture(display.texture);
        }
    }
    // Frames never pile up: reading one pixel back makes the renderer finish
    // every frame presented before, whatever the driver (SDL's offscreen
    // driver queues them without end). Done before every second frame, so
    // no more than two frames are ever on their way.
    if (display.presented % 2 == 0 && display.presented > 0) {
        uint32_t pixel = 0;
        const SDL_Rect one{0, 0, 1, 1};
        SDL_RenderReadPixels(display.renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    }
    const SDL_Rect dst{f.place.x, f.place.y, f.place.w, f.place.h};
    SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
    SDL_RenderClear(display.renderer);
    SDL_RenderCopy(display.renderer, display.texture, nullptr, &dst);
    SDL_RenderPresent(display.renderer);
    ++display.presented;
}

void pump() {
    if (kelp_front::in_graphics() && display.window) {
        bool redraw = false;
        bool closed = false;  // closing the last window also brings a quit event: one key
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                kelp_front::key(e.key.keysym.scancode, e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.repeat != 0,
                                modifiers_of(e.key.keysym.mod));
                break;
            case SDL_TEXTINPUT:
                kelp_front::text(e.text.text);
                break;
            case SDL_MOUSEMOTION: {
                int x = e.motion.x, y = e.motion.y, dx = e.motion.xrel, dy = e.motion.yrel;
                to_drawable(&x, &y);
                to_drawable(&dx, &dy);
                kelp_front::mouse_move(x, y, dx, dy);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                int x = e.button.x, y = e.button.y;
                to_drawable(&x, &y);
                kelp_front::mouse_button(e.button.button, e.type == SDL_MOUSEBUTTONDOWN, x, y);
                break;
            }
            case SDL_MOUSEWHEEL: {
                const int flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                kelp_front::mouse_wheel(e.wheel.x * flip, e.wheel.y * flip);
                break;
            }
            case SDL_JOYDEVICEADDED:
                open_device(e.jdevice.which);
                break;
            case SDL_JOYDEVICEREMOVED:
                device_removed(e.jdevice.which);
                break;
            case SDL_CONTROLLERDEVICEADDED:
                device_remapped(SDL_JoystickGetDeviceInstanceID(e.cdevice.which));
                break;
            case SDL_CONTROLLERDEVICEREMAPPED:
                device_remapped(e.cdevice.which);
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                kelp_front::pad_button(e.cbutton.which, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
                break;
            case SDL_CONTROLLERAXISMOTION:
                kelp_front::pad_axis(e.caxis.which, e.caxis.axis, e.caxis.value);
                break;
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                kelp_front::joy_button(e.jbutton.which, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN);
                break;
            case SDL_JOYAXISMOTION:
                kelp_front::joy_axis(e.jaxis.which, e.jaxis.axis, e.jaxis.value);
                break;
            case SDL_JOYHATMOTION:
                kelp_front::joy_hat(e.jhat.which, e.jhat.hat, e.jhat.value);
                break;
            case SDL_QUIT:
                if (!closed) kelp_front::closed();
                closed = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    if (!closed) kelp_front::closed();
                    closed = true;
                } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
                    redraw = true;
                break;
            default:
                break;
            }
        }
        if (redraw) kelp_front::redraw();
    }
    poll_terminal();
    if (ending_by) {
        const int sig = ending_by;
        ending_by = 0;
        end_by_signal(sig);
    }
}

void wait_event(uint32_t ms) {
    if (display.window)
        SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
    else
        sleep_ns(static_cast<int64_t>(ms) * 1000000);
}

void sleep_ns(int64_t ns) {
    if (ns <= 0) return;
    timespec left{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR && !interrupted_by && !ending_by) {
    }
}

int refresh_hz() {
    SDL_DisplayMode m{};
    if (!display.window || SDL_GetWindowDisplayMode(display.window, &m) != 0) return 0;
    return m.refresh_rate;
}

void show_cursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

bool set_relative_mouse(bool on, Why *why) {
    if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) != 0) {
        std::snprintf(why->text, sizeof why->text, "no relative mouse: %s", SDL_GetError());
        return false;
    }
    return true;
}

void text_input(bool on) {
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

void entered_graphics() {
    interrupted_by = 0;
    ending_by = 0;
    install_signals();
    terminal_set_raw(0, 0);
    kel_set_keyhit(keyhit_hook);
    kel_set_sleep(kelp_sleep);
}

void left_graphics() {
    close_devices();
    terminal_restore();
    kel_set_keyhit(nullptr);
    kel_set_sleep(nullptr);
    restore_signals();
}

int interrupted() { return interrupted_by; }

void clear_interrupt() { interrupted_by = 0; }

bool terminal_key_waiting() { return terminal_waiting(); }

bool terminal_wait_key(int *key) {
    *key = wait_terminal_key();
    return true;
}

bool text_size(int *columns, int *rows) {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return false;
    *columns = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

void *sdl_window() { return display.window; }

// The open devices that a mapping added now fits get the standard layout.
void remap_devices() {
    // By id, as remapping one may change the list: those without a mapping
    // now, the list walked again after each (no memory taken).
    SDL_JoystickID last = -1;
    for (;;) {
        bool found = false;
        SDL_JoystickID next = 0;
        for (const Device &d : devices)
            if (!d.controller && d.id > last && (!found || d.id < next)) {
                next = d.id;
                found = true;
            }
        if (!found) return;
        device_remapped(next);
        last = next;
    }
}

bool add_controller_mappings(const char *text, Why *why) {
    if (add_mappings(text, why) <= 0) return false;
    remap_devices();
    return true;
}

bool add_controller_mapping_file(const char *path, Why *why) {
    size_t size = 0;
    void *data = SDL_LoadFile(path, &size);
    if (!data) {
        std::snprintf(why->text, sizeof why->text, "cannot read %s: %s", path, SDL_GetError());
        return false;
    }
    // SDL ends what it loads with a null byte.
    const int added = add_mappings(static_cast<const char *>(data), why);
    SDL_free(data);
    if (added > 0) {
        remap_devices();
        return true;
    }
    // The file's name before the reason, cut where the text must end.
    char reason[sizeof why->text];
    std::memcpy(reason, why->text, sizeof reason);
    const int named = std::snprintf(why->text, sizeof why->text, "%s: ", path);
    if (named > 0 && static_cast<size_t>(named) < sizeof why->text)
        std::memcpy(why->text + named, reason, std::min(std::strlen(reason) + 1, sizeof why->text - static_cast<size_t>(named)));
    why->text[sizeof why->text - 1] = '\0';
    return false;
}

bool rumble(int device, int low, int high, uint32_t ms, Why *why) {
    const Device *d = device_of(device);
    if (!d) {
        std::snprintf(why->text, sizeof why->text, "no such controller");
        return false;
    }
    // SDL takes a length of 0 as "until the next call": 0 stops it here.
    if (ms == 0) low = high = 0;
    if (SDL_JoystickRumble(d->joystick, static_cast<Uint16>(low), static_cast<Uint16>(high), ms) != 0) {
        std::snprintf(why->text, sizeof why->text, "the controller cannot rumble: %s", SDL_GetError());
        return false;
    }
    return true;
}

}  // namespace kelp_backend
