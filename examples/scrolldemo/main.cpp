// scrolldemo: parallax scrolling with depth.
//
// Loads a street scene ("street.pak") and the frames of a running figure
// with their palette ("run.spr") from the current folder, then composes
// frames off screen and copies each to the screen until a key is pressed:
// the sky stays still, the middle band scrolls slowly, and every ground
// row scrolls at its own speed, faster towards the bottom.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kel_platform.h"
#include "kelos2.h"
#include "parallax.h"

namespace {

struct Options {
    long long frames = 0;  // 0: until a key is pressed
    const char *screenshot = nullptr;
    bool fullscreen = false;
    bool square_pixels = false;
};

const char usage_line[] = "usage: scrolldemo [--frames N] [--screenshot FILE] [--fullscreen] [--square-pixels] [--help]\n";

void usage(std::FILE *out) {
    std::fputs(usage_line, out);
    std::fputs("Shows parallax scrolling until a key is pressed; reads run.spr and street.pak from the\n"
               "current folder. It first prints its introduction and waits for a key in the terminal\n"
               "(\"Press any key to begin.\"), then opens its window. Without a terminal (standard\n"
               "input not one) it begins at once, without that prompt.\n"
               "  --frames N         end after N frames, as if a key had been pressed\n"
               "  --screenshot FILE  write the last frame shown to FILE as an 8-bit BMP\n"
               "  --fullscreen       fill the whole screen\n"
               "  --square-pixels    show the picture at 16:10 instead of the 4:3 of a 320 x 200 screen\n"
               "  --help             show this text\n",
               out);
}

// Refuses the arguments: the reason, the usage line, exit status 2.
int refuse(const std::string &why) {
    std::fprintf(stderr, "scrolldemo: %s\n", why.c_str());
    std::fputs(usage_line, stderr);
    return 2;
}

// 0: run; 1: help shown; 2: bad arguments.
int parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 1;
        } else if (a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--square-pixels") {
            o.square_pixels = true;
        } else if (a == "--frames" || a == "--screenshot") {
            if (!has_value) return refuse(a + " needs a value" + (a == "--frames" ? " (a number of frames)" : " (a file name)"));
            if (a == "--screenshot") {
                o.screenshot = argv[++i];
                continue;
            }
            char *end = nullptr;
            errno = 0;
            o.frames = std::strtoll(argv[++i], &end, 10);
            if (errno != 0 || *end != '\0' || end == argv[i] || o.frames < 1)
                return refuse(std::string("--frames wants a whole number of at least 1, not \"") + argv[i] + "\"");
        } else {
            return refuse("unknown argument \"" + a + "\"");
        }
    }
    return 0;
}

// Whether path can be written, found out before the run by opening it for
// writing without changing it (a file made for the test is removed again).
bool can_write(const char *path, std::string &why) {
    int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    bool made = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        made = fd >= 0;
    }
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (made) ::unlink(path);
    if (!regular) why = "not a regular file";
    return regular;
}

// The program's state lives for the whole run.
kelp_mode saved_mode;
palette_entry palette[256];
block sprites[scrolldemo::kSprites];

