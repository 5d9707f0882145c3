// The sound output in the browser, run by the browser test: plays a tone
// as soon as the output opens, prints the hash of the first frames a mixer
// of its own makes of it (what the page must have been given), then shows
// frames until Escape.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kel_platform.h"
#include "kelos2.h"

int main() {
    std::vector<uint8_t> samples(20000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(128 + ((i / 25) % 2 ? 70 : -70) + (i % 7));
    const kel_sound tone{11025, 1, 8, static_cast<uint32_t>(samples.size()), 0, 0, samples.data()};
    kel_voice_params p;
    kvoice_defaults(&p);
    p.pan = 60;

    kel_mixer *own = kmixer_create(22050, 4);
    kplaysound(own, &tone, &p);
    std::vector<int16_t> first(2 * 2048);
    kmix(own, first.data(), 2048);
    kmixer_free(own);
    uint32_t hash = 2166136261u;  // FNV-1a of the 2 048 frames' values
    for (int16_t v : first) hash = (hash ^ static_cast<uint16_t>(v)) * 16777619u;

    kelp_mode saved{};
    kelp_get_mode(&saved);
    const kelp_mode g = kelp_graphics_mode();
    if (kelp_set_mode(&g) != 0) return 1;
    kel_mixer *m = kelp_audio_open(22050, 4);
    if (m == nullptr) {
        std::printf("no sound: %s\n", kelp_error());
        return 1;
    }
    kplaysound(m, &tone, &p);
    std::printf("device %d hash %u\n", kelp_audio_device(), hash);
    for (;;) {
        kelp_lock();
        kelp_unlock();
        kelp_wait_frame();
        kelp_event e;
        bool end = false;
        while (kelp_poll_event(&e))
            if (e.type == KELP_EVENT_KEY_DOWN && e.scan == KELP_SCAN_ESCAPE) end = true;
        if (end) break;
    }
    kelp_audio_close();
    kelp_set_mode(&saved);
    std::printf("ended\n");
    return 0;
}
