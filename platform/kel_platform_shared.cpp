// The platform layer's front end, the same for every backend: the modes,
// the screen memory, the colour registers, lock and unlock, the picture's
// place, screenshots (through the toolkit's BMP saver), the key and event
// queues, held keys, the mouse, the presses since the last poll, the
// game controllers' slots and state, the clock, the frame wait and the
// palette_table mode. A backend (backend.h) opens the display, presents
// frames, reads events into this file and waits.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "backend.h"
#include "core/buffer.h"
#include "kel_platform.h"
#include "kelos2.h"

namespace {

// The key queue holds this value for a closed window or an interrupt, and kelp_wait_key returns it
// among ordinary key symbols.
constexpr int kClosedKey = -1;
// The limit applies to the event queue alone, and push_event enforces it; the key queue has no
// fixed length.
constexpr size_t kEventQueueLength = 256;

// A first-in first-out queue on kel::Buffer, which never throws: an entry
// that finds no memory is dropped (as a keystroke the console's full buffer
// would not take).
template <class T>
class Queue {
public:
    bool empty() const { return head_ == items_.size(); }
    size_t size() const { return items_.size() - head_; }
    // Neither front nor pop_front checks for an empty queue, so a caller must test empty or size
    // first. The reference holds until the queue is next changed.
    const T &front() const { return items_[head_]; }
    void pop_front() {
        // Taking the last entry resets the head to 0, so a queue that is emptied regularly starts
        // again at the front of its memory.
        if (++head_ == items_.size()) clear();
    }
    void push_back(const T &v) {
        // The taken entries are dropped before the memory grows.
        if (head_ != 0 && head_ * 2 >= items_.size()) {
            // The move waits until at least half the entries are taken, so it copies no more
            // entries than were removed. With head_ at 3 of 6 entries, the last 3 move to the
            // front and the new one becomes the fourth. The bytes are moved raw, so T must be a
            // plain copyable type.
            std::memmove(static_cast<void *>(items_.data()), items_.data() + head_, size() * sizeof(T));
            items_.resize(size());
            head_ = 0;
        }
        items_.push_back(v);
    }
    void clear() {
        items_.clear();
        head_ = 0;
    }

private:
    kel::Buffer<T> items_;
    // Index of the next entry to take. It is 0 when the queue is empty and otherwise below
    // items_.size().
    size_t head_ = 0;
};

// The display state of the one screen. The window options and switches outlive a mode change,
// while the sizes, pixel buffers, registers and place are set anew by open_display.
struct State {
    bool graphics = false;
    // kelp_lock sets this in either mode, and kelp_unlock does nothing without it. A fresh entry
    // into graphics and leaving graphics both clear it.
    bool locked = false;
    int width = 0, height = 0;
    kel::Buffer<uint8_t> screen;
    kel::Buffer<uint8_t> shown;  // the screen as last unlocked; empty: nothing shown yet
    bool convert_next = true;    // the next frame must be converted whatever it holds
    // Red, green and blue of each register in 6 bits, 0 to 63. kelp_get_colors returns these, not
    // the widened values in colors.
    uint8_t registers[256][3] = {};
    uint32_t colors[256] = {};  // the registers as 0xRRGGBB
    kel::Buffer<char> title;  // ended by a zero byte; empty: "kelos2"
    bool fullscreen = false;
    bool square_pixels = false;
    int scale = 0;
    bool integer_scaling = false;
    bool palette_table_mode = false;
    // Where the last shown frame lies in the drawable. Mouse positions are mapped through it, so
    // they match what the user sees; it is all zero until the first show.
    kelp_rect place{0, 0, 0, 0};
    bool text_input = true;
    bool cursor_shown = true;
    bool relative_mouse = false;
};

struct Input {
    Queue<int> keys;
    Queue<kelp_event> events;
    uint8_t held[KELP_SCAN_COUNT] = {};
    // Kept beside held so that kelp_key_held can look a key up by the symbol it had when it went
    // down.
    int symbol[KELP_SCAN_COUNT] = {};  // the key symbol of each held scan code
    int mods = 0;
    bool quit_reported = false;  // the interrupt that is waiting has its quit event
    // The mouse: picture position, buttons, and the motion and wheel since
    // the last kelp_get_mouse. Motion is kept in picture pixels times the
    // shown width, so no part of a small move is lost.
    int x = 0, y = 0;
    bool inside = false;
    int buttons = 0;
    int64_t motion_x = 0, motion_y = 0;        // drawable pixels x picture size, not yet given out in events
    int dx = 0, dy = 0, wheel_x = 0, wheel_y = 0;  // since the last kelp_get_mouse
    // The presses since the last kelp_poll_input (latched) and those
    // between the last two (pressed), with the key symbols they had.
    uint8_t key_latched[KELP_SCAN_COUNT] = {};
    uint8_t key_pressed[KELP_SCAN_COUNT] = {};
    int latched_symbol[KELP_SCAN_COUNT] = {};
    int pressed_symbol[KELP_SCAN_COUNT] = {};
    int buttons_latched = 0, buttons_pressed = 0;
};

// A controller in its slot: the standard layout (when mapped) and the raw
// form, held now, latched since the last kelp_poll_input and pressed
// between the last two.
struct Pad {
    bool connected = false;
    // Backend calls name a controller by this number and programs by its slot; pad_of_device and
    // pad_in translate between the two.
    int device = -1;  // the backend's number for it
    bool mapped = false;
    bool rumble = false;
    kel::ShortText<63> name, kind;
    int number = 0;   // the id's number among the connected ones of its kind
    uint32_t held = 0, latched = 0, pressed = 0;  // KELP_PAD_* bits
    // Kept before the dead zone is applied, so kelp_set_dead_zone can work out axis_shown again
    // without waiting for the stick to move.
    int axis_raw[KELP_PAD_AXIS_COUNT] = {};
    int axis_shown[KELP_PAD_AXIS_COUNT] = {};  // after the dead zone
    kel::Buffer<int> axes, hats;
    // The three buffers have the same length, set in controller_added; joy_button checks its index
    // against the first and then uses it on the second as well.
    kel::Buffer<uint8_t> buttons, buttons_latched, buttons_pressed;
};

// Raw forms larger than this are cut to it.
constexpr int kMostControls = 1024;
static_assert(KELP_CONTROLLER_SLOTS == 8, "the slot range in the error texts");

State st;
Input in;
Pad pads[KELP_CONTROLLER_SLOTS];
// One pair of dead zones serves every slot. The raw joystick calls do not use them.
int dead_zone_stick = KELP_DEAD_ZONE_STICK, dead_zone_trigger = KELP_DEAD_ZONE_TRIGGER;
// As large as the backend's error text, so a backend's reason is copied without being cut. A
// successful call does not clear it.
char last_error[sizeof kelp_backend::Why{}.text] = {};

// Frame times are counted from start rather than from the previous wait, which keeps rounding and
// late wake-ups from adding up.
struct Pacing {
    int rate = 0;                     // frames a second; 0: none
    std::chrono::steady_clock::time_point start;
    int64_t frame = 0;                // frame times since start
};
Pacing pacing;

// The zero point of kelp_ticks, and so of every event's time.
const std::chrono::steady_clock::time_point loaded_at = std::chrono::steady_clock::now();

// The attribute makes the compiler check the arguments against the format. Text that comes from
// elsewhere is passed through "%s", because a percent sign in it would otherwise be read as a
// format.
void set_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void set_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(last_error, sizeof last_error, format, args);
    va_end(args);
}

