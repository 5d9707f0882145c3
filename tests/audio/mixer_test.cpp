// The mixer against its rule, written out here once more frame by frame
// and voice by voice: scripted starts, stops, pauses, loops, pans,
// volumes, rates and priorities, both resampling rules and saturation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kelos2.h"

namespace {

// The rule of kelos2.h, one output frame at a time.
class Model {
public:
    // Every slot starts with handle 0, which marks it free. The number of slots never changes
    // afterwards, so a full model has to take a voice away before it can start another.
    Model(int rate, int voices) : rate_(rate), slots_(static_cast<size_t>(voices)) {}

    // Nothing starts here: the call waits in queue_ until the next mix. The capture copies next_
    // before the return raises it, so the handle given back is the one the voice will carry, and
    // handles run 1, 2, 3 in call order. The parameters are copied but the sound is kept by
    // pointer, so it must outlive its voice.
    int32_t play(const kel_sound *s, kel_voice_params p) {
        queue_.push_back([this, s, p, h = next_] { start(s, p, h); });
        return next_++;
    }
    // The handle is looked up when the queue runs, not now. A stop queued after a play therefore
    // finds the voice that play has just started, and a handle whose voice is gone is ignored. The
    // setters below work the same way.
    void stop(int32_t h) {
        queue_.push_back([this, h] {
            if (Voice *v = find(h)) v->handle = 0;
        });
    }
    void pause(int32_t h, bool paused) {
        queue_.push_back([this, h, paused] {
            if (Voice *v = find(h)) v->paused = paused;
        });
    }
    void volume(int32_t h, uint8_t x) {
        queue_.push_back([this, h, x] {
            if (Voice *v = find(h)) v->p.volume = x;
        });
    }
    void pan(int32_t h, uint8_t x) {
        queue_.push_back([this, h, x] {
            if (Voice *v = find(h)) v->p.pan = x;
        });
    }
    void rate(int32_t h, int32_t x) {
        queue_.push_back([this, h, x] {
            if (Voice *v = find(h)) v->p.rate = x;
        });
    }
    void master(uint8_t m) {
        queue_.push_back([this, m] { master_ = m; });
    }
    // Looks at the slots only, so a sound still waiting in queue_ reads as not playing, while the
    // mixer already counts it. Compare the two only after a mix, and pass only handles that play
    // returned, since 0 matches a free slot.
    bool playing(int32_t h) const {
        for (const Voice &v : slots_)
            if (v.handle == h) return true;
        return false;
    }

