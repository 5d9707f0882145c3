// The mixer: voices of sounds summed into 16-bit stereo frames by one
// integer rule (kelos2.h states it), fed through a queue of calls that one
// thread fills while another mixes.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/mixer.h"
#include "audio/sound.h"
#include "core/error.h"

namespace kel {

namespace {

constexpr int32_t highest_voice_rate = 1000000;
constexpr int32_t highest_stream_rate = 192000;
constexpr uint32_t chunk_frames = 256;  // output frames summed at a time
constexpr uint32_t stream_frames = 4096;  // a stream's buffer, frames of 16-bit stereo

// What a stream voice has fetched from its function and not yet played:
// frames [0, have) of 16-bit stereo, the voice's position counting from
// the first of them.
struct StreamBuffer {
    int16_t frames[2 * stream_frames];
    uint32_t have = 0;
    bool ended = false;  // the function gave fewer frames than asked
};

struct Voice {
    int32_t handle = 0;  // 0: free
    const kel_sound *sound = nullptr;
    uint64_t pos = 0;    // frames of the sound, 32.32
    uint64_t step = 0;
    uint32_t delay = 0;  // output frames still to wait
    uint32_t end = 0;    // the frame at which it loops or ends
    uint32_t loop_start = 0;
    bool looping = false;
    bool paused = false;
    uint8_t volume = 255, pan = 128, priority = 128, resample = KEL_RESAMPLE_LINEAR;
    int32_t rate = 0;    // as asked (0: the sound's own)
    int32_t gain_left = 0, gain_right = 0;  // v' x gl, v' x gr: 0-65536
    // A stream voice: its function and buffer (stream_slot -1: a sound).
    int stream_slot = -1;
    kel_stream_function stream = nullptr;
    void *user = nullptr;
    void (*ended)(void *user) = nullptr;  // told when the voice ends, if set
    int32_t stream_rate = 0;
};

enum class Op : uint8_t { play, stop, pause, volume, pan, rate, master };

struct Command {
    Op op;
    int32_t handle;
    int32_t value;
    const kel_sound *sound;
    kel_voice_params params;
    // A stream's play: its function, argument, rate and buffer slot.
    kel_stream_function stream;
    void *user;
    void (*ended)(void *user);
    int stream_slot;
};

int32_t scale_256(uint8_t v) { return v + v / 128; }

}  // namespace

}  // namespace kel

struct kel_mixer {
    int32_t rate = 0;
    int32_t voice_count = 0;
    int32_t master = 256;  // m'
    kel::Voice voices[KEL_MIX_VOICES_MAX];
    // The queue: the calling thread writes commands at head, kmix takes
    // them from tail.
    kel::Command queue[KEL_MIX_QUEUE];
    std::atomic<uint32_t> head{0}, tail{0};
    int32_t next_handle = 1;               // the calling thread's
    std::atomic<int32_t> started{0};       // the last handle kmix has taken
    std::atomic<int32_t> playing[KEL_MIX_VOICES_MAX] = {};  // each voice's handle, 0 when free
    // The streams' buffers, made by the calling thread at a stream's first
    // use of the slot and kept to the end; a slot's owner is the handle of
    // the stream that has it (set by the calling thread on a free slot,
    // cleared by kmix).
    kel::StreamBuffer *stream_buffers[KEL_MIX_STREAMS] = {};
    std::atomic<int32_t> stream_owner[KEL_MIX_STREAMS] = {};
    ~kel_mixer() {
        // Every stream that plays or waits to ends here.
        for (const kel::Voice &v : voices)
            if (v.handle != 0 && v.ended != nullptr) v.ended(v.user);
        for (uint32_t t = tail.load(); t != head.load(); ++t) {
            const kel::Command &c = queue[t % KEL_MIX_QUEUE];
            if (c.op == kel::Op::play && c.ended != nullptr) c.ended(c.user);
        }
        for (kel::StreamBuffer *b : stream_buffers) std::free(b);
    }
};