const char *title() { return st.title.empty() ? "kelos2" : st.title.data(); }

// Widens 6 bits to 8 by repeating the top two bits at the bottom, so both ends of the range are
// reached: 63 gives 252 | 3 = 255, 32 gives 128 | 2 = 130, and 0 stays 0.
uint8_t expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Values are cut to their low 6 bits, so 64 becomes 0 and not 63. reg must be 0 to 255; the
// callers see to that.
void set_register(int reg, uint8_t r, uint8_t g, uint8_t b) {
    r &= 63, g &= 63, b &= 63;
    const uint32_t word = static_cast<uint32_t>(expand6(r)) << 16 | static_cast<uint32_t>(expand6(g)) << 8 | expand6(b);
    // Setting a register to the colour it already has does not force a conversion, so a program
    // may reload its whole palette each frame at little cost.
    if (st.colors[reg] != word) st.convert_next = true;
    st.registers[reg][0] = r, st.registers[reg][1] = g, st.registers[reg][2] = b;
    st.colors[reg] = word;
}

// The palette_table mode: the registers take the toolkit's palette.
void load_palette_table() {
    // The table's entries are read from index 2 down to 0, because the register takes red first.
    for (int i = 0; i < 256; ++i) set_register(i, palette_table[i][2], palette_table[i][1], palette_table[i][0]);
}

bool is_graphics_size(int w, int h) {
    return (w == 320 && (h == 200 || h == 240)) || (w == 640 && (h == 400 || h == 480));
}

// The drawable is measured anew for each shown frame, so a resized window or changed scaling
// option takes effect at the next show.
kelp_rect place_now() {
    int w = 0, h = 0;
    kelp_backend::drawable_size(&w, &h);
    return kelp_picture_place(w, h, st.width, st.height, st.square_pixels, st.integer_scaling);
}

// Shows the last unlocked screen through the registers as they stand.
void show(bool counts_as_frame) {
    if (!st.graphics || st.shown.empty()) return;
    // Stored before the frame is presented, since to_picture uses it to map the mouse events that
    // follow.
    st.place = place_now();
    kelp_backend::Frame f{st.shown.data(), st.width, st.height, st.colors, st.convert_next, counts_as_frame, st.place};
    // The flag is raised again by a changed colour, by changed pixels at an unlock, or by a newly
    // opened display. Until then the same picture can be shown again without converting it.
    st.convert_next = false;
    kelp_backend::present(f);
}

void push_event(const kelp_event &e) {
    // When the program does not read its events, the oldest one is dropped to make room, so the
    // latest 256 remain.
    if (in.events.size() >= kEventQueueLength) in.events.pop_front();
    kelp_event timed = e;
    // The stamp is the time of queuing and replaces what the caller had set. It is the low 32 bits
    // of the millisecond count, which wrap after about 49.7 days, so differences should be taken
    // in unsigned arithmetic.
    timed.time_ms = static_cast<uint32_t>(kelp_ticks());
    in.events.push_back(timed);
}

// The front end's view of pending input: the backend's events, then the
// interrupt as one quit event.
void pump() {
    kelp_backend::pump();
    kelp_front::audio_clock();
    // The interrupt can stay set over many pumps, so quit_reported keeps it from queuing a quit
    // event each time. A fresh entry into graphics resets the flag.
    if (kelp_backend::interrupted() && !in.quit_reported) {
        in.quit_reported = true;
        kelp_event e{};
        e.type = KELP_EVENT_QUIT;
        push_event(e);
    }
}

// Sleeps until the steady clock reaches until, in slices of at most 4 ms,
// reading events after each slice.
void sleep_until(std::chrono::steady_clock::time_point until) {
    for (;;) {
        // Measured again on each turn, so the time spent reading events counts towards the wait. A
        // wait of 10 ms takes slices of about 4, 4 and 2 ms. A time already past returns at once,
        // without reading events.
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0)) return;
        kelp_backend::sleep_ns(std::min<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count(), 4000000));
        pump();
    }
}

// Floor division for the mapping of positions left of or above the picture.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A drawable position as picture coordinates; inside tells whether it lies
// on the picture.
void to_picture(int x, int y, int *px, int *py, bool *inside) {
    const kelp_rect r = st.place;
    // Before the first frame and outside the graphics mode the place is empty, and the divisions
    // below would be by zero.
    if (r.w <= 0 || r.h <= 0 || st.width <= 0) {
        *px = *py = 0;
        *inside = false;
        return;
    }
    // A picture 320 wide, shown 1280 wide from x = 160, puts drawable x = 159 at -320 / 1280.
    // Rounded down that is -1, which is outside; plain division would give 0 and count it as the
    // first column. The reported position is then clamped to the nearest edge.
    const int64_t ux = floor_div(static_cast<int64_t>(x - r.x) * st.width, r.w);
    const int64_t uy = floor_div(static_cast<int64_t>(y - r.y) * st.height, r.h);
    *inside = ux >= 0 && ux < st.width && uy >= 0 && uy < st.height;
    *px = static_cast<int>(ux < 0 ? 0 : ux >= st.width ? st.width - 1 : ux);
    *py = static_cast<int>(uy < 0 ? 0 : uy >= st.height ? st.height - 1 : uy);
}

// Copies the stored state, so a caller must update in.x, in.y and in.buttons before calling it.
void fill_mouse_position(kelp_event *e) {
    e->x = in.x;
    e->y = in.y;
    e->buttons = in.buttons;
}

// The relative mouse mode ends with the window it was set for.
void end_relative_mouse() {
    if (!st.relative_mouse) return;
    kelp_backend::Why why;
    kelp_backend::set_relative_mouse(false, &why);
    st.relative_mouse = false;
}

// --- Controllers ---

Pad *pad_of_device(int device) {
    // The connected test comes first because an empty slot keeps a device number too, the blank
    // -1.
    for (Pad &p : pads)
        if (p.connected && p.device == device) return &p;
    return nullptr;
}

// p must point into pads, as the slot is its distance from the start of the array.
int slot_of(const Pad *p) { return static_cast<int>(p - pads); }