    // Runs the waiting calls in the order they were made, then builds the output as left and right
    // samples in turn, 2 * frames values. Calls therefore take effect only at the start of a mix,
    // never inside one.
    std::vector<int16_t> mix(int frames) {
        for (auto &c : queue_) c();
        queue_.clear();
        std::vector<int16_t> out;
        for (int t = 0; t < frames; ++t) {
            int64_t left = 0, right = 0;
            for (Voice &v : slots_) {
                if (v.handle == 0 || v.paused) continue;
                // The delay counts output frames and leaves the position alone: with a delay of
                // 333, frames 0 to 332 are silent and 333 plays the first source frame. The pause
                // test comes first, so a paused voice does not use up its delay.
                if (v.delay > 0) {
                    --v.delay;
                    continue;
                }
                const bool looping = v.p.loop != KEL_LOOP_NONE;
                const uint32_t start = v.p.loop == KEL_LOOP_RANGE ? v.p.loop_start : 0;
                const uint32_t end = v.p.loop == KEL_LOOP_RANGE ? v.p.loop_end : v.s->frames;
                // A loop, not a single subtraction, because one step at a high rate can pass the
                // end of a short range more than once. The fraction survives: in the range 3 to
                // 10, position 10.5 becomes 3.5.
                while ((v.pos >> 32) >= end) {
                    if (!looping) break;
                    v.pos -= static_cast<uint64_t>(end - start) << 32;
                }
                // The end is noticed when a frame is due beyond it, not when the last one is
                // played, so the voice keeps its slot until the following output frame.
                if ((v.pos >> 32) >= end) {
                    v.handle = 0;
                    continue;
                }
                const uint32_t f = static_cast<uint32_t>(v.pos >> 32);
                // The neighbour to blend with. In a loop from 3 to 10, frame 9 blends towards
                // frame 3, so the seam is smooth; without a loop the last frame blends with
                // itself, and nothing past the end is read.
                const uint32_t g = f + 1 < end ? f + 1 : looping ? start : f;
                int32_t s[2];
                for (int ch = 0; ch < 2; ++ch) {
                    const int c = v.s->channels == 2 ? ch : 0;
                    const int32_t a = value(v.s, f, c), b = value(v.s, g, c);
                    if (v.p.resample == KEL_RESAMPLE_NEAREST) {
                        s[ch] = a;
                    } else {
                        // The top 15 bits of the fraction, 0 to 32767. Halfway gives 16384, so
                        // going from 0 to -3 yields floor(-1.5) = -2, where plain division would
                        // give -1.
                        const int64_t w = static_cast<uint32_t>(v.pos) >> 17;
                        s[ch] = static_cast<int32_t>(a + floor_div((b - a) * w, 32768));
                    }
                }
                // Stretches 0..255 to 0..256 so that full volume is exactly 1: 255 becomes 256,
                // 128 becomes 129, and 127 stays 127.
                const int64_t vol = v.p.volume + v.p.volume / 128;
                // Only the side turned away from gets quieter. Pan 128 leaves both at 256, 0
                // silences the right and 255 the left; pan 200 gives left 55 * 256 / 127 = 110 and
                // right 256.
                const int64_t gl = v.p.pan <= 128 ? 256 : (255 - v.p.pan) * 256 / 127;
                const int64_t gr = v.p.pan >= 128 ? 256 : v.p.pan * 256 / 128;
                // Each voice is rounded down on its own before it is added. Rounding the total
                // once instead could give a different last bit.
                left += floor_div(s[0] * vol * gl, 65536);
                right += floor_div(s[1] * vol * gr, 65536);
                // A voice rate of 0 means the sound's own rate. The step is a 32.32 fraction cut
                // off, not rounded: 22050 played at 44100 moves half a source frame. Advancing
                // after the read makes the first output frame source frame 0.
                const uint64_t r = static_cast<uint64_t>(v.p.rate != 0 ? v.p.rate : v.s->rate);
                v.pos += (r << 32) / static_cast<uint64_t>(rate_);
            }
            // The master volume acts on the wide sum and the clamp comes last, so a lower master
            // can rescue a loud mix: 65534 at master 100 becomes 25599 and is not clipped.
            const int64_t m = master_ + master_ / 128;
            for (int64_t sum : {left, right}) {
                const int64_t x = floor_div(sum * m, 256);
                out.push_back(static_cast<int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x));
            }
        }
        return out;
    }

private:
    struct Voice {
        int32_t handle = 0;
        const kel_sound *s = nullptr;
        kel_voice_params p{};
        // Position in source frames, the whole frame in the upper 32 bits and the fraction in the
        // lower 32.
        uint64_t pos = 0;
        uint32_t delay = 0;
        bool paused = false;
    };
    // Rounds towards minus infinity for a positive b: -3 / 2 gives -2. C++ division rounds towards
    // zero, which would differ for negative samples.
    static int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
    // Brings both depths to the 16-bit range. Eight-bit samples are unsigned around 128, so 0
    // becomes -32768, 128 becomes 0 and 255 becomes 32512.
    static int32_t value(const kel_sound *s, uint32_t f, int c) {
        const size_t i = static_cast<size_t>(f) * s->channels + c;
        if (s->bits == 8) return (static_cast<const uint8_t *>(s->samples)[i] - 128) * 256;
        return static_cast<const int16_t *>(s->samples)[i];
    }
    Voice *find(int32_t h) {
        for (Voice &v : slots_)
            if (v.handle == h) return &v;
        return nullptr;
    }
    // Takes the first free slot, or else the oldest voice whose priority is not above the new
    // one's; handles only grow, so the smallest is the oldest. If none qualifies the sound is
    // dropped, though its handle was already given out.
    void start(const kel_sound *s, const kel_voice_params &p, int32_t h) {
        Voice *chosen = nullptr;
        for (Voice &v : slots_)
            if (v.handle == 0) {
                chosen = &v;
                break;
            }
        if (chosen == nullptr)
            for (Voice &v : slots_)
                if (v.p.priority <= p.priority && (chosen == nullptr || v.handle < chosen->handle)) chosen = &v;
        if (chosen == nullptr) return;
        *chosen = Voice{h, s, p, 0, p.delay, false};
    }

    int rate_;
    std::vector<Voice> slots_;
    std::vector<std::function<void()>> queue_;
    int32_t next_ = 1;
    uint8_t master_ = 255;
};