namespace kel {

namespace {

bool voice_params_ok(const kel_sound *s, const kel_voice_params &p) {
    if (p.rate < 0 || p.rate > highest_voice_rate || p.resample > KEL_RESAMPLE_NEAREST) return false;
    if (p.loop == KEL_LOOP_NONE || p.loop == KEL_LOOP_WHOLE) return p.loop == KEL_LOOP_NONE || s->frames > 0;
    if (p.loop != KEL_LOOP_RANGE) return false;
    return p.loop_start < p.loop_end && p.loop_end <= s->frames;
}

void set_gains(Voice &v) {
    const int32_t vol = scale_256(v.volume);
    const int32_t left = v.pan <= 128 ? 256 : (255 - v.pan) * 256 / 127;
    const int32_t right = v.pan >= 128 ? 256 : v.pan * 256 / 128;
    v.gain_left = vol * left;
    v.gain_right = vol * right;
}

void set_step(Voice &v, int32_t mixer_rate) {
    const int32_t own = v.stream_slot >= 0 ? v.stream_rate : v.sound->rate;
    const uint64_t rate = static_cast<uint64_t>(v.rate != 0 ? v.rate : own);
    v.step = (rate << 32) / static_cast<uint64_t>(mixer_rate);
}

void release_stream(kel_mixer *m, int slot) {
    if (slot >= 0) m->stream_owner[slot].store(0, std::memory_order_release);
}

void free_voice(kel_mixer *m, int i) {
    Voice &v = m->voices[i];
    release_stream(m, v.stream_slot);
    if (v.ended != nullptr) v.ended(v.user);
    v.ended = nullptr;
    v.stream_slot = -1;
    v.handle = 0;
    m->playing[i].store(0, std::memory_order_release);
}

void start_voice(kel_mixer *m, const Command &c) {
    // A free voice, the lowest; otherwise the one begun first among those
    // of the same priority or lower.
    int chosen = -1;
    for (int i = 0; i < m->voice_count; ++i)
        if (m->voices[i].handle == 0) {
            chosen = i;
            break;
        }
    if (chosen < 0) {
        for (int i = 0; i < m->voice_count; ++i) {
            const Voice &v = m->voices[i];
            if (v.priority <= c.params.priority && (chosen < 0 || v.handle < m->voices[chosen].handle)) chosen = i;
        }
    }
    if (chosen < 0) {
        release_stream(m, c.stream_slot);
        if (c.ended != nullptr) c.ended(c.user);
        return;
    }
    if (m->voices[chosen].handle != 0) free_voice(m, chosen);
    Voice &v = m->voices[chosen];
    const kel_voice_params &p = c.params;
    v.handle = c.handle;
    v.sound = c.sound;
    v.stream_slot = c.stream_slot;
    v.stream = c.stream;
    v.user = c.user;
    v.ended = c.ended;
    v.stream_rate = c.value;
    if (c.stream_slot >= 0) {
        StreamBuffer &b = *m->stream_buffers[c.stream_slot];
        b.have = 0;
        b.ended = false;
    }
    v.pos = 0;
    v.delay = p.delay;
    v.looping = p.loop != KEL_LOOP_NONE;
    v.loop_start = p.loop == KEL_LOOP_RANGE ? p.loop_start : 0;
    v.end = p.loop == KEL_LOOP_RANGE ? p.loop_end : c.sound != nullptr ? c.sound->frames : 0;
    v.paused = false;
    v.volume = p.volume;
    v.pan = p.pan;
    v.priority = p.priority;
    v.resample = p.resample;
    v.rate = p.rate;
    set_gains(v);
    set_step(v, m->rate);
    m->playing[chosen].store(c.handle, std::memory_order_release);
}

Voice *find_voice(kel_mixer *m, int32_t handle) {
    for (int i = 0; i < m->voice_count; ++i)
        if (m->voices[i].handle == handle) return &m->voices[i];
    return nullptr;
}

void apply(kel_mixer *m, const Command &c) {
    if (c.op == Op::play) {
        start_voice(m, c);
        m->started.store(c.handle, std::memory_order_release);
        return;
    }
    if (c.op == Op::master) {
        m->master = c.value;
        return;
    }
    Voice *v = find_voice(m, c.handle);
    if (v == nullptr) return;
    switch (c.op) {
        case Op::stop: free_voice(m, static_cast<int>(v - m->voices)); break;
        case Op::pause: v->paused = c.value != 0; break;
        case Op::volume:
            v->volume = static_cast<uint8_t>(c.value);
            set_gains(*v);
            break;
        case Op::pan:
            v->pan = static_cast<uint8_t>(c.value);
            set_gains(*v);
            break;
        case Op::rate:
            v->rate = c.value;
            set_step(*v, m->rate);
            break;
        default: break;
    }
}

// A sample of frame f, channel ch, as a 16-bit value.
template <int Bits, int Channels>
inline int32_t sample(const void *samples, uint32_t f, int ch) {
    if constexpr (Bits == 8)
        return (static_cast<int32_t>(static_cast<const uint8_t *>(samples)[static_cast<size_t>(f) * Channels + ch]) - 128) * 256;
    else
        return static_cast<const int16_t *>(samples)[static_cast<size_t>(f) * Channels + ch];
}

// Sums n output frames of a voice into acc (left, right), its position
// moving on by step after each. Every frame's floor(pos) lies below the
// voice's end; the next frame of linear interpolation is floor(pos) + 1,
// or next where next is not ~0u (the last frame before the end).
template <int Bits, int Channels, bool Linear>
void mix_run(const void *samples, uint64_t &pos_io, uint64_t step, int32_t gl, int32_t gr, int32_t *acc, uint32_t n, uint32_t next) {
    uint64_t pos = pos_io;
    for (uint32_t i = 0; i < n; ++i, pos += step, acc += 2) {
        const uint32_t f = static_cast<uint32_t>(pos >> 32);
        int32_t left, right;
        if constexpr (Linear) {
            const uint32_t g = next != ~0u ? next : f + 1;
            const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(pos) >> 17);
            const int32_t a0 = sample<Bits, Channels>(samples, f, 0), b0 = sample<Bits, Channels>(samples, g, 0);
            left = a0 + (((b0 - a0) * w) >> 15);
            if constexpr (Channels == 2) {
                const int32_t a1 = sample<Bits, Channels>(samples, f, 1), b1 = sample<Bits, Channels>(samples, g, 1);
                right = a1 + (((b1 - a1) * w) >> 15);
            } else {
                right = left;
            }
        } else {
            left = sample<Bits, Channels>(samples, f, 0);
            right = Channels == 2 ? sample<Bits, Channels>(samples, f, Channels - 1) : left;
        }
        acc[0] += (left * gl) >> 16;
        acc[1] += (right * gr) >> 16;
    }
    pos_io = pos;
}

using RunFunction = void (*)(const void *, uint64_t &, uint64_t, int32_t, int32_t, int32_t *, uint32_t, uint32_t);

RunFunction run_function(const kel_sound *s, uint8_t resample) {
    const bool linear = resample == KEL_RESAMPLE_LINEAR;
    if (s->bits == 8) {
        if (s->channels == 1) return linear ? mix_run<8, 1, true> : mix_run<8, 1, false>;
        return linear ? mix_run<8, 2, true> : mix_run<8, 2, false>;
    }
    if (s->channels == 1) return linear ? mix_run<16, 1, true> : mix_run<16, 1, false>;
    return linear ? mix_run<16, 2, true> : mix_run<16, 2, false>;
}

// Output frames, from position pos on by step, whose floor(pos) lies below
// limit (a frame number); at most n.
uint32_t frames_before(uint64_t pos, uint64_t step, uint32_t limit, uint32_t n) {
    const uint64_t stop = static_cast<uint64_t>(limit) << 32;
    if (pos >= stop) return 0;
    const uint64_t k = (stop - pos + step - 1) / step;
    return k < n ? static_cast<uint32_t>(k) : n;
}

// Sums the output frames [done, n) of stream voice i into acc, fetching
// frames from its function as its buffer runs low; true when it sounded.
bool mix_stream(kel_mixer *m, int i, int32_t *acc, uint32_t done, uint32_t n) {
    Voice &v = m->voices[i];
    StreamBuffer &b = *m->stream_buffers[v.stream_slot];
    const RunFunction run = v.resample == KEL_RESAMPLE_LINEAR ? mix_run<16, 2, true> : mix_run<16, 2, false>;
    bool sounded = false;
    while (done < n) {
        // Drop what has been played; fetch more once half is gone.
        const uint32_t played = static_cast<uint32_t>(v.pos >> 32) < b.have ? static_cast<uint32_t>(v.pos >> 32) : b.have;
        if (played > 0) {
            std::memmove(b.frames, b.frames + 2 * played, sizeof(int16_t) * 2 * (b.have - played));
            b.have -= played;
            v.pos -= static_cast<uint64_t>(played) << 32;
        }
        if (!b.ended && b.have < stream_frames / 2) {
            const int32_t want = static_cast<int32_t>(stream_frames - b.have);
            int32_t got = v.stream(v.user, b.frames + 2 * b.have, want);
            if (got < 0) got = 0;
            if (got > want) got = want;
            b.ended = got < want;
            b.have += static_cast<uint32_t>(got);
        }
        if (static_cast<uint32_t>(v.pos >> 32) >= b.have) {
            if (b.ended) {
                free_voice(m, i);
                break;
            }
            continue;
        }
        // While more is to come, every frame's next frame is in the buffer;
        // at the end, the last frame is its own next.
        uint32_t k = frames_before(v.pos, v.step, b.have - 1, n - done);
        if (k > 0) {
            run(b.frames, v.pos, v.step, v.gain_left, v.gain_right, acc + 2 * done, k, ~0u);
        } else if (b.ended) {
            k = frames_before(v.pos, v.step, b.have, n - done);
            run(b.frames, v.pos, v.step, v.gain_left, v.gain_right, acc + 2 * done, k, b.have - 1);
        } else {
            break;  // not reached: a stream that goes on has half a buffer ahead
        }
        done += k;
        sounded = true;
    }
    return sounded;
}

// Sums up to n output frames of voice i into acc; true when it sounded.
bool mix_voice(kel_mixer *m, int i, int32_t *acc, uint32_t n) {
    Voice &v = m->voices[i];
    if (v.delay >= n) {
        v.delay -= n;
        return false;
    }
    uint32_t done = v.delay;
    v.delay = 0;
    if (v.stream_slot >= 0) return mix_stream(m, i, acc, done, n);
    const RunFunction run = run_function(v.sound, v.resample);
    const uint32_t tail_next = v.looping ? v.loop_start : v.end - 1;
    bool sounded = false;
    while (done < n) {
        if (static_cast<uint32_t>(v.pos >> 32) >= v.end) {
            if (!v.looping) {
                free_voice(m, i);
                break;
            }
            // Back by the loop's length, keeping the fraction.
            const uint64_t span = static_cast<uint64_t>(v.end - v.loop_start) << 32;
            v.pos -= (v.pos - (static_cast<uint64_t>(v.loop_start) << 32)) / span * span;
            continue;
        }
        // The frames before the last one, then those on the last one.
        uint32_t k = frames_before(v.pos, v.step, v.end - 1, n - done);
        if (k > 0) {
            run(v.sound->samples, v.pos, v.step, v.gain_left, v.gain_right, acc + 2 * done, k, ~0u);
        } else {
            k = frames_before(v.pos, v.step, v.end, n - done);
            run(v.sound->samples, v.pos, v.step, v.gain_left, v.gain_right, acc + 2 * done, k, tail_next);
        }
        done += k;
        sounded = true;
    }
    return sounded;
}

}  // namespace

