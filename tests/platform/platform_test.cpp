// The display and keyboard layer: modes, the window's shape, the key
// queue, the terminal as a keyboard, and screenshots through the colour
// registers. Runs in SDL's offscreen video driver.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "display_env.h"
#include "frame_convert.h"
#include "image_files.h"
#include "kel_platform.h"
#include "kelos2.h"
#include "simd_paths.h"

namespace {

// A test in the graphics mode, restored to text afterwards.
class Graphics : public ::testing::Test {
protected:
    // The mode found before the test. TearDown goes back to it, which closes the window, so the
    // next test starts without one.
    kelp_mode saved{};
    void SetUp() override {
        kel_test::use_offscreen_display();
        // The options are set before the mode because they take effect when the graphics mode is
        // entered. Scale 0 leaves the window at its default size, 1280 x 960, on which the mouse
        // tests base their numbers.
        kelp_window_options o{"platform test", 0, 0, 0};
        kelp_set_window_options(&o);
        ASSERT_EQ(kelp_get_mode(&saved), 0);
        const kelp_mode g = kelp_graphics_mode();
        ASSERT_EQ(kelp_set_mode(&g), 0) << kelp_error();
    }
    void TearDown() override { EXPECT_EQ(kelp_set_mode(&saved), 0); }
};

// Puts a key press in SDL's queue, which copies the event. Just the symbol is filled in: the scan
// code and modifiers stay 0, so tests of held keys use push_key_event instead.
void push_key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
}