// A sound of seeded samples.
struct TestSound {
    std::vector<uint8_t> bytes;
    kel_sound s;
    // The seeded generator yields the same sequence with every standard library, so each run gets
    // the same bytes. s points into this object's own bytes, so the object has to stay in place
    // and alive while a voice plays it.
    TestSound(int rate, int channels, int bits, uint32_t frames, uint32_t seed, bool full_scale = false) {
        bytes.resize(static_cast<size_t>(frames) * channels * bits / 8);
        std::mt19937 g(seed);
        for (uint8_t &b : bytes) b = full_scale ? 0x7F : static_cast<uint8_t>(g());
        if (full_scale && bits == 8)
            for (uint8_t &b : bytes) b = 255;
        s = kel_sound{rate, static_cast<int16_t>(channels), static_cast<int16_t>(bits), frames, 0, 0, bytes.data()};
        if (full_scale && bits == 16)
            for (size_t i = 0; i < bytes.size(); i += 2) {
                const int16_t v = 32767;
                std::memcpy(&bytes[i], &v, 2);
            }
    }
};

// Runs the same script on the mixer and the model: each step makes calls
// on both, then mixes a number of frames and compares them.
struct Both {
    // Owned: created in the constructor and freed in the destructor.
    kel_mixer *m;
    Model model;
    Both(int rate, int voices) : m(kmixer_create(rate, voices)), model(rate, voices) {}
    ~Both() { kmixer_free(m); }
    // Also demands equal handles, so the mixer must number its sounds from 1 in call order, as the
    // model does. A refused call, returning -1, would show up here.
    int32_t play(const kel_sound &s, kel_voice_params p) {
        const int32_t h = kplaysound(m, &s, &p);
        EXPECT_EQ(model.play(&s, p), h);
        return h;
    }
    // A failed assertion leaves only this function: the calling test goes on, and the hash misses
    // these frames.
    void mix(int frames, const char *where) {
        std::vector<int16_t> got(static_cast<size_t>(2 * frames));
        kmix(m, got.data(), frames);
        const std::vector<int16_t> want = model.mix(frames);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << where << ": frame " << i / 2 << (i % 2 ? " right" : " left");
        hash_in(got);
    }
    void hash_in(const std::vector<int16_t> &v) {
        // The cast keeps a negative sample to 16 bits; sign extension would flip all the upper
        // bits of the hash as well.
        for (int16_t x : v) hash = (hash ^ static_cast<uint16_t>(x)) * 1099511628211ull;
    }
    uint64_t hash = 14695981039346656037ull;  // FNV-1a of every frame mixed
};

// Starts from the library's defaults, so a field not listed here still holds a valid value.
kel_voice_params params(uint8_t volume, uint8_t pan, int32_t rate, uint8_t resample, int32_t loop = KEL_LOOP_NONE, uint32_t start = 0,
                        uint32_t end = 0, uint32_t delay = 0, uint8_t priority = 128) {
    kel_voice_params p;
    kvoice_defaults(&p);
    p.volume = volume;
    p.pan = pan;
    p.rate = rate;
    p.resample = resample;
    p.loop = loop;
    p.loop_start = start;
    p.loop_end = end;
    p.delay = delay;
    p.priority = priority;
    return p;
}

