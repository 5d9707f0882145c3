// The sound output: on a device (SDL's disk driver, which writes what it
// plays to a file) and, without one (SDL's dummy driver), run by the
// clock; what it mixed kept in a capture file.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kel_platform.h"
#include "kelos2.h"
#include "temp_dir.h"

namespace {

using kel_test::TempDir;

// Chooses SDL's audio driver for the next kelp_audio_open.
void use_audio_driver(const char *driver) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", driver, 1);
}

struct Tone {
    std::vector<uint8_t> samples = std::vector<uint8_t>(3000);
    kel_sound s{};
    Tone() {
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(128 + ((i / 20) % 2 ? 90 : -90));
        s = kel_sound{11025, 1, 8, static_cast<uint32_t>(samples.size()), 0, 0, samples.data()};
    }
};

// The frames a mixer of its own makes of the tone, from frame 0.
std::vector<int16_t> offline(const Tone &t, int rate, int frames) {
    kel_mixer *m = kmixer_create(rate, 8);
    kplaysound(m, &t.s, nullptr);
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    kmix(m, out.data(), frames);
    kmixer_free(m);
    return out;
}

std::vector<int16_t> samples_of(const kel_sound *s) {
    const int16_t *p = static_cast<const int16_t *>(s->samples);
    return std::vector<int16_t>(p, p + 2 * static_cast<size_t>(s->frames));
}

TEST(Audio, WithoutADeviceTheClockRunsTheMixer) {
    use_audio_driver("dummy");
    TempDir dir;
    const std::string wav = dir.file("heard.wav");
    Tone t;
    kel_mixer *m = kelp_audio_open(22050, 8);
    ASSERT_NE(m, nullptr) << kelp_error();
    EXPECT_EQ(kelp_audio_device(), 0);
    EXPECT_EQ(kelp_audio_open(22050, 8), nullptr);  // one output at a time
    ASSERT_EQ(kelp_audio_capture(wav.c_str()), 0) << kelp_error();
    const int32_t voice = kplaysound(m, &t.s, nullptr);
    const uint64_t start = kelp_ticks();
    while (kelp_ticks() - start < 400) kelp_sleep(20);
    EXPECT_EQ(kvoice_playing(m, voice), 0);  // 3 000 frames at 11 025 Hz: 272 ms
    kelp_audio_close();
    kel_sound *heard = kloadwav(wav.c_str());
    ASSERT_NE(heard, nullptr) << kel_error_text();
    EXPECT_EQ(heard->rate, 22050);
    EXPECT_EQ(heard->channels, 2);
    EXPECT_GE(heard->frames, 22050u * 380 / 1000);
    EXPECT_EQ(samples_of(heard), offline(t, 22050, static_cast<int>(heard->frames)));
    kfreesound(heard);
    kelp_audio_close();  // closed already: nothing
}

TEST(Audio, OnADeviceTheDeviceMixesWhatItPlays) {
    TempDir dir;
    const std::string played = dir.file("played.raw"), wav = dir.file("kept.wav");
    use_audio_driver("disk");
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    setenv("KELP_AUDIO_CAPTURE", wav.c_str(), 1);
    Tone t;
    kel_mixer *m = kelp_audio_open(44100, 4);
    unsetenv("KELP_AUDIO_CAPTURE");
    ASSERT_NE(m, nullptr) << kelp_error();
    ASSERT_EQ(kelp_audio_device(), 1);
    kplaysound(m, &t.s, nullptr);
    kelp_sleep(300);
    kelp_audio_close();
    EXPECT_EQ(kelp_audio_device(), 0);
    // What the device was given is what was kept: the same frames, after
    // the silence SDL plays while the device opens, before it first calls
    // back (none on a fast machine; a buffer or more on a slow one, such as
    // an arm64 build under qemu-user).
    const std::vector<uint8_t> raw = kel_test::read_bytes(played);
    kel_sound *kept = kloadwav(wav.c_str());
    ASSERT_NE(kept, nullptr) << kel_error_text();
    ASSERT_GT(kept->frames, 0u);
    ASSERT_GE(raw.size(), kept->frames * 4u);
    const size_t opening = raw.size() - kept->frames * 4u;
    EXPECT_EQ(std::count(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(opening), 0), static_cast<ptrdiff_t>(opening))
        << "the device played more than was kept, and not silence before the first call back";
    EXPECT_EQ(std::memcmp(raw.data() + opening, kept->samples, kept->frames * 4u), 0);
    // The tone is in it, from the callback that first took the call.
    const std::vector<int16_t> k = samples_of(kept);
    size_t first = 0;
    while (first < k.size() && k[first] == 0) ++first;
    ASSERT_LT(first, k.size());
    const std::vector<int16_t> want = offline(t, 44100, 3000);
    ASSERT_GE(k.size() - first, want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), k.begin() + static_cast<ptrdiff_t>(first & ~size_t{1})));
    kfreesound(kept);

    // KELP_AUDIO=none takes the clock even where a device plays.
    setenv("KELP_AUDIO", "none", 1);
    m = kelp_audio_open(44100, 4);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(kelp_audio_device(), 0);
    kelp_audio_close();
    unsetenv("KELP_AUDIO");
    unsetenv("SDL_DISKAUDIOFILE");
}

TEST(Audio, RefusalsSayWhy) {
    use_audio_driver("dummy");
    EXPECT_EQ(kelp_audio_capture("x.wav"), -1);
    EXPECT_STREQ(kelp_error(), "the sound output is not open");
    EXPECT_EQ(kelp_audio_open(12345, 8), nullptr);
    EXPECT_STRNE(kelp_error(), "");
    ASSERT_NE(kelp_audio_open(11025, 1), nullptr);
    EXPECT_EQ(kelp_audio_capture(""), -1);
    EXPECT_STREQ(kelp_error(), "no file name given");
    // A capture that cannot be written says so when the output closes.
    EXPECT_EQ(kelp_audio_capture("/nonexistent-folder/x.wav"), 0);
    kelp_audio_close();
    EXPECT_NE(std::string(kelp_error()).find("/nonexistent-folder/x.wav"), std::string::npos) << kelp_error();
}

}  // namespace