int32_t mixer_rate(const kel_mixer *m) { return m->rate; }

namespace {

int16_t saturate16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Queues command c; false with the failure recorded when the queue is full.
bool post(kel_mixer *m, const Command &c) {
    const uint32_t head = m->head.load(std::memory_order_relaxed);
    if (head - m->tail.load(std::memory_order_acquire) >= KEL_MIX_QUEUE) {
        set_error(KEL_ERR_TOO_LARGE, nullptr, "%d calls wait for the next kmix already", KEL_MIX_QUEUE);
        return false;
    }
    m->queue[head % KEL_MIX_QUEUE] = c;
    m->head.store(head + 1, std::memory_order_release);
    return true;
}

void post_value(kel_mixer *m, Op op, int32_t handle, int32_t value) {
    if (m == nullptr || handle <= 0) return;
    Command c{};
    c.op = op;
    c.handle = handle;
    c.value = value;
    post(m, c);
}

}  // namespace

}  // namespace kel

extern "C" {

KEL_API void kvoice_defaults(kel_voice_params *p) noexcept {
    if (p == nullptr) return;
    *p = kel_voice_params{};
    p->volume = 255;
    p->pan = 128;
    p->priority = 128;
    p->resample = KEL_RESAMPLE_LINEAR;
    p->loop = KEL_LOOP_NONE;
}

KEL_API kel_mixer *kmixer_create(int32_t rate, int32_t voices) noexcept {
    if ((rate != 11025 && rate != 22050 && rate != 44100 && rate != 48000) || voices < 1 || voices > KEL_MIX_VOICES_MAX) {
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "a mixer of %d voices at %d Hz cannot be made", static_cast<int>(voices),
                       static_cast<int>(rate));
        return nullptr;
    }
    // malloc and a constructor that cannot throw: the nothrow form of new
    // throws and catches inside the C++ runtime, which a program short of
    // memory may not survive.
    void *area = std::malloc(sizeof(kel_mixer));
    kel_mixer *m = area != nullptr ? new (area) kel_mixer : nullptr;
    if (m == nullptr) {
        kel::set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a mixer");
        return nullptr;
    }
    m->rate = rate;
    m->voice_count = voices;
    return m;
}