TEST(Mixer, ScriptedScenesFollowTheRule) {
    TestSound mono8(11025, 1, 8, 3000, 1), stereo16(48000, 2, 16, 2000, 2), tiny(22050, 1, 8, 7, 3), loud(44100, 2, 16, 500, 4, true);
    TestSound mono16(8000, 1, 16, 900, 5), stereo8(22050, 2, 8, 1200, 6);
    for (int rate : {11025, 22050, 44100, 48000}) {
        SCOPED_TRACE(rate);
        Both b(rate, 8);
        ASSERT_NE(b.m, nullptr);
        const int32_t a = b.play(mono8.s, params(200, 40, 0, KEL_RESAMPLE_LINEAR));
        const int32_t c = b.play(stereo16.s, params(255, 255, 0, KEL_RESAMPLE_NEAREST));
        b.play(tiny.s, params(90, 128, 30001, KEL_RESAMPLE_LINEAR, KEL_LOOP_WHOLE));
        const int32_t d = b.play(mono16.s, params(255, 0, 12345, KEL_RESAMPLE_LINEAR, KEL_LOOP_RANGE, 100, 700, 333));
        b.play(stereo8.s, params(128, 129, 0, KEL_RESAMPLE_NEAREST, KEL_LOOP_RANGE, 3, 10, 0));
        b.mix(1000, "start");  // across chunk boundaries
        b.mix(1, "one frame");
        // Each change is made on both sides, in the same order, before the next mix. At 11025 Hz
        // sound c has already ended within the first 1000 frames, so its volume change and stop
        // also check that a finished handle is ignored.
        kvoice_pause(b.m, a, 1), b.model.pause(a, true);
        kvoice_set_volume(b.m, c, 17), b.model.volume(c, 17);
        kvoice_set_pan(b.m, d, 200), b.model.pan(d, 200);
        kvoice_set_rate(b.m, d, 777), b.model.rate(d, 777);
        b.mix(257, "changed");
        kvoice_pause(b.m, a, 0), b.model.pause(a, false);
        kvoice_stop(b.m, c), b.model.stop(c);
        kmixer_set_volume(b.m, 100), b.model.master(100);
        b.mix(3000, "resumed");
        // Eight voices of full scale: the sums saturate both ways.
        kmixer_set_volume(b.m, 255), b.model.master(255);
        // Eight new voices of equal priority fill all eight slots, pushing out whatever still
        // loops. The 600 frames outlast them at every rate, since 500 source frames last 545 at
        // 48000 Hz, so their end is compared too.
        for (int i = 0; i < 8; ++i) b.play(loud.s, params(255, static_cast<uint8_t>(i * 36), 0, KEL_RESAMPLE_LINEAR));
        b.mix(600, "saturated");
        for (int32_t h : {a, c, d}) EXPECT_EQ(kvoice_playing(b.m, h), b.model.playing(h) ? 1 : 0);
    }
}

TEST(Mixer, ANewSoundTakesTheOldestVoiceOfNoHigherPriority) {
    TestSound s(22050, 1, 8, 100000, 7);
    Both b(22050, 2);
    const int32_t low = b.play(s.s, params(255, 128, 0, 0, KEL_LOOP_NONE, 0, 0, 0, 100));
    const int32_t high = b.play(s.s, params(255, 128, 0, 0, KEL_LOOP_NONE, 0, 0, 0, 200));
    EXPECT_EQ(kvoice_playing(b.m, low), 1);  // waiting for the next kmix counts
    b.mix(10, "two");
    const int32_t mid = b.play(s.s, params(255, 128, 0, 0, KEL_LOOP_NONE, 0, 0, 0, 150));  // takes low's
    b.mix(10, "three");
    EXPECT_EQ(kvoice_playing(b.m, low), 0);
    EXPECT_EQ(kvoice_playing(b.m, high), 1);
    EXPECT_EQ(kvoice_playing(b.m, mid), 1);
    const int32_t lowest = b.play(s.s, params(255, 128, 0, 0, KEL_LOOP_NONE, 0, 0, 0, 50));  // nothing of 50 or below
    b.mix(10, "four");
    // The drop is decided when the queue runs, so the call itself still returns a fresh handle.
    EXPECT_GT(lowest, mid);
    EXPECT_EQ(kvoice_playing(b.m, lowest), 0);
    // Age decides among the candidates, not priority: mid has the lower priority, but high is
    // older and goes.
    const int32_t same = b.play(s.s, params(255, 128, 0, 0, KEL_LOOP_NONE, 0, 0, 0, 200));  // the oldest of 200 or below: high
    b.mix(10, "five");
    EXPECT_EQ(kvoice_playing(b.m, high), 0);
    EXPECT_EQ(kvoice_playing(b.m, mid), 1);
    EXPECT_EQ(kvoice_playing(b.m, same), 1);
    // A sound that ends frees its voice.
    TestSound short_one(22050, 1, 8, 5, 8);
    // The stop must come before the play. With voices of 150 and 200 in both slots, a sound of
    // priority 128 would find nothing to replace and be dropped.
    kvoice_stop(b.m, mid), b.model.stop(mid);
    const int32_t brief = b.play(short_one.s, params(255, 128, 0, 0));
    b.mix(4, "brief");
    EXPECT_EQ(kvoice_playing(b.m, brief), 1);
    // The first of these frames plays the fifth and last source frame; the second finds the end
    // and frees the voice.
    b.mix(2, "ended");
    EXPECT_EQ(kvoice_playing(b.m, brief), 0);
    EXPECT_EQ(kvoice_playing(b.m, 0), 0);
    EXPECT_EQ(kvoice_playing(b.m, 1000), 0);  // never given
}