// A slot out of range and an empty slot both give null, which the query functions turn into an
// answer of 0.
const Pad *pad_in(int slot) {
    return slot >= 0 && slot < KELP_CONTROLLER_SLOTS && pads[slot].connected ? &pads[slot] : nullptr;
}

// Sticks are cut on both sides of the centre, triggers from zero upwards. A value past the zone is
// passed on unscaled: with a zone of 8000, 8000 gives 0 and 8001 gives 8001. This relies on the
// stick axes being numbered below the triggers.
int after_dead_zone(int axis, int value) {
    if (axis < KELP_PAD_AXIS_TRIGGER_LEFT) return value >= -dead_zone_stick && value <= dead_zone_stick ? 0 : value;
    return value <= dead_zone_trigger ? 0 : value;
}

int clamp_axis(int v) { return v < KELP_PAD_AXIS_MIN ? KELP_PAD_AXIS_MIN : v > KELP_PAD_AXIS_MAX ? KELP_PAD_AXIS_MAX : v; }

void push_controller_event(const Pad &p, int type, int control, int value) {
    kelp_event e{};
    e.type = type;
    e.controller = slot_of(&p);
    e.control = control;
    e.value = value;
    // The name goes with this event type alone, cut to fit with its ending zero byte.
    if (type == KELP_EVENT_CONTROLLER_ADDED) std::snprintf(e.text, sizeof e.text, "%.*s", static_cast<int>(sizeof e.text - 1), p.name.c_str());
    push_event(e);
}

// Opens the display and resets what belongs to a picture, but leaves st.graphics to the caller.
// When it fails, neither the sizes nor the buffers in st have been touched.
int open_display(int width, int height) {
    // Without a chosen scale, both widths open 1280 wide: 320 x 4 and 640 x 2.
    const int scale = st.scale > 0 ? st.scale : (width == 320 ? 4 : 2);
    const int window_w = width * scale;
    // The height offered is so large that the width decides the shape. For 320 x 200 at 1280 wide
    // the result is 960 high in the 4:3 shape, or 800 with square pixels.
    const kelp_rect shape = kelp_picture_place(window_w, 1 << 20, width, height, st.square_pixels, 0);
    const kelp_backend::Opening o{title(), st.fullscreen, window_w, shape.h, width, height};
    // The screen's memory first: short of it, the display stays as it was.
    kel::Buffer<uint8_t> screen, shown;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!screen.resize(pixels, 0) || !shown.resize(pixels, 0)) {
        set_error("out of memory for a screen of %d x %d pixels", width, height);
        return -1;
    }
    kelp_backend::Why why;
    if (!kelp_backend::open(o, &why)) {
        set_error("%s", why.text);
        return -1;
    }
    // Everything that can fail is done by now, so the new sizes and buffers replace the old ones
    // together.
    st.width = width;
    st.height = height;
    st.screen.swap(screen);
    st.shown.swap(shown);
    st.convert_next = true;
    // Every register starts black, also after a change of size, so the program must set its
    // colours after setting a mode.
    std::memset(st.registers, 0, sizeof st.registers);
    for (uint32_t &c : st.colors) c = 0;
    st.place = kelp_rect{0, 0, 0, 0};
    // Fullscreen opens with the cursor hidden whatever the program chose; a later
    // kelp_show_cursor(1) shows it there too.
    kelp_backend::show_cursor(st.cursor_shown && !st.fullscreen);
    kelp_backend::text_input(st.text_input);
    // The mouse state is in the old picture's pixels and means nothing in the new one. The next
    // mouse event fills it again.
    in.x = in.y = 0;
    in.inside = false;
    in.buttons = 0;
    in.motion_x = in.motion_y = 0;
    in.dx = in.dy = in.wheel_x = in.wheel_y = 0;
    return 0;
}

int enter_graphics(int width, int height) {
    // Asking for the mode already on changes nothing: the pixels, the colours and the window stay.
    // New window options therefore do not reopen the display this way.
    if (st.graphics && st.width == width && st.height == height) return 0;
    if (st.graphics) {
        // The old display is closed before the new one opens, and the relative mouse mode must end
        // while its window still exists.
        end_relative_mouse();
        kelp_backend::close();
        st.graphics = false;
        if (open_display(width, height) != 0) {
            kelp_front::leave_graphics();
            return -1;
        }
        st.graphics = true;
        show(false);
        return 0;
    }
    if (open_display(width, height) != 0) return -1;
    st.graphics = true;
    // Cleared on a fresh entry; a change of size between graphics modes keeps the lock as it was.
    st.locked = false;
    in.quit_reported = false;
    kelp_backend::entered_graphics();
    show(false);
    return 0;
}

}  // namespace