KEL_API void kmixer_free(kel_mixer *m) noexcept {
    if (m == nullptr) return;
    m->~kel_mixer();
    std::free(m);
}

KEL_API void kmixer_set_volume(kel_mixer *m, uint8_t volume) noexcept {
    if (m == nullptr) return;
    kel::Command c{};
    c.op = kel::Op::master;
    c.value = kel::scale_256(volume);
    kel::post(m, c);
}

KEL_API int32_t kplaysound(kel_mixer *m, const kel_sound *s, const kel_voice_params *p) noexcept {
    kel_voice_params defaults;
    kvoice_defaults(&defaults);
    if (p == nullptr) p = &defaults;
    if (m == nullptr) {
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "no mixer (null)");
        return -1;
    }
    if (!kel::sound_well_formed(s)) {
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "not a sound that can be played (rate, channels, bits, samples or loop)");
        return -1;
    }
    if (!kel::voice_params_ok(s, *p)) {
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "a rate, resampling or loop out of range");
        return -1;
    }
    if (m->next_handle == INT32_MAX) {
        kel::set_error(KEL_ERR_TOO_LARGE, nullptr, "this mixer has given every handle");
        return -1;
    }
    kel::Command c{};
    c.op = kel::Op::play;
    c.handle = m->next_handle;
    c.sound = s;
    c.params = *p;
    c.stream_slot = -1;
    if (!kel::post(m, c)) return -1;
    return m->next_handle++;
}