// Restores the saved mode and reports why the program cannot go on.
int fail(const char *message) {
    kelp_set_mode(&saved_mode);
    std::fputs(message, stderr);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (int rc = parse(argc, argv, options); rc != 0) return rc == 1 ? 0 : 2;
    if (std::string why; options.screenshot && !can_write(options.screenshot, why)) {
        std::fprintf(stderr, "scrolldemo: cannot write the screenshot %s: %s\n", options.screenshot, why.c_str());
        return 1;
    }

    std::printf("KEL Example #68a\n\n");
    std::printf("This example shows how to make a scrolling image with depth.  It scrolls\n");
    std::printf("each horizontal line of the ground by different amounts, the fastest\n");
    std::printf("being closest to you.\n");
    // kelp_wait_key waits for a key of the terminal, or of the page in the
    // browser; without a terminal it returns at once, and no prompt is shown.
#ifdef __EMSCRIPTEN__
    const bool waits_for_key = true;
#else
    const bool waits_for_key = ::isatty(STDIN_FILENO) == 1;
#endif
    if (waits_for_key) std::printf("\nPress any key to begin.\n");
    std::fflush(stdout);
    if (waits_for_key) kelp_wait_key();

    // Graphics mode and the screen memory.
    kelp_get_mode(&saved_mode);
    kelp_window_options window{"scrolldemo", options.fullscreen, options.square_pixels, 0};
    kelp_set_window_options(&window);
    const kelp_mode graphics = kelp_graphics_mode();
    if (kelp_set_mode(&graphics) != 0) return fail("Quill:Unable to enter 320x200 at 8pp graphics mode\n");
    uint8_t *screen = kelp_screen();
    if (!screen) return fail("Quill:Unable to access to physical graphics screen\n");
    kelos2init(scrolldemo::kWidth, scrolldemo::kHeight, screen);

    // The frame, the figure with the palette, the scene.
    block frame = kallocblock(scrolldemo::kWidth, scrolldemo::kHeight);
    const int32_t sprites_loaded = kloadsprites(palette, "run.spr", sprites, 0, scrolldemo::kSprites - 1);
    block scene = kloadpak("street.pak");
    // Without its figure the demo still runs (all colours black), but says why.
    int frames_missing = 0;
    for (int n = 0; n < scrolldemo::kFigureFrames; ++n) frames_missing += sprites[n] == nullptr;
    if (sprites_loaded != 0)
        std::fputs("scrolldemo: warning: cannot open run.spr: running without the figure and its colours\n", stderr);
    else if (frames_missing == scrolldemo::kFigureFrames)
        std::fputs("scrolldemo: warning: run.spr holds none of the figure's sprites 0-29 (not a sprite file, or "
                   "damaged): running without the figure\n",
                   stderr);
    else if (frames_missing != 0)
        std::fprintf(stderr, "scrolldemo: warning: run.spr lacks %d of the figure's sprites 0-29 (damaged?)\n",
                     frames_missing);
    const char *problem = nullptr;
    if (!frame)
        problem = "scrolldemo: not enough memory for the 320 x 200 frame\n";
    else if (!scene)
        problem = "scrolldemo: cannot load street.pak (missing or damaged)\n";
    else if (kgetblockwidth(scene) != scrolldemo::kWidth || kgetblockheight(scene) != scrolldemo::kHeight)
        problem = "scrolldemo: street.pak is not a 320 x 200 image\n";
    if (problem) {
        kfreesprites(sprites, 0, scrolldemo::kSprites - 1);
        kfreeblock(scene);
        kfreeblock(frame);
        return fail(problem);
    }
    kelp_set_colors(0, 256, &palette[0].red);

    scrolldemo::Parallax p;
    scrolldemo::start(p, frame, scene, sprites);

    long long shown = 0;
    for (;;) {
        scrolldemo::compose(p);
        kelp_lock();
        kputblock(0, 0, frame, 0);
        kelp_unlock();
        ++shown;
        if (kelp_key_waiting() || shown == options.frames) break;
    }

    std::string screenshot_error;
    if (options.screenshot && kelp_save_screenshot(options.screenshot) != 0) screenshot_error = kelp_error();

    kfreesprites(sprites, 0, scrolldemo::kSprites - 1);
    kfreeblock(scene);
    kfreeblock(frame);
    kelp_unlock();
    const int status = kelp_set_mode(&saved_mode) == 0 ? 0 : 1;
    if (!screenshot_error.empty()) {
        std::fprintf(stderr, "scrolldemo: cannot write the screenshot %s: %s\n", options.screenshot,
                     screenshot_error.c_str());
        return 1;
    }
    return status;
}