TEST(Mixer, TheSameScriptGivesTheSameBytesOnEveryTarget) {
    // One long scene, hashed: the hash was taken on x86 and holds on every
    // target (portable, arm64, WebAssembly).
    TestSound a(11025, 1, 8, 5000, 11), c(44100, 2, 16, 7000, 12), e(22050, 1, 16, 300, 13);
    // As many voices as sounds, so none is pushed out and all 32 reach the hash.
    Both b(48000, 32);
    for (int i = 0; i < 32; ++i) {
        const TestSound &t = i % 3 == 0 ? a : i % 3 == 1 ? c : e;
        // The volume wraps at the last voice, where 40 + 7 * 31 = 257 becomes 1. The delays
        // stagger the starts, up to output frame 3007.
        b.play(t.s, params(static_cast<uint8_t>(40 + 7 * i), static_cast<uint8_t>(i * 8), i % 5 == 0 ? 0 : 5000 + 1733 * i,
                           static_cast<uint8_t>(i % 2), i % 4 == 0 ? KEL_LOOP_WHOLE : KEL_LOOP_NONE, 0, 0, static_cast<uint32_t>(i * 97)));
    }
    b.mix(48000, "one second");
    // The constant belongs to this exact scene: another seed, parameter or frame count changes it.
    EXPECT_EQ(b.hash, 9038989935919493188ull);
}

// A stream gives the frames of a sound piece by piece, as many as asked
// until the sound's end: the mixer must give the same bytes as for the
// sound itself.
struct SoundStream {
    const kel_sound *s;
    // Next source frame to give, so each playing stream needs a SoundStream of its own.
    uint32_t at = 0;
    int calls = 0;
    // Returns how many frames it wrote, fewer than asked near the end and 0 after it. Asked for
    // 500 of a 100-frame sound, it gives 100, then 0.
    static int32_t give(void *user, int16_t *out, int32_t frames) {
        SoundStream &me = *static_cast<SoundStream *>(user);
        ++me.calls;
        const uint32_t left = me.s->frames - me.at;
        const uint32_t n = static_cast<uint32_t>(frames) < left ? static_cast<uint32_t>(frames) : left;
        // Two samples and four bytes a frame, so the source must be 16-bit stereo.
        std::memcpy(out, static_cast<const int16_t *>(me.s->samples) + 2 * me.at, 4 * n);
        me.at += n;
        return static_cast<int32_t>(n);
    }
};

TEST(Mixer, AStreamSoundsAsTheSoundItGives) {
    TestSound music(44100, 2, 16, 20000, 21);
    for (int rate : {11025, 48000})
        for (int32_t pitch : {0, 8000, 96000})
            for (uint8_t resample : {uint8_t{KEL_RESAMPLE_LINEAR}, uint8_t{KEL_RESAMPLE_NEAREST}}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, pitch " + std::to_string(pitch) + ", resampling " + std::to_string(resample));
                kel_mixer *a = kmixer_create(rate, 4), *b = kmixer_create(rate, 4);
                SoundStream stream{&music.s};
                const kel_voice_params p = params(211, 77, pitch, resample, KEL_LOOP_NONE, 0, 0, 50);
                const int32_t hs = kplaystream(a, SoundStream::give, &stream, 44100, &p);
                const int32_t hb = kplaysound(b, &music.s, &p);
                ASSERT_GT(hs, 0);
                std::vector<int16_t> got(2 * 700), want(2 * 700);
                // The limit makes a voice that never ends fail the test instead of hanging it. The
                // slowest case, pitch 8000 at 48000 Hz, stretches 20000 frames to 120000, about
                // 172 mixes. Going on until both are done compares the longer one with silence.
                for (int k = 0; k < 200 && (kvoice_playing(a, hs) || kvoice_playing(b, hb)); ++k) {
                    kmix(a, got.data(), 700);
                    kmix(b, want.data(), 700);
                    ASSERT_EQ(got, want) << "mix " << k;
                }
                EXPECT_EQ(kvoice_playing(a, hs), 0);
                // More than one call shows that the stream was really fetched in pieces.
                EXPECT_GT(stream.calls, 1);
                kmixer_free(a);
                kmixer_free(b);
            }
}