KEL_API int32_t kplaystream(kel_mixer *m, kel_stream_function f, void *user, int32_t rate, const kel_voice_params *p) noexcept {
    return kel::play_stream(m, f, user, rate, p, nullptr);
}

}  // extern "C"

int32_t kel::play_stream(kel_mixer *m, kel_stream_function f, void *user, int32_t rate, const kel_voice_params *p, void (*ended)(void *)) {
    kel_voice_params defaults;
    kvoice_defaults(&defaults);
    if (p == nullptr) p = &defaults;
    if (m == nullptr || f == nullptr) {
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "no %s (null)", m == nullptr ? "mixer" : "stream function");
        return -1;
    }
    if (rate < 1 || rate > kel::highest_stream_rate || p->rate < 0 || p->rate > kel::highest_voice_rate ||
        p->resample > KEL_RESAMPLE_NEAREST || p->loop != KEL_LOOP_NONE) {
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "a stream rate, resampling or loop out of range");
        return -1;
    }
    if (m->next_handle == INT32_MAX) {
        kel::set_error(KEL_ERR_TOO_LARGE, nullptr, "this mixer has given every handle");
        return -1;
    }
    int slot = -1;
    for (int i = 0; i < KEL_MIX_STREAMS && slot < 0; ++i)
        if (m->stream_owner[i].load(std::memory_order_acquire) == 0) slot = i;
    if (slot < 0) {
        kel::set_error(KEL_ERR_TOO_LARGE, nullptr, "all %d streams of the mixer play already", KEL_MIX_STREAMS);
        return -1;
    }
    if (m->stream_buffers[slot] == nullptr) {
        m->stream_buffers[slot] = static_cast<kel::StreamBuffer *>(std::calloc(1, sizeof(kel::StreamBuffer)));
        if (m->stream_buffers[slot] == nullptr) {
            kel::set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a stream's buffer");
            return -1;
        }
    }
    kel::Command c{};
    c.op = kel::Op::play;
    c.handle = m->next_handle;
    c.value = rate;
    c.params = *p;
    c.stream = f;
    c.user = user;
    c.ended = ended;
    c.stream_slot = slot;
    m->stream_owner[slot].store(c.handle, std::memory_order_relaxed);
    if (!kel::post(m, c)) {
        m->stream_owner[slot].store(0, std::memory_order_relaxed);
        return -1;
    }
    return m->next_handle++;
}

