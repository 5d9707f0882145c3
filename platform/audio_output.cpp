// The platform layer's sound output: a toolkit mixer played through the
// backend's device, which mixes from its own thread, or, where there is no
// device, run by the clock on the program's thread at every call of this
// layer that reads events. What it mixes may be kept and written as a WAV
// file (kelp_audio_capture, KELP_AUDIO_CAPTURE).
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "backend.h"
#include "kel_platform.h"
#include "kelos2.h"

namespace {

struct Audio {
    kel_mixer *mixer = nullptr;
    int rate = 0;
    bool device = false;
    std::chrono::steady_clock::time_point start;
    int64_t mixed = 0;  // frames the clock has run
    // What is kept for the capture file, on the thread that mixes.
    char *capture_path = nullptr;
    int16_t *kept = nullptr;
    size_t kept_frames = 0, kept_capacity = 0;
    bool keep_failed = false;
};
Audio au;

// Appends n frames to what is kept; past a failed growth nothing more is.
void keep(const int16_t *frames, size_t n) {
    if (au.capture_path == nullptr || au.keep_failed) return;
    if (au.kept_frames + n > au.kept_capacity) {
        size_t capacity = au.kept_capacity < 65536 ? 65536 : au.kept_capacity;
        while (capacity < au.kept_frames + n) capacity *= 2;
        void *grown = std::realloc(au.kept, capacity * 2 * sizeof(int16_t));
        if (grown == nullptr) {
            au.keep_failed = true;
            return;
        }
        au.kept = static_cast<int16_t *>(grown);
        au.kept_capacity = capacity;
    }
    std::memcpy(au.kept + 2 * au.kept_frames, frames, n * 2 * sizeof(int16_t));
    au.kept_frames += n;
}

// Writes what was kept to the capture file and forgets it; false with the
// reason set when it cannot.
bool write_capture() {
    if (au.capture_path == nullptr) return true;
    bool ok = !au.keep_failed;
    kelp_backend::Why why;
    if (ok) {
        // The toolkit's own failure record is the program's: kept as it was.
        kel_error_record theirs;
        kel_save_error(&theirs);
        kel_sound s{au.rate, 2, 16, static_cast<uint32_t>(au.kept_frames), 0, 0, au.kept};
        ok = ksavewav(au.capture_path, &s) == 0;
        if (!ok) std::snprintf(why.text, sizeof why.text, "%s", kel_error_text());
        kel_restore_error(&theirs);
    } else {
        std::snprintf(why.text, sizeof why.text, "out of memory for the sound kept for %s", au.capture_path);
    }
    if (!ok) kelp_front::fail(why.text);
    std::free(au.capture_path);
    std::free(au.kept);
    au.capture_path = nullptr;
    au.kept = nullptr;
    au.kept_frames = au.kept_capacity = 0;
    au.keep_failed = false;
    return ok;
}

// Frames of output in a device buffer of about 10 ms: a power of two.
int device_frames(int rate) {
    int frames = 64;
    while (frames * 100 < rate) frames *= 2;
    return frames;
}

}  // namespace

namespace kelp_front {

void audio_fill(int16_t *out, int frames) {
    kmix(au.mixer, out, frames);
    keep(out, static_cast<size_t>(frames));
}

void audio_clock() {
    if (au.mixer == nullptr) return;
    int16_t frames[2 * 1024];
    if (au.device) {
        // A device that takes frames: kept a tenth of a second ahead.
        if (!kelp_backend::audio_pushes()) return;
        const int lead = au.rate / 10;
        for (int queued = kelp_backend::audio_queued(); queued < lead;) {
            const int n = lead - queued < 1024 ? lead - queued : 1024;
            audio_fill(frames, n);
            kelp_backend::audio_push(frames, n);
            queued += n;
        }
        return;
    }
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - au.start).count();
    const int64_t due = ns / 1000 * au.rate / 1000000;
    while (au.mixed < due) {
        const int n = static_cast<int>(due - au.mixed < 1024 ? due - au.mixed : 1024);
        audio_fill(frames, n);
        au.mixed += n;
    }
}

}  // namespace kelp_front

extern "C" {

kel_mixer *kelp_audio_open(int rate, int voices) noexcept {
    if (au.mixer != nullptr) {
        kelp_front::fail("the sound output is open already");
        return nullptr;
    }
    kel_error_record theirs;
    kel_save_error(&theirs);
    kel_mixer *m = kmixer_create(rate, voices);
    if (m == nullptr) {
        kelp_front::fail(kel_error_text());
        kel_restore_error(&theirs);
        return nullptr;
    }
    au.mixer = m;
    au.rate = rate;
    au.mixed = 0;
    const char *capture = std::getenv("KELP_AUDIO_CAPTURE");
    if (capture != nullptr && capture[0] != '\0') kelp_audio_capture(capture);
    const char *choice = std::getenv("KELP_AUDIO");
    kelp_backend::Why why;
    au.device = !(choice != nullptr && std::strcmp(choice, "none") == 0) && kelp_backend::audio_open(rate, device_frames(rate), &why);
    au.start = std::chrono::steady_clock::now();
    return m;
}

void kelp_audio_close(void) noexcept {
    if (au.mixer == nullptr) return;
    if (au.device) kelp_backend::audio_close();
    au.device = false;
    write_capture();
    kmixer_free(au.mixer);
    au.mixer = nullptr;
}

int kelp_audio_capture(const char *path) noexcept {
    if (au.mixer == nullptr || path == nullptr || path[0] == '\0') {
        kelp_front::fail(au.mixer == nullptr ? "the sound output is not open" : "no file name given");
        return -1;
    }
    char *copy = static_cast<char *>(std::malloc(std::strlen(path) + 1));
    if (copy == nullptr) {
        kelp_front::fail("out of memory");
        return -1;
    }
    std::strcpy(copy, path);
    if (au.device) kelp_backend::audio_lock();
    const bool ok = write_capture();
    au.capture_path = copy;
    if (au.device) kelp_backend::audio_unlock();
    return ok ? 0 : -1;
}

int kelp_audio_device(void) noexcept { return au.mixer != nullptr && au.device ? 1 : 0; }

}  // extern "C"
