// Mixing: 32 voices of 8-bit mono sounds at their own pitches into 1 024
// frames of 16-bit stereo at 48 000 Hz (about 21 ms of sound) per pass,
// looping for ever: the toolkit's kmix beside a plain per-sample loop of
// the same rule (the two must agree byte for byte), and beside SDL_mixer's
// mixing of 32 channels, timed in its own callback: its effect-free path,
// which mixes chunks converted to the output's rate and format when they
// are loaded (no pitch, no panning: those are effects there).
#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kelos2.h"
#include "peers.h"

// The callback SDL_mixer gives SDL, caught on its way there so that the
// benchmark can call it itself with the device paused.
namespace {
SDL_AudioCallback sdl_mixer_callback = nullptr;
void *sdl_mixer_userdata = nullptr;
SDL_AudioDeviceID sdl_mixer_device = 0;
}  // namespace

extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char *device, int iscapture, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained,
                                                 int allowed_changes) {
    using Open = SDL_AudioDeviceID (*)(const char *, int, const SDL_AudioSpec *, SDL_AudioSpec *, int);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
    sdl_mixer_callback = desired->callback;
    sdl_mixer_userdata = desired->userdata;
    sdl_mixer_device = real(device, iscapture, desired, obtained, allowed_changes);
    return sdl_mixer_device;
}

namespace peers {
namespace {

constexpr int voices = 32, rate = 48000, frames = 1024;

struct Scene {
    std::vector<std::vector<uint8_t>> samples;
    std::vector<kel_sound> sounds;
    std::vector<kel_voice_params> params;
    std::vector<int16_t> out = std::vector<int16_t>(2 * frames);
    kel_mixer *mixer = nullptr;
    bool sdl_ready = false;
    std::vector<Mix_Chunk *> chunks;
    Scene() {
        uint32_t seed = 4242;
        for (int v = 0; v < voices; ++v) {
            // Half a second to two seconds of sound at 11 025 or 22 050 Hz.
            const int own = v % 2 ? 11025 : 22050;
            std::vector<uint8_t> s(static_cast<size_t>(own / 2 + 997 * v));
            for (uint8_t &x : s) x = static_cast<uint8_t>(next_random(seed));
            samples.push_back(std::move(s));
        }
        for (int v = 0; v < voices; ++v) {
            const int own = v % 2 ? 11025 : 22050;
            sounds.push_back(kel_sound{own, 1, 8, static_cast<uint32_t>(samples[v].size()), 0, 0, samples[v].data()});
            kel_voice_params p;
            kvoice_defaults(&p);
            p.volume = static_cast<uint8_t>(100 + 4 * v);
            p.pan = static_cast<uint8_t>(8 * v);
            p.rate = own + 97 * v;  // each at its own pitch
            p.loop = KEL_LOOP_WHOLE;
            params.push_back(p);
        }
        mixer = kmixer_create(rate, voices);
        for (int v = 0; v < voices; ++v) kplaysound(mixer, &sounds[v], &params[v]);

        // SDL_mixer on SDL's dummy driver, paused: only the benchmark calls
        // its callback.
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(rate, AUDIO_S16SYS, 2, frames) == 0 && sdl_mixer_callback != nullptr) {
            SDL_PauseAudioDevice(sdl_mixer_device, 1);
            Mix_AllocateChannels(voices);
            for (int v = 0; v < voices; ++v) {
                // An 8-bit WAV of the sound, converted by SDL_mixer on load.
                std::vector<uint8_t> wav(44 + samples[v].size());
                const uint32_t n = static_cast<uint32_t>(samples[v].size());
                auto le = [&](size_t at, uint32_t x, int bytes) {
                    for (int i = 0; i < bytes; ++i) wav[at + i] = static_cast<uint8_t>(x >> (8 * i));
                };
                std::memcpy(&wav[0], "RIFF", 4);
                le(4, 36 + n, 4);
                std::memcpy(&wav[8], "WAVEfmt ", 8);
                le(16, 16, 4);
                le(20, 1, 2);
                le(22, 1, 2);
                le(24, static_cast<uint32_t>(sounds[v].rate), 4);
                le(28, static_cast<uint32_t>(sounds[v].rate), 4);
                le(32, 1, 2);
                le(34, 8, 2);
                std::memcpy(&wav[36], "data", 4);
                le(40, n, 4);
                std::memcpy(&wav[44], samples[v].data(), n);
                Mix_Chunk *c = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1);
                if (c == nullptr) return;
                chunks.push_back(c);
                Mix_Volume(v, params[v].volume / 2);
                Mix_PlayChannel(v, c, -1);
            }
            sdl_ready = true;
        }
    }
};