TEST(Mixer, StreamsAreBoundedAndRefuseWhatTheyCannotPlay) {
    TestSound music(22050, 2, 16, 100, 22);
    kel_mixer *m = kmixer_create(22050, 16);
    // One more than the limit, each copy with its own position. The vector must not grow later, as
    // the mixer is given pointers to its elements.
    std::vector<SoundStream> streams(KEL_MIX_STREAMS + 1, SoundStream{&music.s});
    for (int i = 0; i < KEL_MIX_STREAMS; ++i) ASSERT_GT(kplaystream(m, SoundStream::give, &streams[i], 22050, nullptr), 0);
    kel_clear_error();
    EXPECT_EQ(kplaystream(m, SoundStream::give, &streams.back(), 22050, nullptr), -1);
    EXPECT_EQ(kel_error(), KEL_ERR_TOO_LARGE);
    std::vector<int16_t> out(2 * 500);
    // The count returned includes voices that end during this very mix.
    EXPECT_EQ(kmix(m, out.data(), 500), KEL_MIX_STREAMS);  // each gives its 100 frames and ends
    EXPECT_GT(kplaystream(m, SoundStream::give, &streams.back(), 22050, nullptr), 0);  // a buffer is free again
    const kel_voice_params looped = params(255, 128, 0, 0, KEL_LOOP_WHOLE);
    for (int32_t rate : {0, 192001}) EXPECT_EQ(kplaystream(m, SoundStream::give, nullptr, rate, nullptr), -1);
    EXPECT_EQ(kplaystream(m, SoundStream::give, nullptr, 22050, &looped), -1);
    EXPECT_EQ(kplaystream(m, nullptr, nullptr, 22050, nullptr), -1);
    // The last error was KEL_ERR_TOO_LARGE, so this value can only come from the refusals just
    // above.
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    kmixer_free(m);
}

TEST(Mixer, RefusesWhatItCannotPlay) {
    TestSound s(22050, 1, 8, 10, 9);
    const struct {
        int rate, voices;
    } bad_mixers[] = {{22051, 8}, {44100, 0}, {44100, KEL_MIX_VOICES_MAX + 1}, {0, 8}};
    for (const auto &c : bad_mixers) {
        // Cleared each time, so an error left by the previous case cannot pass for this one's.
        kel_clear_error();
        EXPECT_EQ(kmixer_create(c.rate, c.voices), nullptr);
        EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    }
    kel_mixer *m = kmixer_create(44100, KEL_MIX_VOICES_MAX);
    ASSERT_NE(m, nullptr);
    kel_sound malformed = s.s;
    malformed.channels = 3;
    // In order: a rate below and one above the limits, an unknown resampling rule, an unknown loop
    // kind, an empty range, and a range ending at 11 in a sound of 10 frames.
    const kel_voice_params bad_params[] = {
        params(255, 128, -1, 0), params(255, 128, 1000001, 0), params(255, 128, 0, 2), params(255, 128, 0, 0, 7),
        params(255, 128, 0, 0, KEL_LOOP_RANGE, 5, 5), params(255, 128, 0, 0, KEL_LOOP_RANGE, 0, 11),
    };
    for (const kel_voice_params &p : bad_params) {
        kel_clear_error();
        EXPECT_EQ(kplaysound(m, &s.s, &p), -1);
        EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    }
    EXPECT_EQ(kplaysound(m, &malformed, nullptr), -1);
    EXPECT_EQ(kplaysound(m, nullptr, nullptr), -1);
    EXPECT_EQ(kplaysound(nullptr, &s.s, nullptr), -1);
    EXPECT_EQ(kmix(m, nullptr, 1), -1);
    // With no frames to write, a null buffer is accepted.
    EXPECT_EQ(kmix(m, nullptr, 0), 0);
    // The queue holds KEL_MIX_QUEUE calls until the next kmix.
    for (int i = 0; i < KEL_MIX_QUEUE; ++i) ASSERT_GT(kplaysound(m, &s.s, nullptr), 0) << i;
    kel_clear_error();
    EXPECT_EQ(kplaysound(m, &s.s, nullptr), -1);
    EXPECT_EQ(kel_error(), KEL_ERR_TOO_LARGE);
    int16_t out[2 * 4];
    // More sounds may be queued than there are voices; equal priorities let later ones replace
    // earlier ones. Ten frames at 22050 last 20 at 44100, so every voice is still sounding after
    // 4.
    EXPECT_EQ(kmix(m, out, 4), KEL_MIX_VOICES_MAX);
    // The mix emptied the queue, so calls are accepted again.
    EXPECT_GT(kplaysound(m, &s.s, nullptr), 0);
    kmixer_free(m);
    kmixer_free(nullptr);
}

}  // namespace