extern "C" {

KEL_API void kvoice_stop(kel_mixer *m, int32_t voice) noexcept { kel::post_value(m, kel::Op::stop, voice, 0); }

KEL_API void kvoice_pause(kel_mixer *m, int32_t voice, int32_t paused) noexcept { kel::post_value(m, kel::Op::pause, voice, paused != 0); }

KEL_API void kvoice_set_volume(kel_mixer *m, int32_t voice, uint8_t volume) noexcept { kel::post_value(m, kel::Op::volume, voice, volume); }

KEL_API void kvoice_set_pan(kel_mixer *m, int32_t voice, uint8_t pan) noexcept { kel::post_value(m, kel::Op::pan, voice, pan); }

KEL_API void kvoice_set_rate(kel_mixer *m, int32_t voice, int32_t rate) noexcept {
    if (rate < 0 || rate > kel::highest_voice_rate) return;
    kel::post_value(m, kel::Op::rate, voice, rate);
}

KEL_API int32_t kvoice_playing(kel_mixer *m, int32_t voice) noexcept {
    if (m == nullptr || voice <= 0 || voice >= m->next_handle) return 0;
    if (voice > m->started.load(std::memory_order_acquire)) return 1;  // waits in the queue
    for (int i = 0; i < m->voice_count; ++i)
        if (m->playing[i].load(std::memory_order_acquire) == voice) return 1;
    return 0;
}

KEL_API int32_t kmix(kel_mixer *m, int16_t *out, int32_t frames) noexcept {
    if (m == nullptr || (out == nullptr && frames > 0) || frames < 0) {
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "kmix of %d frames into %s", static_cast<int>(frames), out == nullptr ? "null" : "a buffer");
        return -1;
    }
    const uint32_t head = m->head.load(std::memory_order_acquire);
    for (uint32_t t = m->tail.load(std::memory_order_relaxed); t != head; ++t) kel::apply(m, m->queue[t % KEL_MIX_QUEUE]);
    m->tail.store(head, std::memory_order_release);

    bool sounded[KEL_MIX_VOICES_MAX] = {};
    int32_t acc[2 * kel::chunk_frames];
    for (int32_t at = 0; at < frames;) {
        const uint32_t n = static_cast<uint32_t>(frames - at) < kel::chunk_frames ? static_cast<uint32_t>(frames - at) : kel::chunk_frames;
        std::memset(acc, 0, sizeof(int32_t) * 2 * n);
        for (int i = 0; i < m->voice_count; ++i)
            if (m->voices[i].handle != 0 && !m->voices[i].paused && kel::mix_voice(m, i, acc, n)) sounded[i] = true;
        int16_t *o = out + 2 * static_cast<size_t>(at);
        for (uint32_t k = 0; k < 2 * n; ++k) o[k] = kel::saturate16((static_cast<int64_t>(acc[k]) * m->master) >> 8);
        at += static_cast<int32_t>(n);
    }
    int32_t count = 0;
    for (int i = 0; i < m->voice_count; ++i) count += sounded[i];
    return count;
}

}  // extern "C"