namespace kelp_front {

void fail(const char *why) { set_error("%s", why); }

bool in_graphics() { return st.graphics; }

void key(int scan, int sym, bool down, bool repeat, int mods) {
    // A scan code outside the table still produces its event and its keystroke below; it just
    // cannot be asked for as held or pressed.
    if (scan > 0 && scan < KELP_SCAN_COUNT) {
        in.held[scan] = down ? 1 : 0;
        in.symbol[scan] = down ? sym : 0;
        // The auto-repeat of a held key is not a new press, so it sets no latch, although it does
        // queue another keystroke at the end.
        if (down && !repeat) {
            in.key_latched[scan] = 1;
            in.latched_symbol[scan] = sym;
        }
    }
    in.mods = mods;
    kelp_event e{};
    e.type = down ? KELP_EVENT_KEY_DOWN : KELP_EVENT_KEY_UP;
    e.scan = scan;
    e.key = sym;
    e.mods = mods;
    e.repeat = down && repeat;
    push_event(e);
    // Shift, Ctrl, Alt, the logo keys and the locks only change how the
    // next key reads: like the console's keyboard buffer, the key queue
    // takes no keystroke for them alone.
    const bool modifier = (sym >= KELP_KEY_LCTRL && sym <= KELP_KEY_OF_SCAN(KELP_SCAN_RGUI)) ||
                          sym == KELP_KEY_OF_SCAN(KELP_SCAN_CAPSLOCK) || sym == KELP_KEY_OF_SCAN(KELP_SCAN_NUMLOCK) ||
                          sym == KELP_KEY_OF_SCAN(KELP_SCAN_SCROLLLOCK) || sym == KELP_KEY_OF_SCAN(257) /* mode switch */;
    if (down && !modifier && sym != 0) in.keys.push_back(sym);
}

void text(const char *utf8) {
    if (!st.text_input || !utf8 || !*utf8) return;
    kelp_event e{};
    e.type = KELP_EVENT_TEXT;
    // The event starts zeroed and its last byte is not written, so a longer text is cut and still
    // ends in a zero byte.
    std::strncpy(e.text, utf8, sizeof e.text - 1);
    push_event(e);
}

void mouse_move(int x, int y, int dx, int dy) {
    bool inside = false;
    // The clamped position is stored even when the pointer is off the picture; in.inside tells the
    // two cases apart.
    to_picture(x, y, &in.x, &in.y, &inside);
    in.inside = inside;
    kelp_event e{};
    e.type = KELP_EVENT_MOUSE_MOVE;
    fill_mouse_position(&e);
    if (st.place.w > 0 && st.place.h > 0) {
        // The remainder is carried to the next move. With 320 pixels shown 1280 wide, a move of 3
        // adds 960 and gives 0; the next 3 makes 1920, which gives 1 and leaves 640.
        in.motion_x += static_cast<int64_t>(dx) * st.width;
        in.motion_y += static_cast<int64_t>(dy) * st.height;
        e.dx = static_cast<int>(in.motion_x / st.place.w);
        e.dy = static_cast<int>(in.motion_y / st.place.h);
        in.motion_x -= static_cast<int64_t>(e.dx) * st.place.w;
        in.motion_y -= static_cast<int64_t>(e.dy) * st.place.h;
    }
    // A second total, apart from the events, so that a program may read either the event queue or
    // kelp_get_mouse without one taking motion from the other.
    in.dx += e.dx;
    in.dy += e.dy;
    push_event(e);
}

void mouse_button(int button, bool down, int x, int y) {
    bool inside = false;
    to_picture(x, y, &in.x, &in.y, &inside);
    in.inside = inside;
    // A button beyond the fifth has still moved the stored position by now, but makes no event.
    if (button < 1 || button > 5) return;
    // Button 1 is bit value 1, button 2 is 2 and button 3 is 4.
    const int flag = 1 << (button - 1);
    in.buttons = down ? in.buttons | flag : in.buttons & ~flag;
    // The latch keeps the press even if the button is released before the next kelp_poll_input.
    if (down) in.buttons_latched |= flag;
    kelp_event e{};
    e.type = down ? KELP_EVENT_MOUSE_DOWN : KELP_EVENT_MOUSE_UP;
    fill_mouse_position(&e);
    e.button = button;
    push_event(e);
}

void mouse_wheel(int x, int y) {
    in.wheel_x += x;
    in.wheel_y += y;
    kelp_event e{};
    e.type = KELP_EVENT_MOUSE_WHEEL;
    // The backend gives no position with the wheel, so the event carries the last one known.
    fill_mouse_position(&e);
    e.wheel_x = x;
    e.wheel_y = y;
    push_event(e);
}

void closed() {
    // Queued as a key as well as an event, so a program that merely waits for keys also learns
    // that the window was closed.
    in.keys.push_back(kClosedKey);
    kelp_event e{};
    e.type = KELP_EVENT_QUIT;
    push_event(e);
}

// A terminal reports characters and not key movements, so this adds a keystroke with no event and
// no held state.
void terminal_key(int code) { in.keys.push_back(code); }

bool controller_added(int device, const ControllerKind &kind) {
    // A device reported twice keeps its slot and gets no second event.
    if (pad_of_device(device)) return true;
    Pad *p = nullptr;
    for (Pad &free : pads)
        if (!free.connected) {
            // The lowest free slot is taken, so a controller plugged back in gets its old slot if
            // no lower one is free.
            p = &free;
            break;
        }
    if (!p) return false;
    *p = Pad{};
    p->connected = true;
    p->device = device;
    p->mapped = kind.mapped;
    p->rumble = kind.rumble;
    // The lowest number that no connected one of its kind has.
    for (int n = 1;; ++n) {
        // The search ends because the other slots can use up at most seven numbers. With numbers 1
        // and 3 taken for the same kind, the new controller gets 2.
        bool taken = false;
        for (const Pad &o : pads)
            taken = taken || (&o != p && o.connected && std::strcmp(o.kind.c_str(), kind.kind ? kind.kind : "") == 0 && o.number == n);
        if (!taken) {
            p->number = n;
            break;
        }
    }
    // A negative count becomes 0 and one above kMostControls is cut to it, so the sizes below stay
    // in range.
    const auto count = [](int n) { return static_cast<size_t>(n < 0 ? 0 : n > kMostControls ? kMostControls : n); };
    p->name.assign(kind.name ? kind.name : "");
    p->kind.assign(kind.kind ? kind.kind : "");
    if (!p->axes.resize(count(kind.axes), 0) || !p->hats.resize(count(kind.hats), 0) ||
        !p->buttons.resize(count(kind.buttons), 0) || !p->buttons_latched.resize(count(kind.buttons), 0) ||
        !p->buttons_pressed.resize(count(kind.buttons), 0)) {
        *p = Pad{};  // no memory for it: as if every slot were taken
        return false;
    }
    // Sent once the controller is complete, so a slot that was given back for lack of memory is
    // never announced.
    push_controller_event(*p, KELP_EVENT_CONTROLLER_ADDED, 0, 0);
    return true;
}

void controller_removed(int device) {
    Pad *p = pad_of_device(device);
    if (!p) return;
    // The slot is blanked right after, so when the program takes this event the slot may already
    // be empty or hold another controller. The event carries the slot number but no name.
    push_controller_event(*p, KELP_EVENT_CONTROLLER_REMOVED, 0, 0);
    *p = Pad{};
}

void controller_remapped(int device, bool mapped) {
    Pad *p = pad_of_device(device);
    if (!p || p->mapped == mapped) return;
    p->mapped = mapped;
    // Held buttons and axis values belonged to the old mapping, so they are dropped, without
    // release events. The raw axes, hats and buttons are kept.
    p->held = p->latched = p->pressed = 0;
    std::memset(p->axis_raw, 0, sizeof p->axis_raw);
    std::memset(p->axis_shown, 0, sizeof p->axis_shown);
}

void pad_button(int device, int button, bool down) {
    Pad *p = pad_of_device(device);
    if (!p || !p->mapped || button < 0 || button >= KELP_PAD_BUTTON_COUNT) return;
    const uint32_t bit = 1u << button;
    // A report that changes nothing is ignored, so each event stands for a real change and a
    // repeated report does not latch a second press.
    if (((p->held & bit) != 0) == down) return;
    p->held = down ? p->held | bit : p->held & ~bit;
    if (down) p->latched |= bit;
    push_controller_event(*p, down ? KELP_EVENT_PAD_DOWN : KELP_EVENT_PAD_UP, button, down ? 1 : 0);
}

void pad_axis(int device, int axis, int value) {
    Pad *p = pad_of_device(device);
    if (!p || !p->mapped || axis < 0 || axis >= KELP_PAD_AXIS_COUNT) return;
    value = clamp_axis(value);
    // A trigger rests at 0 and has no negative side.
    if (axis >= KELP_PAD_AXIS_TRIGGER_LEFT && value < 0) value = 0;
    p->axis_raw[axis] = value;
    const int shown = after_dead_zone(axis, value);
    // Compared after the dead zone: with a zone of 8000, a stick moving from 100 to 5000 shows 0
    // both times and sends no event, while the raw value is still stored.
    if (shown == p->axis_shown[axis]) return;
    p->axis_shown[axis] = shown;
    push_controller_event(*p, KELP_EVENT_PAD_AXIS, axis, shown);
}

void joy_button(int device, int button, bool down) {
    Pad *p = pad_of_device(device);
    if (!p || button < 0 || static_cast<size_t>(button) >= p->buttons.size()) return;
    if ((p->buttons[button] != 0) == down) return;
    p->buttons[button] = down ? 1 : 0;
    if (down) p->buttons_latched[button] = 1;
    // The raw state is kept for mapped controllers too, but they send no raw events; otherwise one
    // press would arrive both as a pad event and as a joystick event.
    if (!p->mapped) push_controller_event(*p, down ? KELP_EVENT_JOY_DOWN : KELP_EVENT_JOY_UP, button, down ? 1 : 0);
}

void joy_axis(int device, int axis, int value) {
    Pad *p = pad_of_device(device);
    if (!p || axis < 0 || static_cast<size_t>(axis) >= p->axes.size()) return;
    value = clamp_axis(value);
    if (p->axes[axis] == value) return;
    p->axes[axis] = value;
    if (!p->mapped) push_controller_event(*p, KELP_EVENT_JOY_AXIS, axis, value);
}

void joy_hat(int device, int hat, int flags) {
    Pad *p = pad_of_device(device);
    if (!p || hat < 0 || static_cast<size_t>(hat) >= p->hats.size()) return;
    // Bits other than the four directions are removed first, so they can neither cause an event
    // nor reach the program.
    flags &= KELP_HAT_UP | KELP_HAT_RIGHT | KELP_HAT_DOWN | KELP_HAT_LEFT;
    if (p->hats[hat] == flags) return;
    p->hats[hat] = flags;
    if (!p->mapped) push_controller_event(*p, KELP_EVENT_JOY_HAT, hat, flags);
}

// Repeats the last unlocked picture and does not count it as a new frame; drawing still in
// progress on the screen memory stays unseen.
void redraw() { show(false); }

void leave_graphics() {
    if (!st.graphics) return;
    // The order matters: pending input is read and the relative mouse mode ended while the window
    // still exists, before close.
    pump();  // keys typed until now stay queued
    end_relative_mouse();
    st.graphics = false;
    st.locked = false;
    kelp_backend::close();
    st.screen.release();
    st.shown.release();
    st.width = st.height = 0;
    st.place = kelp_rect{0, 0, 0, 0};
    // Key releases can no longer arrive from the closed window, so a key held now would otherwise
    // stay held.
    std::memset(in.held, 0, sizeof in.held);
    std::memset(in.symbol, 0, sizeof in.symbol);
    in.mods = 0;
    in.buttons = 0;
    // An interrupt not yet taken stays one key; from now on the signals
    // act as they did before the graphics mode.
    if (kelp_backend::interrupted()) in.keys.push_back(kClosedKey);
    // Comes after the test above, which needs the interrupt still set to queue its key.
    kelp_backend::clear_interrupt();
    kelp_backend::left_graphics();
}

}  // namespace kelp_front