// Without square pixels the shape is 4:3, with them 16:10. In 1280 x 800 the 4:3 width is 800 x 4
// / 3 = 1066.7, rounded to 1067, and the left bar is (1280 - 1067) / 2 = 106.5, cut to 106. An
// empty window gives an empty rectangle.
TEST(PictureRect, LargestCentredRectangleOfThePictureShape) {
    struct Case {
        int w, h, square;
        kelp_rect want;
    } cases[] = {
        {1280, 960, 0, {0, 0, 1280, 960}},    // the default window: exactly 4:3
        {1280, 800, 1, {0, 0, 1280, 800}},    // square pixels: exactly 16:10
        {1280, 800, 0, {106, 0, 1067, 800}},  // too wide: bars left and right
        {1000, 1000, 0, {0, 125, 1000, 750}}, // too tall: bars above and below
        {1280, 960, 1, {0, 80, 1280, 800}},
        {320, 240, 0, {0, 0, 320, 240}},
        {0, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        kelp_rect r = kelp_picture_rect(c.w, c.h, c.square);
        EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h << " square " << c.square;
        EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h << " square " << c.square;
        EXPECT_EQ(r.w, c.want.w) << c.w << "x" << c.h << " square " << c.square;
        EXPECT_EQ(r.h, c.want.h) << c.w << "x" << c.h << " square " << c.square;
    }
}

TEST(Modes, GraphicsModeOpensTheWindowAndTextModeClosesIt) {
    kel_test::use_offscreen_display();
    kelp_mode text{};
    ASSERT_EQ(kelp_get_mode(&text), 0);
    EXPECT_FALSE(text.type & KELP_MODE_GRAPHICS);
    EXPECT_EQ(kelp_screen(), nullptr);

    // Scale 0 gives a window 1280 wide, with the height following from the shape. Scale 2 doubles
    // the 320 pixels to 640, and 4:3 makes that 480 high, not 400.
    struct Case {
        int square, scale, w, h;
    } cases[] = {{0, 0, 1280, 960}, {1, 0, 1280, 800}, {0, 2, 640, 480}};
    for (const Case &c : cases) {
        kelp_window_options o{"modes", 0, c.square, c.scale};
        kelp_set_window_options(&o);
        const kelp_mode g = kelp_graphics_mode();
        ASSERT_EQ(kelp_set_mode(&g), 0) << kelp_error();
        kelp_mode now{};
        kelp_get_mode(&now);
        EXPECT_TRUE(now.type & KELP_MODE_GRAPHICS);
        EXPECT_EQ(now.width, 320);
        EXPECT_EQ(now.height, 200);
        // This has to stop the test on failure, since the memset below writes through the pointer.
        ASSERT_NE(kelp_screen(), nullptr);
        SDL_Window *win = static_cast<SDL_Window *>(kelp_sdl_window());
        ASSERT_NE(win, nullptr);
        int w = 0, h = 0;
        SDL_GetWindowSize(win, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_STREQ(SDL_GetWindowTitle(win), "modes");
        // The screen memory is plain memory the program writes directly.
        kelp_lock();
        std::memset(kelp_screen(), 0xAB, KELP_SCREEN_BYTES);
        kelp_unlock();
        // Going back to text in each round lets the next case open a window with its own options.
        // The screen and window pointers are null from here on, so a pointer kept from before must
        // not be used.
        ASSERT_EQ(kelp_set_mode(&text), 0);
        EXPECT_EQ(kelp_screen(), nullptr);
        EXPECT_EQ(kelp_sdl_window(), nullptr);
    }
}

TEST(Modes, FullscreenFillsTheDesktop) {
    kel_test::use_offscreen_display();
    kelp_mode text{};
    kelp_get_mode(&text);
    kelp_window_options o{"full", 1, 0, 0};
    kelp_set_window_options(&o);
    const kelp_mode g = kelp_graphics_mode();
    ASSERT_EQ(kelp_set_mode(&g), 0) << kelp_error();
    SDL_Window *win = static_cast<SDL_Window *>(kelp_sdl_window());
    ASSERT_NE(win, nullptr);
    // SDL's desktop fullscreen flag is made of two bits, one of them shared with ordinary
    // fullscreen. Comparing the masked value with the whole flag tells the two apart; a test for
    // non-zero would not.
    EXPECT_EQ(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP, static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_EQ(kelp_set_mode(&text), 0);
    // The options outlive the mode, so they are set back to a window here. Otherwise a later test
    // that sets none of its own would open fullscreen.
    kelp_window_options windowed{"modes", 0, 0, 0};
    kelp_set_window_options(&windowed);
}

TEST(Modes, OnlyTheFourModesWith256ColoursAreOffered) {
    // Each refused mode starts as the valid one with a single field changed, so the refusal can
    // come from that field alone.
    kelp_mode m = kelp_graphics_mode();
    m.color_bits = 4;
    EXPECT_NE(kelp_set_mode(&m), 0);
    m = kelp_graphics_mode();
    m.width = 640;
    EXPECT_NE(kelp_set_mode(&m), 0);
    // The accepted sizes are 320 x 200, 320 x 240, 640 x 400 and 640 x 480. The first two here
    // pair a good width with a good height that do not belong together, so width and height must
    // be checked as a pair.
    const struct {
        int w, h;
    } refused[] = {{320, 400}, {640, 200}, {800, 600}, {0, 0}, {-320, 200}, {70000, 480}};
    for (const auto &size : refused) {
        const kelp_mode odd = kelp_graphics_mode_of(size.w, size.h);
        EXPECT_NE(kelp_set_mode(&odd), 0) << size.w << " x " << size.h;
    }
    // A refused mode leaves the layer in text mode, with no screen memory and a width of 0.
    EXPECT_EQ(kelp_screen(), nullptr);
    EXPECT_EQ(kelp_screen_width(), 0);
}

TEST_F(Graphics, KeyTestNeverTakesAKeyAndKeysComeInOrder) {
    EXPECT_FALSE(kelp_key_waiting());
    push_key(SDLK_a);
    push_key(SDLK_b);
    // Looking three times must not use up a key: both are still there for kelp_wait_key below, in
    // the order in which they were pushed.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(kelp_key_waiting());
    // Presenting a frame pumps events too, and keeps the keys.
    kelp_lock();
    kelp_unlock();
    EXPECT_TRUE(kelp_key_waiting());
    EXPECT_EQ(kelp_wait_key(), SDLK_a);
    EXPECT_TRUE(kelp_key_waiting());
    EXPECT_EQ(kelp_wait_key(), SDLK_b);
    EXPECT_FALSE(kelp_key_waiting());
}

TEST_F(Graphics, ShiftControlAltAndTheLocksAloneAreNoKeystroke) {
    // As on the console, they change how the next key reads; they are not
    // keys of their own, so switching windows with Alt-Tab ends nothing.
    for (SDL_Keycode sym : {SDLK_LSHIFT, SDLK_RSHIFT, SDLK_LCTRL, SDLK_RCTRL, SDLK_LALT, SDLK_RALT, SDLK_LGUI,
                            SDLK_RGUI, SDLK_MODE, SDLK_CAPSLOCK, SDLK_NUMLOCKCLEAR, SDLK_SCROLLLOCK})
        push_key(sym);
    EXPECT_FALSE(kelp_key_waiting());
    // The shift adds nothing to the queue, so the first key taken is x. It comes as the plain
    // symbol, not as a capital.
    push_key(SDLK_LSHIFT);
    push_key(SDLK_x);
    EXPECT_TRUE(kelp_key_waiting());
    EXPECT_EQ(kelp_wait_key(), SDLK_x);
    EXPECT_FALSE(kelp_key_waiting());
}

TEST_F(Graphics, ClosingTheWindowCountsAsAKey) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_TRUE(kelp_key_waiting());
    // -1 stands for a request to end, which no key symbol uses here. Once taken it is gone, unlike
    // the interrupt in the Interrupt test, which goes on waiting.
    EXPECT_EQ(kelp_wait_key(), -1);
    EXPECT_FALSE(kelp_key_waiting());

    // Closing the last window brings its close event and then a quit event:
    // still one key.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // The event names the layer's own window, as SDL does when the user closes it.
    close.window.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(kelp_sdl_window()));
    SDL_PushEvent(&close);
    // e still holds the quit event from above. The two together must give a single -1, or a
    // program waiting for two keys would be ended twice by one click.
    SDL_PushEvent(&e);
    EXPECT_TRUE(kelp_key_waiting());
    EXPECT_EQ(kelp_wait_key(), -1);
    EXPECT_FALSE(kelp_key_waiting());
}

TEST(Interrupt, InTheGraphicsModeCtrlCIsAKeyAndLeavingItGivesCtrlCBackToTheProgram) {
    // EXPECT_EXIT runs the block in a child process, so the raised signal ends the child and not
    // the test program. One SIGINT reads as -1 and is still waiting after it was taken, even back
    // in text mode. Status 2 means no graphics mode, 1 a failed check and 3 that the second SIGINT
    // did not end the child; none of them passes.
    EXPECT_EXIT(
        {
            kel_test::use_offscreen_display();
            kelp_mode saved{};
            kelp_get_mode(&saved);
            const kelp_mode g = kelp_graphics_mode();
            if (kelp_set_mode(&g) != 0) std::_Exit(2);
            std::raise(SIGINT);
            bool ok = kelp_key_waiting() && kelp_key_waiting() && kelp_wait_key() == -1 && kelp_key_waiting();
            kelp_set_mode(&saved);
            // The interrupt not taken stays one key; then Ctrl-C ends the
            // program as it did before the graphics mode.
            ok = ok && kelp_wait_key() == -1;
            if (!ok) std::_Exit(1);
            std::raise(SIGINT);
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(Terminal, WaitWithoutATerminalReturnsAtOnce) {
    // Standard input becomes /dev/null, where a read meets the end of input at once. The wait must
    // then return -1 rather than block for good. The child does this, so the test program keeps
    // its own input.
    EXPECT_EXIT(
        {
            int fd = ::open("/dev/null", O_RDONLY);
            ::dup2(fd, STDIN_FILENO);
            std::_Exit(kelp_wait_key() == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Runs body with a pseudo-terminal as standard input; body gets the
// terminal's other side to type into.
template <typename F>
int with_terminal(F body) {
    // Opens the two sides of a pseudo-terminal. O_NOCTTY keeps it from becoming the controlling
    // terminal, and grantpt and unlockpt have to come before the other side is opened. A failure
    // returns 2, which callers pass on as an exit status that no test accepts.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 2;
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return 2;
    ::dup2(slave, STDIN_FILENO);
    // Both sides stay open while body runs and are left for the exit of the child process to
    // close. Standard input stays replaced, so this belongs inside EXPECT_EXIT.
    return body(master);
}

TEST(Terminal, OneKeyIsReadWithoutEnterAndAnEscapeSequenceIsOneKey) {
    EXPECT_EXIT(
        {
            int rc = with_terminal([](int term) {
                // Writing to this side acts as typing. Status 2 means that the write failed; 3 to
                // 5 tell which of the three keys was read wrongly.
                if (::write(term, "x", 1) != 1) return 2;
                if (kelp_wait_key() != 'x') return 3;
                // The arrow-up key sends three bytes, ESC [ A. The wait gives back the first and
                // must also use up the other two, or they would be read as the next keys.
                if (::write(term, "\x1b[A", 3) != 3) return 2;
                if (kelp_wait_key() != 0x1b) return 4;
                if (::write(term, "y", 1) != 1) return 2;
                if (kelp_wait_key() != 'y') return 5;  // not the '[' of the arrow key
                return 0;
            });
            std::_Exit(rc);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Terminal, CtrlCWhileWaitingForAKeyEndsTheProgram) {
    EXPECT_EXIT(
        {
            int rc = with_terminal([](int) {
                // Ctrl-C from elsewhere while the wait reads the terminal.
                std::thread interrupter([] {
                    // A signal sent to the process goes to a thread that does not block it.
                    // Blocking SIGINT in this thread leaves the main thread, which sits in
                    // kelp_wait_key, to receive it. The sleep of 0.1 s lets that wait begin first.
                    sigset_t block;
                    sigemptyset(&block);
                    sigaddset(&block, SIGINT);
                    pthread_sigmask(SIG_BLOCK, &block, nullptr);
                    ::usleep(100000);
                    ::kill(::getpid(), SIGINT);
                });
                // Without this, leaving the lambda would destroy a thread that can still be
                // joined, and C++ ends the program for that with a different signal.
                interrupter.detach();
                kelp_wait_key();
                // Reached if the wait came back instead of the program ending; the exit status 1
                // then fails the test.
                return 1;
            });
            std::_Exit(rc);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(Terminal, AKeyTypedBeforeTheGraphicsModeIsWaitingUntilTaken) {
    EXPECT_EXIT(
        {
            int rc = with_terminal([](int term) {
                // There is no graphics mode in this test: kelp_key_waiting has to look at the
                // terminal itself.
                if (kelp_key_waiting()) return 3;
                if (::write(term, "k", 1) != 1) return 2;  // no Enter
                // The byte may take a moment to pass through the terminal, so this tries for up to
                // 100 x 5 ms, half a second, and goes on as soon as the key shows.
                for (int i = 0; i < 100 && !kelp_key_waiting(); ++i) ::usleep(5000);
                if (!kelp_key_waiting() || !kelp_key_waiting()) return 4;
                if (kelp_wait_key() != 'k') return 5;
                // The key counts once: after it is taken nothing may be waiting.
                return kelp_key_waiting() ? 6 : 0;
            });
            std::_Exit(rc);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Terminal, KeysTypedInTheTerminalCountInTheGraphicsMode) {
    EXPECT_EXIT(
        {
            int rc = with_terminal([](int term) {
                kel_test::use_offscreen_display();
                kelp_mode saved{};
                kelp_get_mode(&saved);
                const kelp_mode g = kelp_graphics_mode();
                if (kelp_set_mode(&g) != 0) return 2;
                // Nothing was typed yet, so a key here would be one that entering the mode had
                // made up.
                if (kelp_key_waiting()) return 3;
                if (::write(term, "q", 1) != 1) return 2;  // no Enter: the terminal is unbuffered
                for (int i = 0; i < 100 && !kelp_key_waiting(); ++i) SDL_Delay(5);
                if (!kelp_key_waiting()) return 4;
                // The byte from the terminal comes out of the same calls as the keys of the
                // window, so a program need not know where a key was typed.
                if (kelp_wait_key() != 'q') return 5;
                return kelp_set_mode(&saved) == 0 ? 0 : 6;
            });
            std::_Exit(rc);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Graphics, ScreenshotIsTheScreenThroughTheColourRegisters) {
    // Registers in 6-bit values, shown as (v << 2) | (v >> 4).
    uint8_t rgb[256 * 3];
    // The colours repeat after 64 entries, so pixels with different numbers can look alike. That
    // is why the file's pixel numbers are compared below, and its palette separately.
    for (int i = 0; i < 256; ++i) {
        rgb[3 * i] = static_cast<uint8_t>(i % 64);
        rgb[3 * i + 1] = static_cast<uint8_t>((i * 7) % 64);
        rgb[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
    }
    kelp_set_colors(0, 256, rgb);
    kelp_lock();
    uint8_t *s = kelp_screen();
    // Column XOR row, cut to 8 bits, changes along both directions, so shifted or swapped rows
    // show. The last pixel, 319 and 199, gives 504, stored as 248.
    for (int i = 0; i < KELP_SCREEN_BYTES; ++i) s[i] = static_cast<uint8_t>((i % 320) ^ (i / 320));
    kelp_unlock();

    const kel_test::TempDir dir;
    const std::string path = dir.file("shot.bmp");
    ASSERT_EQ(kelp_save_screenshot(path.c_str()), 0) << kelp_error();
    kel_test::IndexedImage img;
    std::string why;
    ASSERT_TRUE(kel_test::read_bmp8(path, &img, &why)) << why;
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 200);
    // s was fetched before kelp_unlock and is still read here. It stays good because the mode has
    // not changed since.
    for (int i = 0; i < KELP_SCREEN_BYTES; ++i) ASSERT_EQ(img.pixels[i], s[i]) << "pixel " << i;
    // The toolkit's BMP saver stores each 6-bit value v as v << 2, which
    // its loader reads back as v.
    for (int i = 0; i < 256; ++i) {
        kel_test::Rgb8 want{static_cast<uint8_t>(rgb[3 * i] << 2), static_cast<uint8_t>(rgb[3 * i + 1] << 2),
                            static_cast<uint8_t>(rgb[3 * i + 2] << 2)};
        EXPECT_EQ(img.palette[i], want) << "colour " << i;
    }
    // A fixed number beside the computed ones: register 63 has red 63, which is 252 in the file,
    // while the window would show 252 | 3 = 255.
    EXPECT_EQ(img.palette[63].r, 252);
}

// The colour the window shows at its centre, as 0xRRGGBB.
uint32_t shown_at_centre() {
    SDL_Renderer *r = SDL_GetRenderer(static_cast<SDL_Window *>(kelp_sdl_window()));
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r, &w, &h);
    // One pixel is read back from the renderer, so the 4 passed below as the row length is the
    // size of that pixel. The centre lies inside the picture whatever bars surround it.
    const SDL_Rect at{w / 2, h / 2, 1, 1};
    uint32_t pixel = 0;
    SDL_RenderReadPixels(r, &at, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    // The format puts alpha in the top byte; dropping it leaves a value to compare with colours
    // such as 0xFF0000.
    return pixel & 0xFFFFFF;
}

TEST_F(Graphics, EachUnlockShowsTheScreenThroughTheRegistersAsTheyStandNow) {
    const uint8_t red[3] = {63, 0, 0}, green[3] = {0, 63, 0}, blue[3] = {0, 0, 63};
    // Both registers are set before the first frame, so that later one thing changes at a time:
    // first register 5 from red to green, then the screen bytes from 5 to 6, then nothing. A frame
    // skipped as unchanged in the first two cases would show the old colour.
    kelp_set_colors(5, 1, red);
    kelp_set_colors(6, 1, blue);
    kelp_lock();
    std::memset(kelp_screen(), 5, KELP_SCREEN_BYTES);
    kelp_unlock();
    EXPECT_EQ(shown_at_centre(), 0xFF0000u);
    kelp_set_colors(5, 1, green);  // the registers alone change
    kelp_lock();
    kelp_unlock();
    EXPECT_EQ(shown_at_centre(), 0x00FF00u);
    kelp_lock();
    std::memset(kelp_screen(), 6, KELP_SCREEN_BYTES);  // the screen alone changes
    kelp_unlock();
    EXPECT_EQ(shown_at_centre(), 0x0000FFu);
    kelp_lock();
    kelp_unlock();  // nothing changes
    EXPECT_EQ(shown_at_centre(), 0x0000FFu);
}

// frame_convert.h on each vector path, through this program's own copy of
// the table of paths (the platform library has its own, as it compiles
// core/simd.cpp too).
class FrameConversion : public kel_test::OnEveryPath<> {};
KEL_TEST_ON_EVERY_PATH(FrameConversion);

TEST_P(FrameConversion, GivesEachByteTheWordOfItsColour) {
    uint32_t table[256];
    // The low byte is i x 7 modulo 256, which differs for all 256 values of i, so a wrong lookup
    // gives a wrong word. Larger products run into the top byte, where the OR with 0xFF hides
    // them.
    for (int i = 0; i < 256; ++i) table[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010307);
    // The widths lie at and beside multiples of 8, 16, 32 and 64, where a vector loop hands over
    // to the pixels left at the end of a row. 1 and 7 are too short for a group of 8.
    for (int width : {1, 7, 8, 15, 16, 17, 31, 33, 63, 64, 65, 79, 127, 129, 320}) {
        const int height = 3;
        std::vector<uint8_t> src(static_cast<size_t>(width) * height);
        // 37 is odd, so any 256 pixels in a row take on all 256 byte values.
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
        // The pitch counts bytes, not pixels: a width of 7 gives (7 + 3) x 4 = 40.
        const ptrdiff_t pitch = (width + 3) * 4;  // rows further apart than their width
        // The filler cannot be mistaken for a colour, because the table's words have 0xFF in their
        // top byte.
        std::vector<uint32_t> dst(static_cast<size_t>(width + 3) * height, 0xDEADBEEF);
        kelp_frame::convert_frame(reinterpret_cast<uint8_t *>(dst.data()), pitch, src.data(), width, height, table);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width + 3; ++x) {
                // The three words after each row must still hold the filler, which catches a path
                // that writes a full group past the end of the row.
                const uint32_t want = x < width ? table[src[static_cast<size_t>(y) * width + x]] : 0xDEADBEEF;
                ASSERT_EQ(dst[static_cast<size_t>(y) * (width + 3) + x], want)
                    << "width " << width << ", pixel " << x << ", " << y;
            }
    }
}

TEST(Screenshot, OutsideTheGraphicsModeIsRefused) {
    EXPECT_NE(kelp_save_screenshot("never-written.bmp"), 0);
    // The refusal must come before the file is created, so that no empty picture is left behind.
    EXPECT_FALSE(std::filesystem::exists("never-written.bmp"));
}

// --- The larger modes and the picture's place --------------------------

TEST(PicturePlace, ShapeOfEachModeWithAndWithoutIntegerScaling) {
    struct Case {
        int w, h, pw, ph, square, integer;
        kelp_rect want;
    } cases[] = {
        // 4:3 for every mode unless square pixels ask for the mode's own shape.
        {1280, 960, 640, 400, 0, 0, {0, 0, 1280, 960}},
        {1280, 960, 640, 400, 1, 0, {0, 80, 1280, 800}},
        {1280, 960, 320, 240, 1, 0, {0, 0, 1280, 960}},
        {1280, 800, 640, 480, 0, 0, {106, 0, 1067, 800}},
        // The same as kelp_picture_rect for 320 x 200.
        {1000, 1000, 320, 200, 0, 0, {0, 125, 1000, 750}},
        // Integer scaling: the largest whole multiple of the width that fits.
        {1000, 800, 320, 200, 0, 1, {20, 40, 960, 720}},
        {1000, 800, 320, 200, 1, 1, {20, 100, 960, 600}},
        {1000, 800, 640, 480, 0, 1, {180, 160, 640, 480}},
        {639, 479, 320, 240, 0, 1, {159, 119, 320, 240}}, // 2x does not fit: 1x
        {300, 300, 320, 200, 0, 1, {0, 37, 300, 225}},   // not even 1x: the largest rectangle
        {1280, 960, 0, 200, 0, 0, {0, 0, 0, 0}},
        {0, 960, 320, 200, 0, 1, {0, 0, 0, 0}},
    };
    // With integer scaling, 1000 / 320 gives 3, so 320 x 200 becomes 960 wide and, at 4:3, 720
    // high, placed at (1000 - 960) / 2 = 20 and (800 - 720) / 2 = 40. Odd remainders are cut: (639
    // - 320) / 2 = 159. A zero in the window or picture size gives an empty rectangle.
    for (const Case &c : cases) {
        const kelp_rect r = kelp_picture_place(c.w, c.h, c.pw, c.ph, c.square, c.integer);
        EXPECT_TRUE(r.x == c.want.x && r.y == c.want.y && r.w == c.want.w && r.h == c.want.h)
            << c.pw << "x" << c.ph << " in " << c.w << "x" << c.h << " square " << c.square << " integer " << c.integer
            << ": got " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
    for (int w : {1, 321, 1279, 1281, 1920})
        for (int h : {1, 199, 801, 1080})
            for (int sq : {0, 1}) {
                // Both functions must agree for 320 x 200, down to the rounding; the odd and tiny
                // window sizes are there to bring out a difference of one pixel.
                const kelp_rect a = kelp_picture_rect(w, h, sq), b = kelp_picture_place(w, h, 320, 200, sq, 0);
                EXPECT_TRUE(a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h) << w << "x" << h;
            }
}

TEST(Modes, EachModeHasItsOwnScreenAndWindow) {
    kel_test::use_offscreen_display();
    kelp_mode text{};
    kelp_get_mode(&text);
    // The text columns and rows follow from the mode: cells of 8 x 8 in the 320-wide modes, 240 /
    // 8 = 30 rows, and of 8 x 16 in the 640-wide ones, 400 / 16 = 25. Square pixels change the
    // window for 640 x 400 but not for 320 x 240, which is 4:3 already.
    struct Case {
        int w, h, square, columns, rows, window_w, window_h;
    } cases[] = {
        {320, 200, 0, 40, 25, 1280, 960}, {320, 240, 0, 40, 30, 1280, 960}, {320, 240, 1, 40, 30, 1280, 960},
        {640, 400, 0, 80, 25, 1280, 960}, {640, 400, 1, 80, 25, 1280, 800}, {640, 480, 0, 80, 30, 1280, 960},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " square " + std::to_string(c.square));
        kelp_window_options o{"modes", 0, c.square, 0};
        kelp_set_window_options(&o);
        const kelp_mode m = kelp_graphics_mode_of(c.w, c.h);
        ASSERT_EQ(kelp_set_mode(&m), 0) << kelp_error();
        kelp_mode now{};
        kelp_get_mode(&now);
        EXPECT_EQ(now.width, c.w);
        EXPECT_EQ(now.height, c.h);
        EXPECT_EQ(now.columns, c.columns);
        EXPECT_EQ(now.rows, c.rows);
        EXPECT_EQ(kelp_screen_width(), c.w);
        EXPECT_EQ(kelp_screen_height(), c.h);
        int w = 0, h = 0;
        SDL_GetWindowSize(static_cast<SDL_Window *>(kelp_sdl_window()), &w, &h);
        EXPECT_EQ(w, c.window_w);
        EXPECT_EQ(h, c.window_h);
        // The whole screen memory is the program's, and the last pixel shows.
        const uint8_t white[3] = {63, 63, 63};
        kelp_set_colors(7, 1, white);
        kelp_lock();
        // The size comes from the mode here, since KELP_SCREEN_BYTES is the size of the 320 x 200
        // screen.
        std::memset(kelp_screen(), 0, static_cast<size_t>(c.w) * c.h);
        kelp_screen()[c.w * c.h - 1] = 7;
        kelp_unlock();
        // Asked for after the frame, when the picture has been placed in the window.
        const kelp_rect r = kelp_shown_rect();
        SDL_Renderer *ren = SDL_GetRenderer(static_cast<SDL_Window *>(kelp_sdl_window()));
        // The rectangle's right and bottom edges lie just outside it, hence the - 1: for 1280 x
        // 960 at 0, 0 the last pixel is 1279, 959. It is white if the picture reaches its corner
        // with the last screen byte.
        const SDL_Rect at{r.x + r.w - 1, r.y + r.h - 1, 1, 1};
        uint32_t pixel = 0;
        SDL_RenderReadPixels(ren, &at, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
        EXPECT_EQ(pixel & 0xFFFFFF, 0xFFFFFFu);
        // A screenshot has the mode's size.
        const kel_test::TempDir dir;
        ASSERT_EQ(kelp_save_screenshot(dir.file("m.bmp").c_str()), 0) << kelp_error();
        kel_test::IndexedImage img;
        std::string why;
        ASSERT_TRUE(kel_test::read_bmp8(dir.file("m.bmp"), &img, &why)) << why;
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        EXPECT_EQ(img.pixels[static_cast<size_t>(c.w) * c.h - 1], 7);
        ASSERT_EQ(kelp_set_mode(&text), 0);  // the window options count on entering
    }
    // From one graphics mode to another directly, then back to text.
    const kelp_mode big = kelp_graphics_mode_of(640, 480), small = kelp_graphics_mode();
    // No text mode comes between these two, so the second call has to replace the larger screen by
    // itself. The width of 320 below shows that it did.
    ASSERT_EQ(kelp_set_mode(&big), 0);
    ASSERT_EQ(kelp_set_mode(&small), 0);
    EXPECT_EQ(kelp_screen_width(), 320);
    EXPECT_EQ(kelp_set_mode(&text), 0);
    EXPECT_EQ(kelp_screen(), nullptr);
    kelp_window_options plain{"modes", 0, 0, 0};
    kelp_set_window_options(&plain);
}

// --- Keyboard ----------------------------------------------------------

void push_key_event(bool down, SDL_Scancode scan, SDL_Keycode sym, bool repeat = false, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scan;
    e.key.keysym.sym = sym;
    // Modifiers are passed in with the event because pushing a key event does not change SDL's own
    // record of what is held. A test has to name Shift or Control on each event that should carry
    // it.
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

TEST_F(Graphics, HeldKeysByScanCodeAndBySymbolFollowDownAndUp) {
    // A French layout: the key in the place of Q types 'a'.
    push_key_event(true, SDL_SCANCODE_Q, SDLK_a);
    push_key_event(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false, KMOD_LSHIFT);
    // The scan code names the place of the key, the symbol what it types. The letters' scan codes
    // run in alphabetical order, so Q is KELP_SCAN_A + 16. No frame or wait comes between the
    // pushes and this call, so it has to take in the events itself.
    EXPECT_TRUE(kelp_scan_held(KELP_SCAN_A + ('q' - 'a')));
    EXPECT_FALSE(kelp_scan_held(KELP_SCAN_A));
    EXPECT_TRUE(kelp_key_held('a'));
    EXPECT_FALSE(kelp_key_held('q'));
    EXPECT_TRUE(kelp_scan_held(KELP_SCAN_LSHIFT));
    EXPECT_TRUE(kelp_key_held(KELP_KEY_LSHIFT));
    EXPECT_EQ(kelp_modifiers(), KELP_MOD_SHIFT);
    EXPECT_EQ(kelp_keyboard_state()[KELP_SCAN_LSHIFT], 1);
    push_key_event(false, SDL_SCANCODE_Q, SDLK_a, false, KMOD_LSHIFT);
    // The release of Shift carries no modifiers, and kelp_modifiers is 0 after it.
    push_key_event(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
    EXPECT_FALSE(kelp_scan_held(KELP_SCAN_A + ('q' - 'a')));
    EXPECT_FALSE(kelp_key_held('a'));
    EXPECT_EQ(kelp_modifiers(), 0);
    // Numbers outside the table read as not held, instead of reaching beyond it. KELP_SCAN_COUNT
    // is the first one past the end.
    for (int scan : {-1, 0, KELP_SCAN_COUNT, 100000}) EXPECT_FALSE(kelp_scan_held(scan)) << scan;
    // The key queue got the 'a' (not the shift), as before.
    EXPECT_EQ(kelp_wait_key(), SDLK_a);
    EXPECT_FALSE(kelp_key_waiting());
}

TEST_F(Graphics, EventsComeInOrderWithRepeatModifiersAndText) {
    // The events are compared from the first one on, so the queue has to be empty here.
    kelp_clear_input();
    push_key_event(true, SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    push_key_event(true, SDL_SCANCODE_RIGHT, SDLK_RIGHT, true);
    push_key_event(false, SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    // The right Control key must be reported as KELP_MOD_CTRL, just as the left Shift was as
    // KELP_MOD_SHIFT.
    push_key_event(true, SDL_SCANCODE_E, SDLK_e, false, KMOD_RCTRL);
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    // One character of two UTF-8 bytes must arrive as one text event, with its scan code, key and
    // modifiers 0.
    std::strcpy(t.text.text, "\xC3\xA9");  // é
    SDL_PushEvent(&t);
    struct Want {
        int type, scan, key, repeat, mods;
    } want[] = {
        {KELP_EVENT_KEY_DOWN, KELP_SCAN_RIGHT, KELP_KEY_RIGHT, 0, 0},
        {KELP_EVENT_KEY_DOWN, KELP_SCAN_RIGHT, KELP_KEY_RIGHT, 1, 0},
        {KELP_EVENT_KEY_UP, KELP_SCAN_RIGHT, KELP_KEY_RIGHT, 0, 0},
        {KELP_EVENT_KEY_DOWN, KELP_SCAN_A + 4, 'e', 0, KELP_MOD_CTRL},
        {KELP_EVENT_TEXT, 0, 0, 0, 0},
    };
    for (const Want &w : want) {
        kelp_event e;
        ASSERT_EQ(kelp_poll_event(&e), 1);
        EXPECT_EQ(e.type, w.type);
        EXPECT_EQ(e.scan, w.scan);
        EXPECT_EQ(e.key, w.key);
        EXPECT_EQ(e.repeat, w.repeat);
        EXPECT_EQ(e.mods, w.mods);
        if (w.type == KELP_EVENT_TEXT) {
            EXPECT_STREQ(e.text, "\xC3\xA9");
        }
    }
    kelp_event none;
    EXPECT_EQ(kelp_poll_event(&none), 0);
    // An empty queue also sets the type, so a caller that looks at the event without the return
    // value finds no stale one.
    EXPECT_EQ(none.type, KELP_EVENT_NONE);
    // With text input off, typing gives key events only.
    kelp_text_input(0);
    SDL_PushEvent(&t);
    EXPECT_EQ(kelp_poll_event(&none), 0);
    // Switched on again, as the setting could otherwise carry over to a later test.
    kelp_text_input(1);
    // The key queue saw the key-downs, repeats included, as kelp_wait_key always did.
    EXPECT_EQ(kelp_wait_key(), SDLK_RIGHT);
    EXPECT_EQ(kelp_wait_key(), SDLK_RIGHT);
    // E was pressed with Control, yet this queue gives the plain symbol e. Reading the events
    // above took nothing from it: the two queues are filled from the same presses and emptied
    // separately.
    EXPECT_EQ(kelp_wait_key(), SDLK_e);
    EXPECT_FALSE(kelp_key_waiting());
}

TEST_F(Graphics, TheEventQueueKeepsTheLatestAndClearingDropsEverything) {
    kelp_clear_input();
    // Even numbers press and odd ones release, so the 300th event, number 299, is a release. The
    // event queue holds 256, so the oldest 44 are dropped.
    for (int i = 0; i < 300; ++i) push_key_event(i % 2 == 0, SDL_SCANCODE_SPACE, SDLK_SPACE);
    int n = 0;
    kelp_event e;
    kelp_event last{};
    while (kelp_poll_event(&e)) last = e, ++n;
    EXPECT_EQ(n, 256);
    EXPECT_EQ(last.type, KELP_EVENT_KEY_UP);  // the 300th
    EXPECT_TRUE(kelp_key_waiting());
    // Clears both queues: the key queue still had its presses after the events were read.
    kelp_clear_input();
    EXPECT_FALSE(kelp_key_waiting());
    // With nothing queued a null pointer is accepted and the answer is 0.
    EXPECT_EQ(kelp_poll_event(nullptr), 0);
    // The window's close is a quit event and the key -1.
    SDL_Event q{};
    q.type = SDL_QUIT;
    SDL_PushEvent(&q);
    ASSERT_EQ(kelp_poll_event(&e), 1);
    EXPECT_EQ(e.type, KELP_EVENT_QUIT);
    EXPECT_EQ(kelp_wait_key(), -1);
}

// --- Mouse -------------------------------------------------------------

void push_motion(int x, int y, int dx, int dy) {
    // The position and the distance moved are separate fields, and SDL does not work out one from
    // the other for a pushed event. A test can therefore place the mouse without any motion by
    // passing 0, 0.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x, e.motion.y = y, e.motion.xrel = dx, e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

void push_button(bool down, int button, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = static_cast<Uint8>(button);
    e.button.x = x, e.button.y = y;
    SDL_PushEvent(&e);
}

TEST(Mouse, PositionThroughTheLetterboxAtSeveralWindowSizes) {
    kel_test::use_offscreen_display();
    kelp_mode text{};
    kelp_get_mode(&text);
    struct Case {
        int mode_w, mode_h, win_w, win_h, integer;
        int x, y;          // window position
        int px, py, inside;
    } cases[] = {
        {320, 200, 1280, 960, 0, 0, 0, 0, 0, 1},
        {320, 200, 1280, 960, 0, 1279, 959, 319, 199, 1},
        {320, 200, 1280, 960, 0, 643, 483, 160, 100, 1},
        {320, 200, 1280, 960, 0, 3, 4, 0, 0, 1},       // one picture pixel is 4 x 4.8
        {320, 200, 1280, 960, 0, 4, 5, 1, 1, 1},
        {320, 200, 1600, 960, 0, 160, 0, 0, 0, 1},     // bars left and right of 160
        {320, 200, 1600, 960, 0, 159, 480, 0, 100, 0}, // on the left bar: clamped, not inside
        {320, 200, 1600, 960, 0, 1440, 480, 319, 100, 0},
        {320, 200, 1280, 1200, 0, 640, 119, 160, 0, 0}, // bars above and below of 120
        {320, 200, 1280, 1200, 0, 640, 120, 160, 0, 1},
        {320, 200, 1000, 800, 1, 20, 40, 0, 0, 1},     // integer scaling: 960 x 720 at 20, 40
        {320, 200, 1000, 800, 1, 979, 759, 319, 199, 1},
        {640, 480, 1280, 960, 0, 1279, 959, 639, 479, 1},
        {640, 480, 1280, 960, 0, 641, 481, 320, 240, 1},
    };
    // In 1280 x 960 a picture pixel is 4 x 4.8, so 643, 483 is 160, 100 after cutting. In 1600 x
    // 960 the picture starts at 160 and ends before 1440, so x 1440 is clamped to 319 and counts
    // as outside. With integer scaling the last pixel inside is 20 + 960 - 1 = 979.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode_w) + "x" + std::to_string(c.mode_h) + " in " + std::to_string(c.win_w) + "x" +
                     std::to_string(c.win_h) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        const kelp_mode m = kelp_graphics_mode_of(c.mode_w, c.mode_h);
        ASSERT_EQ(kelp_set_mode(&m), 0) << kelp_error();
        kelp_set_integer_scaling(c.integer);
        // The window is resized after the mode is set, as a user would do it, so the mouse
        // position must follow the picture's new place and not the one from opening the window.
        SDL_SetWindowSize(static_cast<SDL_Window *>(kelp_sdl_window()), c.win_w, c.win_h);
        kelp_lock();
        kelp_unlock();  // a frame at the new size places the picture
        push_motion(c.x, c.y, 0, 0);
        kelp_mouse mouse;
        ASSERT_EQ(kelp_get_mouse(&mouse), 0);
        EXPECT_EQ(mouse.x, c.px);
        EXPECT_EQ(mouse.y, c.py);
        EXPECT_EQ(mouse.inside, c.inside);
        EXPECT_EQ(kelp_set_mode(&text), 0);
    }
    // Integer scaling outlasts the mode, so it is switched off for the tests that follow.
    kelp_set_integer_scaling(0);
    // Outside the graphics mode there is no mouse.
    kelp_mouse none;
    ASSERT_EQ(kelp_get_mouse(&none), 0);
    EXPECT_EQ(none.x + none.y + none.buttons + none.inside, 0);
    EXPECT_EQ(kelp_set_relative_mouse(1), -1);
}

TEST_F(Graphics, ButtonsWheelAndMotionInPicturePixels) {
    kelp_clear_input();
    kelp_mouse m;
    // Reading the mouse also empties the counts of motion and wheel, so the later numbers hold
    // what this test pushes and nothing older.
    kelp_get_mouse(&m);  // motion and wheel start from here
    push_button(true, SDL_BUTTON_LEFT, 400, 300);
    push_button(true, SDL_BUTTON_RIGHT, 400, 300);
    kelp_get_mouse(&m);
    EXPECT_EQ(m.buttons, KELP_BUTTON_LEFT | KELP_BUTTON_RIGHT);
    // 400 / 4 = 100 across; down, 300 / 4.8 = 62.5 is cut to 62.
    EXPECT_EQ(m.x, 100);
    EXPECT_EQ(m.y, 62);
    push_button(false, SDL_BUTTON_LEFT, 400, 300);
    // Motion of 1280 x 960 window pixels: 4 across and 4.8 down per picture
    // pixel; parts of a pixel add up rather than getting lost.
    for (int i = 0; i < 10; ++i) push_motion(400 + 2 * (i + 1), 300, 2, 3);
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = 1;
    SDL_PushEvent(&w);
    w.wheel.y = 2;
    // A flipped wheel reports its turn with the sign reversed, so 2 counts as -2 and the sum with
    // the first turn is 1 - 2 = -1.
    w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_PushEvent(&w);
    kelp_get_mouse(&m);
    EXPECT_EQ(m.buttons, KELP_BUTTON_RIGHT);
    EXPECT_EQ(m.dx, 5);   // 20 / 4
    EXPECT_EQ(m.dy, 6);   // 30 / 4.8, the rest kept
    EXPECT_EQ(m.wheel_y, -1);
    // A second read without new events gives 0, since motion and wheel count from the previous
    // call.
    kelp_get_mouse(&m);
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.wheel_y, 0);
    // The same as events.
    int downs = 0, moves = 0, wheel = 0;
    kelp_event e;
    while (kelp_poll_event(&e)) {
        downs += e.type == KELP_EVENT_MOUSE_DOWN;
        // Ten moves of 2 window pixels are half a picture pixel each. Their sum must still be 5,
        // so the events have to carry the fractions along instead of cutting each move to 0.
        moves += e.type == KELP_EVENT_MOUSE_MOVE ? e.dx : 0;
        wheel += e.type == KELP_EVENT_MOUSE_WHEEL ? e.wheel_y : 0;
        if (e.type == KELP_EVENT_MOUSE_UP) {
            EXPECT_EQ(e.button, 1);
            // The mask tells what is held after the release: the left button is gone from it and
            // the right one remains.
            EXPECT_EQ(e.buttons, KELP_BUTTON_RIGHT);
        }
    }
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(moves, 5);
    EXPECT_EQ(wheel, -1);
    EXPECT_EQ(kelp_get_mouse(nullptr), -1);
}

// --- Time and frames ---------------------------------------------------

TEST(Frames, RatesOutsideTheRangeAreRefusedAndNoRateWaitsForNothing) {
    // A refused rate returns -1. Rate 0 means no pacing: kelp_wait_frame then returns 0 and has
    // nothing to wait for.
    for (int hz : {-2, 1001, 100000}) EXPECT_EQ(kelp_set_frame_rate(hz), -1) << hz;
    EXPECT_EQ(kelp_set_frame_rate(0), 0);
    EXPECT_EQ(kelp_wait_frame(), 0);
    EXPECT_EQ(kelp_set_frame_rate(KELP_RATE_VSYNC), 0);  // 60 Hz without a display that tells
    EXPECT_EQ(kelp_set_frame_rate(0), 0);
}

// Lower bounds only: a loaded machine may always be later, never earlier.
TEST(Frames, EachWaitEndsNoEarlierThanItsFrameTimeAndLateFramesCountAsMissed) {
    const uint64_t t0 = kelp_ticks();
    ASSERT_EQ(kelp_set_frame_rate(100), 0);
    const auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= 5; ++n) {
        kelp_wait_frame();
        // 100 Hz makes a frame 10 ms. Each one is measured from the common start, so waits that
        // were a little short would add up and show: frame 5 may not end before 50 ms.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10 * n)) << "frame " << n;
    }
    // 35 ms of work: at least three frame times passed without a wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(35));
    // 35 ms hold three whole frame times of 10 ms, and the return value counts those missed. On a
    // loaded machine it may be more.
    EXPECT_GE(kelp_wait_frame(), 3);
    // Away for more than a second: the clock starts again, nothing to catch up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // 1100 ms would be 110 missed frames. The count is 0 instead, so a program that was stopped
    // for a while does not rush through them.
    EXPECT_EQ(kelp_wait_frame(), 0);
    // kelp_ticks counts milliseconds. The sum is the two sleeps plus the five frames of 10 ms,
    // again a lower bound.
    EXPECT_GE(kelp_ticks(), t0 + 1100 + 35 + 50);
    kelp_set_frame_rate(0);
}

// --- The palette_table mode --------------------------------------------

TEST_F(Graphics, ThePaletteTableModeShowsEachFadeStepAtFramesAndSleeps) {
    palette_entry target[256] = {}, current[256] = {};
    target[5] = palette_entry{63, 32, 0};
    kelp_lock();
    std::memset(kelp_screen(), 5, KELP_SCREEN_BYTES);
    kelp_unlock();
    const uint8_t blue[3] = {0, 0, 63};
    kelp_set_colors(5, 1, blue);
    kelp_lock();
    kelp_unlock();
    ASSERT_EQ(shown_at_centre(), 0x0000FFu);  // by default palette_table is not shown
    kelp_show_palette_table(1);
    // Widens a 6-bit value to 8 bits as the window does: 63 becomes 255 and 32 becomes 128 | 2 =
    // 130.
    auto x6 = [](int v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    // Fading in step by step: each step is seen after a toolkit sleep, and
    // at a frame, with the colour palette_table holds.
    ksetpalette(0, 255, current);
    for (int step = 0; step < 64; ++step) {
        kfade_in_once(0, 255, target, current);
        ksetpalette(0, 255, current);
        // Even steps are shown by a sleep, odd ones by a frame, so both ways of bringing the table
        // to the window are checked. A sleep of 0 has to show it too.
        if (step % 2 == 0) {
            kelp_sleep(0);
        } else {
            kelp_lock();
            kelp_unlock();
        }
        // The table holds blue, green, red, so byte 2 goes to the top of the colour.
        const uint32_t want = x6(palette_table[5][2]) << 16 | x6(palette_table[5][1]) << 8 | x6(palette_table[5][0]);
        ASSERT_EQ(shown_at_centre(), want) << "step " << step;
    }
    // The fade has reached its target: 63, 32, 0 is shown as 0xFF, 0x82, 0x00.
    EXPECT_EQ(shown_at_centre(), 0xFF8200u);
    uint8_t reg[3];
    // In this mode the table is also copied to the colour registers: register 5 was blue before
    // and now holds the target's red and green.
    kelp_get_colors(5, 1, reg);
    EXPECT_EQ(reg[0], 63);
    EXPECT_EQ(reg[1], 32);
    // A whole timed fade, through the toolkit's own sleeps, ends black on screen.
    palette_entry faded[256];
    // The fade is given a copy, which keeps target as it was.
    std::memcpy(faded, target, sizeof faded);
    kfade_out(0, 255, 0, faded);
    EXPECT_EQ(shown_at_centre(), 0u);
    // Off again: the registers are the program's.
    kelp_show_palette_table(0);
    // The table is black after the fade, so blue in the window proves that it no longer overrides
    // the registers.
    kelp_set_colors(5, 1, blue);
    kelp_lock();
    kelp_unlock();
    EXPECT_EQ(shown_at_centre(), 0x0000FFu);
}

// --- Signals under a terminal ------------------------------------------

// The terminal settings that the graphics mode changes and must give back.
bool same_terminal(const termios &a, const termios &b) {
    // The fields are compared one by one, as the structures may hold padding. VMIN and VTIME
    // matter because they control how a raw terminal waits for bytes.
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(Signals, EverySignalThatEndsTheGraphicsModeGivesTheTerminalBack) {
    struct Case {
        int sig;
        bool counts_as_key;  // else: ends the program with its own status
        bool twice;          // a second one before the layer is called again
    } cases[] = {{SIGINT, true, false},   {SIGTERM, true, false}, {SIGQUIT, false, false},
                 {SIGHUP, false, false},  {SIGQUIT, false, true}, {SIGHUP, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.twice ? ", twice" : ""));
        int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        // The parent keeps this side open as well, so it can read the settings after the child has
        // ended.
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios before{};
        ASSERT_EQ(::tcgetattr(slave, &before), 0);
        // A plain fork instead of EXPECT_EXIT, because the parent has to compare the terminal
        // before and after the child, whichever way it ends.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(slave, STDIN_FILENO);
            kel_test::use_offscreen_display();
            const kelp_mode g = kelp_graphics_mode();
            if (kelp_set_mode(&g) != 0) std::_Exit(2);
            termios raw{};
            ::tcgetattr(STDIN_FILENO, &raw);
            if (raw.c_lflag & (ICANON | ECHO)) std::_Exit(3);  // the graphics mode's terminal is raw
            // raise returns after the signal has been handled in this thread. The second one
            // therefore comes before any further call to the layer, which must neither lose the
            // signal nor leave the terminal raw.
            std::raise(c.sig);
            if (c.twice) std::raise(c.sig);
            // Gives the layer many chances to act on the signal. SIGQUIT and SIGHUP have to end
            // the child by here at the latest, while SIGINT and SIGTERM must still be there as -1
            // after 100 looks.
            for (int i = 0; i < 100; ++i) kelp_key_waiting();
            if (kelp_wait_key() != -1) std::_Exit(4);
            kelp_mode text{};
            text.type = KELP_MODE_COLOR;
            kelp_set_mode(&text);
            // Status 0 is what the cases that count as a key expect. For the others it would fail
            // the test, since they must die by the signal itself.
            std::_Exit(0);
        }
        int status = 0;
        // Waits for the child to end, so that the settings read below are the final ones.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.counts_as_key) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        } else {
            // The child must end by the very signal it got, so that its parent process sees the
            // true cause and not an ordinary exit.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
        }
        termios after{};
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        EXPECT_TRUE(same_terminal(before, after)) << "lflag " << before.c_lflag << " became " << after.c_lflag;
        ::close(slave);
        ::close(master);
    }
}

TEST(Signals, AHangupThatTheProgramIgnoresStaysIgnored) {
    // The signal is set to be ignored before the mode is entered, and entering must keep it so.
    // The first kelp_key_waiting gives the layer a chance to act on the hangup, the second tells
    // the result: status 3 if it counted as a key. A hangup that was not ignored would end the
    // child by the signal.
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);  // as under nohup
            kel_test::use_offscreen_display();
            const kelp_mode g = kelp_graphics_mode();
            if (kelp_set_mode(&g) != 0) std::_Exit(2);
            std::raise(SIGHUP);
            kelp_key_waiting();
            std::_Exit(kelp_key_waiting() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
