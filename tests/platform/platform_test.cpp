// The display and keyboard layer: modes, the window's shape, the key
// queue, the terminal as a keyboard, and screenshots through the colour
// registers. Runs in SDL's offscreen video driver.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "simd_paths.h"

namespace {

// A test in the graphics mode, restored to text afterwards.
class Graphics : public ::testing::Test {
protected:
    kelp_mode saved{};
    void SetUp() override {
        kel_test::use_offscreen_display();
        kelp_window_options o{"platform test", 0, 0, 0};
        kelp_set_window_options(&o);
        ASSERT_EQ(kelp_get_mode(&saved), 0);
        const kelp_mode g = kelp_graphics_mode();
        ASSERT_EQ(kelp_set_mode(&g), 0) << kelp_error();
    }
    void TearDown() override { EXPECT_EQ(kelp_set_mode(&saved), 0); }
};

void push_key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
}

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
    EXPECT_EQ(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP, static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_EQ(kelp_set_mode(&text), 0);
    kelp_window_options windowed{"modes", 0, 0, 0};
    kelp_set_window_options(&windowed);
}

TEST(Modes, OnlyThe320x200ModeWith256ColoursIsOffered) {
    kelp_mode m = kelp_graphics_mode();
    m.color_bits = 4;
    EXPECT_NE(kelp_set_mode(&m), 0);
    m = kelp_graphics_mode();
    m.width = 640;
    EXPECT_NE(kelp_set_mode(&m), 0);
    EXPECT_EQ(kelp_screen(), nullptr);
}

TEST_F(Graphics, KeyTestNeverTakesAKeyAndKeysComeInOrder) {
    EXPECT_FALSE(kelp_key_waiting());
    push_key(SDLK_a);
    push_key(SDLK_b);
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
    EXPECT_EQ(kelp_wait_key(), -1);
    EXPECT_FALSE(kelp_key_waiting());

    // Closing the last window brings its close event and then a quit event:
    // still one key.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(kelp_sdl_window()));
    SDL_PushEvent(&close);
    SDL_PushEvent(&e);
    EXPECT_TRUE(kelp_key_waiting());
    EXPECT_EQ(kelp_wait_key(), -1);
    EXPECT_FALSE(kelp_key_waiting());
}

TEST(Interrupt, InTheGraphicsModeCtrlCIsAKeyAndLeavingItGivesCtrlCBackToTheProgram) {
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
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 2;
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return 2;
    ::dup2(slave, STDIN_FILENO);
    return body(master);
}

TEST(Terminal, OneKeyIsReadWithoutEnterAndAnEscapeSequenceIsOneKey) {
    EXPECT_EXIT(
        {
            int rc = with_terminal([](int term) {
                if (::write(term, "x", 1) != 1) return 2;
                if (kelp_wait_key() != 'x') return 3;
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
                    sigset_t block;
                    sigemptyset(&block);
                    sigaddset(&block, SIGINT);
                    pthread_sigmask(SIG_BLOCK, &block, nullptr);
                    ::usleep(100000);
                    ::kill(::getpid(), SIGINT);
                });
                interrupter.detach();
                kelp_wait_key();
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
                if (kelp_key_waiting()) return 3;
                if (::write(term, "k", 1) != 1) return 2;  // no Enter
                for (int i = 0; i < 100 && !kelp_key_waiting(); ++i) ::usleep(5000);
                if (!kelp_key_waiting() || !kelp_key_waiting()) return 4;
                if (kelp_wait_key() != 'k') return 5;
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
                if (kelp_key_waiting()) return 3;
                if (::write(term, "q", 1) != 1) return 2;  // no Enter: the terminal is unbuffered
                for (int i = 0; i < 100 && !kelp_key_waiting(); ++i) SDL_Delay(5);
                if (!kelp_key_waiting()) return 4;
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
    for (int i = 0; i < 256; ++i) {
        rgb[3 * i] = static_cast<uint8_t>(i % 64);
        rgb[3 * i + 1] = static_cast<uint8_t>((i * 7) % 64);
        rgb[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
    }
    kelp_set_colors(0, 256, rgb);
    kelp_lock();
    uint8_t *s = kelp_screen();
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
    for (int i = 0; i < KELP_SCREEN_BYTES; ++i) ASSERT_EQ(img.pixels[i], s[i]) << "pixel " << i;
    auto x6 = [](int v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
    for (int i = 0; i < 256; ++i) {
        kel_test::Rgb8 want{x6(rgb[3 * i]), x6(rgb[3 * i + 1]), x6(rgb[3 * i + 2])};
        EXPECT_EQ(img.palette[i], want) << "colour " << i;
    }
    EXPECT_EQ(img.palette[63].r, 255);
}

// The colour the window shows at its centre, as 0xRRGGBB.
uint32_t shown_at_centre() {
    SDL_Renderer *r = SDL_GetRenderer(static_cast<SDL_Window *>(kelp_sdl_window()));
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r, &w, &h);
    const SDL_Rect at{w / 2, h / 2, 1, 1};
    uint32_t pixel = 0;
    SDL_RenderReadPixels(r, &at, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    return pixel & 0xFFFFFF;
}

TEST_F(Graphics, EachUnlockShowsTheScreenThroughTheRegistersAsTheyStandNow) {
    const uint8_t red[3] = {63, 0, 0}, green[3] = {0, 63, 0}, blue[3] = {0, 0, 63};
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
    for (int i = 0; i < 256; ++i) table[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010307);
    for (int width : {1, 7, 8, 15, 16, 17, 31, 33, 320}) {
        const int height = 3;
        std::vector<uint8_t> src(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
        const ptrdiff_t pitch = (width + 3) * 4;  // rows further apart than their width
        std::vector<uint32_t> dst(static_cast<size_t>(width + 3) * height, 0xDEADBEEF);
        kelp_frame::convert_frame(reinterpret_cast<uint8_t *>(dst.data()), pitch, src.data(), width, height, table);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width + 3; ++x) {
                const uint32_t want = x < width ? table[src[static_cast<size_t>(y) * width + x]] : 0xDEADBEEF;
                ASSERT_EQ(dst[static_cast<size_t>(y) * (width + 3) + x], want)
                    << "width " << width << ", pixel " << x << ", " << y;
            }
    }
}

TEST(Screenshot, OutsideTheGraphicsModeIsRefused) {
    EXPECT_NE(kelp_save_screenshot("never-written.bmp"), 0);
    EXPECT_FALSE(std::filesystem::exists("never-written.bmp"));
}

}  // namespace