extern "C" {

kelp_mode kelp_graphics_mode(void) noexcept { return kelp_graphics_mode_of(KELP_SCREEN_WIDTH, KELP_SCREEN_HEIGHT); }

kelp_mode kelp_graphics_mode_of(int width, int height) noexcept {
    kelp_mode m{};
    m.type = KELP_MODE_COLOR | KELP_MODE_GRAPHICS;
    m.color_bits = 8;
    const bool wide = width > 320;
    m.columns = static_cast<uint16_t>(width > 0 ? width / 8 : 0);
    // The text size assumes cells 8 x 8 on the narrow screens and 8 x 16 on the wide ones: 320 x
    // 200 gives 40 x 25, 640 x 480 gives 80 x 30.
    m.rows = static_cast<uint16_t>(height > 0 ? height / (wide ? 16 : 8) : 0);
    m.width = static_cast<uint16_t>(width > 0 && width <= 0xFFFF ? width : 0);
    m.height = static_cast<uint16_t>(height > 0 && height <= 0xFFFF ? height : 0);
    return m;
}

int kelp_set_mode(const kelp_mode *mode) noexcept {
    if (!mode) {
        set_error("no mode given");
        return -1;
    }
    // Any mode without the graphics flag means the text mode; its other fields are not looked at.
    if (!(mode->type & KELP_MODE_GRAPHICS)) {
        kelp_front::leave_graphics();
        return 0;
    }
    // The request is checked before anything changes, so a refused mode leaves the current one
    // running.
    if (mode->color_bits != 8 || !is_graphics_size(mode->width, mode->height)) {
        set_error("only the 320 x 200, 320 x 240, 640 x 400 and 640 x 480 graphics modes with 256 colours are available");
        return -1;
    }
    return enter_graphics(mode->width, mode->height);
}

void kelp_set_window_options(const kelp_window_options *options) noexcept {
    if (!options) return;
    // A title that finds no memory leaves the one before.
    const char *given = options->title ? options->title : "kelos2";
    kel::Buffer<char> copy;
    // The ending zero byte is copied too, which title() relies on.
    if (copy.assign(given, std::strlen(given) + 1)) st.title.swap(copy);
    // The title, fullscreen and scale are read when a display is next opened. The pixel shape is
    // also read for every shown frame, so it can change in an open window.
    st.fullscreen = options->fullscreen != 0;
    st.square_pixels = options->square_pixels != 0;
    st.scale = options->scale > 0 ? options->scale : 0;
}

void kelp_set_integer_scaling(int on) noexcept { st.integer_scaling = on != 0; }

// The pointer is good until the mode changes size or graphics is left; after that the program must
// ask again.
uint8_t *kelp_screen(void) noexcept { return st.graphics ? st.screen.data() : nullptr; }

int kelp_screen_width(void) noexcept { return st.graphics ? st.width : 0; }

int kelp_screen_height(void) noexcept { return st.graphics ? st.height : 0; }

void kelp_lock(void) noexcept { st.locked = true; }

void kelp_unlock(void) noexcept {
    // An unlock without a lock shows nothing, so a doubled unlock does not count as two frames.
    if (!st.locked) return;
    st.locked = false;
    if (!st.graphics) return;
    // Loaded before the frame is shown, so changes to the toolkit's table appear with this frame.
    if (st.palette_table_mode) load_palette_table();
    // Comparing with the last shown pixels lets an unchanged screen skip the conversion. The copy
    // also means that drawing after the unlock stays unseen until the next one.
    if (std::memcmp(st.shown.data(), st.screen.data(), st.screen.size()) != 0) {
        std::memcpy(st.shown.data(), st.screen.data(), st.screen.size());
        st.convert_next = true;
    }
    // Shown and counted as a frame even when nothing has changed.
    show(true);
    pump();
}

void kelp_set_colors(int first, int count, const uint8_t *rgb) noexcept {
    if (!rgb) return;
    for (int i = 0; i < count; ++i) {
        const int reg = first + i;
        // A register out of range is skipped together with its three bytes. With first = -2 and
        // count = 4, registers 0 and 1 take the third and fourth colours. The new colours are seen
        // when a picture is next shown.
        if (reg < 0 || reg > 255) continue;
        set_register(reg, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    }
}

void kelp_get_colors(int first, int count, uint8_t *rgb) noexcept {
    if (!rgb) return;
    for (int i = 0; i < count; ++i) {
        const int reg = first + i;
        // The bytes of a skipped register are left as the caller had them.
        if (reg < 0 || reg > 255) continue;
        std::memcpy(rgb + i * 3, st.registers[reg], 3);
    }
}

int kelp_save_screenshot(const char *path) noexcept {
    if (!st.graphics) {
        set_error("not in the graphics mode");
        return -1;
    }
    if (!path) {
        set_error("no file name given");
        return -1;
    }
    // The toolkit's failure record is the program's: what the calls below
    // record goes to kelp_error, and the record is put back as it was.
    kel_error_record program_record;
    kel_save_error(&program_record);
    // Cleared so that the kel_error() test after ksavebmp tells whether that call recorded a
    // reason.
    kel_clear_error();
    int result = 0;
    block b = kallocblock(static_cast<int16_t>(st.width), static_cast<int16_t>(st.height));
    if (b == nullptr) {
        set_error("%s", kel_error_text());
        result = -1;
    } else {
        // A block's pixels follow its 16-bit width and height.
        std::memcpy(b + 4, st.screen.data(), st.screen.size());
        palette_entry palette[256];
        for (int i = 0; i < 256; ++i) palette[i] = palette_entry{st.registers[i][0], st.registers[i][1], st.registers[i][2]};
        if (ksavebmp(path, b, palette) != 0) {
            if (kel_error() != KEL_OK)
                set_error("%s", kel_error_text());
            else
                set_error("cannot write %s", path);
            result = -1;
        }
        // The block is released whether or not the file was written.
        kfreeblock(b);
    }
    kel_restore_error(&program_record);
    return result;
}

// The text describes the latest failure, possibly of an earlier call, so it is worth reading right
// after a call has failed. The next failure overwrites the same memory.
const char *kelp_error(void) noexcept { return last_error; }

kelp_rect kelp_picture_rect(int w, int h, int square_pixels) noexcept {
    return kelp_picture_place(w, h, KELP_SCREEN_WIDTH, KELP_SCREEN_HEIGHT, square_pixels, 0);
}

kelp_rect kelp_picture_place(int w, int h, int picture_w, int picture_h, int square_pixels, int integer_scaling) noexcept {
    kelp_rect r{0, 0, 0, 0};
    if (w <= 0 || h <= 0 || picture_w <= 0 || picture_h <= 0) return r;
    // num : den is the shape of the shown picture, 4 : 3 or, with square pixels, the picture's
    // own, such as 640 : 400 reduced to 8 : 5.
    int64_t num = square_pixels ? picture_w : 4, den = square_pixels ? picture_h : 3;
    const int64_t g = std::gcd(num, den);
    num /= g, den /= g;
    // In 1000 x 800, a 320 x 200 picture at 4:3 tries three times the width first: 960 wide needs
    // 720 high, which fits, so it is placed at 20, 40. Only the width is a whole multiple.
    if (integer_scaling) {
        // The largest whole multiple of the width whose shape fits.
        for (int64_t k = w / picture_w; k >= 1; --k) {
            const int64_t pw = k * picture_w, ph = (pw * den + num / 2) / num;
            if (ph <= h) {
                r.w = static_cast<int>(pw), r.h = static_cast<int>(ph);
                break;
            }
        }
    }
    // Also reached with integer scaling when not even the single size fits; the picture is then
    // shrunk to fit.
    if (r.w == 0) {
        // An area wider than the shape is filled in height, any other in width. At 4:3, 1920 x
        // 1080 gives 5760 >= 4320, so the picture is 1440 x 1080 with 240 free on each side. The
        // added halves round to the nearest pixel.
        if (static_cast<int64_t>(w) * den >= static_cast<int64_t>(h) * num) {
            r.h = h;
            r.w = static_cast<int>((static_cast<int64_t>(h) * num + den / 2) / den);
        } else {
            r.w = w;
            r.h = static_cast<int>((static_cast<int64_t>(w) * den + num / 2) / num);
        }
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

kelp_rect kelp_shown_rect(void) noexcept { return st.graphics ? st.place : kelp_rect{0, 0, 0, 0}; }

int kelp_get_mode(kelp_mode *mode) noexcept {
    if (!mode) {
        set_error("no mode record given");
        return -1;
    }
    if (st.graphics) {
        *mode = kelp_graphics_mode_of(st.width, st.height);
        return 0;
    }
    // These values stand when the backend cannot tell the terminal's size.
    kelp_mode m{};
    m.type = KELP_MODE_COLOR;
    m.color_bits = 4;
    m.columns = 80;
    m.rows = 25;
    int columns = 0, rows = 0;
    if (kelp_backend::text_size(&columns, &rows) && columns > 0 && rows > 0) {
        m.columns = static_cast<uint16_t>(columns);
        m.rows = static_cast<uint16_t>(rows);
    }
    // Counted with cells of 8 x 16, so 80 x 25 gives 640 x 400.
    m.width = static_cast<uint16_t>(m.columns * 8);
    m.height = static_cast<uint16_t>(m.rows * 16);
    *mode = m;
    return 0;
}

void *kelp_sdl_window(void) noexcept { return st.graphics ? kelp_backend::sdl_window() : nullptr; }

int kelp_poll_event(kelp_event *event) noexcept {
    pump();
    if (in.events.empty()) {
        if (event) *event = kelp_event{};
        return 0;
    }
    if (event) *event = in.events.front();
    // With a null event the entry is still taken and is lost, which lets a caller discard events
    // one by one.
    in.events.pop_front();
    return 1;
}

void kelp_clear_input(void) noexcept {
    // Input still waiting in the backend is read first so that it is thrown away too. Held keys
    // and latched presses are not affected.
    pump();
    in.events.clear();
    in.keys.clear();
}

int kelp_scan_held(int scan) noexcept {
    pump();
    return scan >= 0 && scan < KELP_SCAN_COUNT ? in.held[scan] : 0;
}

int kelp_key_held(int key) noexcept {
    pump();
    // Symbol 0 marks a key that is not held, so it cannot be asked for.
    if (key == 0) return 0;
    for (int scan = 1; scan < KELP_SCAN_COUNT; ++scan)
        if (in.held[scan] && in.symbol[scan] == key) return 1;
    return 0;
}

// This is the live array and not a copy. It is not refreshed here, but changes whenever a later
// call reads events.
const uint8_t *kelp_keyboard_state(void) noexcept { return in.held; }

void kelp_poll_input(void) noexcept {
    pump();
    // Latched presses become the answer until the next poll, and collecting starts again. A key
    // tapped and released between two polls is therefore reported once, though kelp_scan_held
    // would miss it.
    std::memcpy(in.key_pressed, in.key_latched, sizeof in.key_pressed);
    std::memcpy(in.pressed_symbol, in.latched_symbol, sizeof in.pressed_symbol);
    std::memset(in.key_latched, 0, sizeof in.key_latched);
    std::memset(in.latched_symbol, 0, sizeof in.latched_symbol);
    in.buttons_pressed = in.buttons_latched;
    in.buttons_latched = 0;
    for (Pad &p : pads) {
        if (!p.connected) continue;
        // The same hand-over for the controllers, for both the standard buttons and the raw ones.
        p.pressed = p.latched;
        p.latched = 0;
        // The same size, so no memory is taken.
        p.buttons_pressed.assign(p.buttons_latched.data(), p.buttons_latched.size());
        std::fill(p.buttons_latched.begin(), p.buttons_latched.end(), uint8_t{0});
    }
}

// Reads no events, so the answer stays the same from one kelp_poll_input to the next.
int kelp_scan_pressed(int scan) noexcept { return scan >= 0 && scan < KELP_SCAN_COUNT ? in.key_pressed[scan] : 0; }

int kelp_key_pressed(int key) noexcept {
    if (key == 0) return 0;
    for (int scan = 1; scan < KELP_SCAN_COUNT; ++scan)
        if (in.key_pressed[scan] && in.pressed_symbol[scan] == key) return 1;
    return 0;
}

const uint8_t *kelp_keyboard_pressed(void) noexcept { return in.key_pressed; }

int kelp_mouse_pressed(void) noexcept { return in.buttons_pressed; }

int kelp_controller_count(void) noexcept {
    pump();
    int n = 0;
    for (const Pad &p : pads) n += p.connected;
    return n;
}

int kelp_get_controller(int slot, kelp_controller *controller) noexcept {
    if (!controller) {
        set_error("no controller record given");
        return -1;
    }
    *controller = kelp_controller{};
    // The record is already blank here, so a caller that ignores the error sees no controller.
    if (slot < 0 || slot >= KELP_CONTROLLER_SLOTS) {
        set_error("a controller slot is 0 to 7");
        return -1;
    }
    pump();
    const Pad *p = pad_in(slot);
    // An empty slot is not an error: the result is 0 and connected stays 0.
    if (!p) return 0;
    controller->connected = 1;
    controller->mapped = p->mapped;
    controller->axes = static_cast<int>(p->axes.size());
    controller->buttons = static_cast<int>(p->buttons.size());
    controller->hats = static_cast<int>(p->hats.size());
    controller->rumble = p->rumble;
    std::snprintf(controller->name, sizeof controller->name, "%s", p->name.c_str());
    // The id is at most 32 characters of the kind, a # and the number, so the second connected one
    // of a kind ends in #2.
    std::snprintf(controller->id, sizeof controller->id, "%.32s#%d", p->kind.c_str(), p->number);
    return 0;
}

int kelp_pad_held(int slot, int button) noexcept {
    pump();
    const Pad *p = pad_in(slot);
    // A controller without a mapping answers 0 here; its state is read through the joystick calls.
    return p && p->mapped && button >= 0 && button < KELP_PAD_BUTTON_COUNT ? (p->held >> button) & 1 : 0;
}

int kelp_pad_pressed(int slot, int button) noexcept {
    const Pad *p = pad_in(slot);
    return p && p->mapped && button >= 0 && button < KELP_PAD_BUTTON_COUNT ? (p->pressed >> button) & 1 : 0;
}

int kelp_pad_axis(int slot, int axis) noexcept {
    pump();
    const Pad *p = pad_in(slot);
    return p && p->mapped && axis >= 0 && axis < KELP_PAD_AXIS_COUNT ? p->axis_shown[axis] : 0;
}

int kelp_set_dead_zone(int stick, int trigger) noexcept {
    if (stick < 0 || stick > KELP_PAD_AXIS_MAX || trigger < 0 || trigger > KELP_PAD_AXIS_MAX) {
        set_error("a dead zone is 0 to 32767");
        return -1;
    }
    // Both values have been checked by now, so a refused call changes neither. The shown axes are
    // worked out again at once for every slot, but no axis events are sent.
    dead_zone_stick = stick;
    dead_zone_trigger = trigger;
    for (Pad &p : pads)
        for (int a = 0; a < KELP_PAD_AXIS_COUNT; ++a) p.axis_shown[a] = after_dead_zone(a, p.axis_raw[a]);
    return 0;
}

int kelp_joystick_axis(int slot, int axis) noexcept {
    pump();
    const Pad *p = pad_in(slot);
    // The raw value, clamped to the axis range but without a dead zone, so a resting stick may not
    // read exactly 0.
    return p && axis >= 0 && static_cast<size_t>(axis) < p->axes.size() ? p->axes[axis] : 0;
}

int kelp_joystick_held(int slot, int button) noexcept {
    pump();
    const Pad *p = pad_in(slot);
    return p && button >= 0 && static_cast<size_t>(button) < p->buttons.size() ? p->buttons[button] : 0;
}

int kelp_joystick_pressed(int slot, int button) noexcept {
    const Pad *p = pad_in(slot);
    return p && button >= 0 && static_cast<size_t>(button) < p->buttons_pressed.size() ? p->buttons_pressed[button] : 0;
}

int kelp_joystick_hat(int slot, int hat) noexcept {
    pump();
    const Pad *p = pad_in(slot);
    return p && hat >= 0 && static_cast<size_t>(hat) < p->hats.size() ? p->hats[hat] : 0;
}

int kelp_add_controller_mappings(const char *text) noexcept {
    if (!text) {
        set_error("no mappings given");
        return -1;
    }
    kelp_backend::Why why;
    if (!kelp_backend::add_controller_mappings(text, &why)) {
        set_error("%s", why.text);
        return -1;
    }
    return 0;
}

int kelp_add_controller_mapping_file(const char *path) noexcept {
    if (!path) {
        set_error("no file name given");
        return -1;
    }
    kelp_backend::Why why;
    if (!kelp_backend::add_controller_mapping_file(path, &why)) {
        set_error("%s", why.text);
        return -1;
    }
    return 0;
}

int kelp_rumble(int slot, int low, int high, uint32_t milliseconds) noexcept {
    if (slot < 0 || slot >= KELP_CONTROLLER_SLOTS) {
        set_error("a controller slot is 0 to 7");
        return -1;
    }
    if (low < 0 || low > 65535 || high < 0 || high > 65535) {
        set_error("a rumble's strength is 0 to 65535");
        return -1;
    }
    // Reading events first notices a controller that has just been removed, before its device
    // number is used.
    pump();
    const Pad *p = pad_in(slot);
    if (!p) {
        set_error("no controller in that slot");
        return -1;
    }
    kelp_backend::Why why;
    if (!kelp_backend::rumble(p->device, low, high, milliseconds, &why)) {
        set_error("%s", why.text);
        return -1;
    }
    return 0;
}

int kelp_modifiers(void) noexcept {
    pump();
    return in.mods;
}

void kelp_text_input(int on) noexcept {
    st.text_input = on != 0;
    // Outside graphics the choice is just remembered, and open_display applies it to the next
    // window.
    if (st.graphics) kelp_backend::text_input(st.text_input);
}

int kelp_key_waiting(void) noexcept {
    pump();
    return kelp_backend::interrupted() || !in.keys.empty() || kelp_backend::terminal_key_waiting();
}

int kelp_wait_key(void) noexcept {
    for (;;) {
        pump();
        // Queued keys go before the interrupt, so nothing typed ahead of it is lost.
        if (!in.keys.empty()) {
            const int k = in.keys.front();
            in.keys.pop_front();
            return k;
        }
        // The interrupt is not cleared here, so once the queue is empty a further call can return
        // the same value again.
        if (kelp_backend::interrupted()) return kClosedKey;
        int key = 0;
        // The terminal is asked for keys in the text mode alone; with a window open its keys
        // arrive through the queue.
        if (!st.graphics && kelp_backend::terminal_wait_key(&key)) return key;
        kelp_backend::wait_event(10);
    }
}

int kelp_get_mouse(kelp_mouse *mouse) noexcept {
    if (!mouse) {
        set_error("no mouse record given");
        return -1;
    }
    *mouse = kelp_mouse{};
    if (!st.graphics) return 0;
    pump();
    mouse->x = in.x;
    mouse->y = in.y;
    mouse->inside = in.inside;
    mouse->buttons = in.buttons;
    mouse->dx = in.dx;
    mouse->dy = in.dy;
    mouse->wheel_x = in.wheel_x;
    mouse->wheel_y = in.wheel_y;
    // Motion and wheel are given out once: two callers in the same frame would share the movement
    // between them.
    in.dx = in.dy = in.wheel_x = in.wheel_y = 0;
    return 0;
}

void kelp_show_cursor(int show) noexcept {
    st.cursor_shown = show != 0;
    if (st.graphics) kelp_backend::show_cursor(st.cursor_shown);
}

int kelp_set_relative_mouse(int on) noexcept {
    if (!st.graphics) {
        set_error("not in the graphics mode");
        return -1;
    }
    kelp_backend::Why why;
    if (!kelp_backend::set_relative_mouse(on != 0, &why)) {
        set_error("%s", why.text);
        return -1;
    }
    // Set after the backend has agreed, because end_relative_mouse uses it to decide whether there
    // is a mode to end.
    st.relative_mouse = on != 0;
    return 0;
}

uint64_t kelp_ticks(void) noexcept {
    // The steady clock does not jump when the system's time is set, so differences stay
    // meaningful.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - loaded_at).count());
}

int kelp_set_frame_rate(int hz) noexcept {
    if (hz == KELP_RATE_VSYNC) {
        // The display's rate is read once, here. Outside graphics, or when the backend gives a
        // rate outside 1 to 1000, 60 is used.
        const int display = st.graphics ? kelp_backend::refresh_hz() : 0;
        hz = display > 0 && display <= 1000 ? display : 60;
    } else if (hz < 0 || hz > 1000) {
        set_error("a frame rate is 1 to 1000 frames a second, KELP_RATE_VSYNC or 0");
        return -1;
    }
    pacing.rate = hz;
    // Frame 0 is now, so the first kelp_wait_frame lasts up to one full frame. Calling this each
    // frame would restart the clock every time.
    pacing.start = std::chrono::steady_clock::now();
    pacing.frame = 0;
    return 0;
}

int kelp_wait_frame(void) noexcept {
    // Without a rate the call returns at once and reads no events.
    if (pacing.rate == 0) return 0;
    using std::chrono::nanoseconds;
    // Frame n's time is start + n / rate seconds, to the nanosecond: the
    // frames never drift from the clock.
    auto time_of = [](int64_t n) { return pacing.start + nanoseconds(n * 1000000000 / pacing.rate); };
    const auto now = std::chrono::steady_clock::now();
    int64_t next = pacing.frame + 1;
    int missed = 0;
    if (now >= time_of(next)) {
        // Behind: the frame times that have passed count as missed.
        const int64_t since = std::chrono::duration_cast<nanoseconds>(now - pacing.start).count();
        int64_t passed = since * pacing.rate / 1000000000;  // the last frame time up to now
        // At 60 frames a second with frame 10 done, a call 0.25 s after start finds 15 times
        // passed: 5 count as missed and the wait is for frame 16.
        const int64_t behind = passed - pacing.frame;
        if (behind > pacing.rate) {
            // Away for over a second (a stopped process, a suspended
            // machine): the clock starts again instead of catching up.
            pacing.start = now;
            pacing.frame = 0;
            passed = 0;
        } else {
            missed = static_cast<int>(behind);
        }
        next = passed + 1;
    }
    // sleep_until reads no events when its time has already come, so a program that runs late
    // would otherwise get no input here.
    pump();
    sleep_until(time_of(next));
    // The planned number is stored and not the time of waking, so one late wake-up shortens the
    // next wait.
    pacing.frame = next;
    return missed;
}

void kelp_sleep(uint32_t milliseconds) noexcept {
    // The end is fixed before the work below, so showing the palette and reading events count as
    // part of the sleep.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (st.graphics && st.palette_table_mode) {
        load_palette_table();
        // Lets a program that fades by changing the table and sleeping see each step without an
        // unlock; an unchanged table shows nothing new.
        if (st.convert_next) show(false);
    }
    pump();
    kelp_backend::sleep_ns(0);  // a browser's turn, also for a sleep of 0
    sleep_until(until);
}

// Takes effect at the next unlock or sleep. Turning it off leaves the registers with the colours
// last loaded.
void kelp_show_palette_table(int on) noexcept { st.palette_table_mode = on != 0; }

}  // extern "C"