Scene &scene() {
    static Scene s;
    return s;
}

// The plain loop: the same rule, one output frame at a time, each voice
// tested for its end at every frame.
struct PlainVoice {
    const kel_sound *s;
    uint64_t pos, step;
    int32_t gl, gr;
};

std::vector<PlainVoice> plain_voices() {
    std::vector<PlainVoice> v;
    for (int i = 0; i < voices; ++i) {
        const kel_voice_params &p = scene().params[i];
        const int32_t vol = p.volume + p.volume / 128;
        const int32_t left = p.pan <= 128 ? 256 : (255 - p.pan) * 256 / 127, right = p.pan >= 128 ? 256 : p.pan * 256 / 128;
        v.push_back({&scene().sounds[i], 0, (static_cast<uint64_t>(p.rate) << 32) / rate, vol * left, vol * right});
    }
    return v;
}

void plain_mix(std::vector<PlainVoice> &vs, int16_t *out) {
    for (int t = 0; t < frames; ++t) {
        int32_t l = 0, r = 0;
        for (PlainVoice &v : vs) {
            const uint32_t n = v.s->frames;
            while ((v.pos >> 32) >= n) v.pos -= static_cast<uint64_t>(n) << 32;
            const uint32_t f = static_cast<uint32_t>(v.pos >> 32), g = f + 1 < n ? f + 1 : 0;
            const uint8_t *p = static_cast<const uint8_t *>(v.s->samples);
            const int32_t a = (p[f] - 128) * 256, b = (p[g] - 128) * 256;
            const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(v.pos) >> 17);
            const int32_t s = a + (((b - a) * w) >> 15);
            l += (s * v.gl) >> 16;
            r += (s * v.gr) >> 16;
            v.pos += v.step;
        }
        out[2 * t] = static_cast<int16_t>(l < -32768 ? -32768 : l > 32767 ? 32767 : l);
        out[2 * t + 1] = static_cast<int16_t>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
    }
}

std::vector<Row> make() {
    return {Row{"mix_32_voices_48k",
                "mixing 32 voices of 8-bit sounds into 1 024 frames at 48 kHz (peer: SDL_mixer, chunks converted on load)",
                [] {
                    // Three passes of each, from the start, must agree.
                    kel_mixer *m = kmixer_create(rate, voices);
                    for (int v = 0; v < voices; ++v) kplaysound(m, &scene().sounds[v], &scene().params[v]);
                    std::vector<PlainVoice> vs = plain_voices();
                    std::vector<int16_t> a(2 * frames), b(2 * frames);
                    std::string why;
                    for (int pass = 0; pass < 3 && why.empty(); ++pass) {
                        kmix(m, a.data(), frames);
                        plain_mix(vs, b.data());
                        why = compare("plain loop", reinterpret_cast<const uint8_t *>(a.data()), reinterpret_cast<const uint8_t *>(b.data()),
                                      sizeof(int16_t) * a.size());
                    }
                    kmixer_free(m);
                    if (why.empty() && !scene().sdl_ready) why = std::string("SDL_mixer could not be opened: ") + SDL_GetError();
                    return why;
                },
                {{Kind::plain, "plain per-sample loop",
                  [](benchmark::State &state) {
                      std::vector<PlainVoice> vs = plain_voices();
                      for (auto _ : state) {
                          plain_mix(vs, scene().out.data());
                          benchmark::DoNotOptimize(scene().out.data());
                      }
                  }},
                 {Kind::kelos2, "kmix",
                  [](benchmark::State &state) {
                      for (auto _ : state) {
                          kmix(scene().mixer, scene().out.data(), frames);
                          benchmark::DoNotOptimize(scene().out.data());
                      }
                  }},
                 {Kind::peer, "SDL_mixer",
                  [](benchmark::State &state) {
                      scene();
                      std::vector<Uint8> buffer(sizeof(int16_t) * 2 * frames);
                      for (auto _ : state) {
                          sdl_mixer_callback(sdl_mixer_userdata, buffer.data(), static_cast<int>(buffer.size()));
                          benchmark::DoNotOptimize(buffer.data());
                      }
                  }}}}};
}

const AddRows added(make);

}  // namespace
}  // namespace peers
