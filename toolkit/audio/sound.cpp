// The sound record, the sound limit and the WAV saver's checks.
#include "audio/sound.h"

#include <atomic>
#include <cinttypes>
#include <cstdlib>

#include "core/error.h"

namespace kel {

namespace {

// Makes and releases sound records and keeps the frame limit that loads are held to. sound_create
// asks sound_allowed before it computes a size, so a refused sound never reaches malloc. The limit
// is one atomic shared by its setter, its getter and the loading threads, and a check already
// under way keeps the value it has read.
constexpr uint32_t default_sound_limit = 0xFFFFFFFFu;
// A setting read by loads that may run in several threads.
std::atomic<uint32_t> sound_limit{default_sound_limit};

// The samples start here in the record's heap area, aligned for 16-bit
// samples and beyond.
constexpr size_t samples_offset = (sizeof(kel_sound) + 15) / 16 * 16;

}  // namespace

bool sound_well_formed(const kel_sound *s) {
    if (s == nullptr || s->rate <= 0 || (s->channels != 1 && s->channels != 2) || (s->bits != 8 && s->bits != 16)) return false;
    if (s->frames > 0 && s->samples == nullptr) return false;
    if (s->loop_start == 0 && s->loop_end == 0) return true;
    // Start below end rules out an empty loop, and end may equal frames: for 100 frames, 0 to 100
    // passes and 100 to 100 does not.
    return s->loop_start < s->loop_end && s->loop_end <= s->frames;
}

bool sound_allowed(uint64_t frames) {
    const uint32_t limit = sound_limit.load(std::memory_order_relaxed);
    if (frames <= limit) return true;
    set_error(KEL_ERR_TOO_LARGE, nullptr, "a sound of %" PRIu64 " frames is more than the limit of %" PRIu32 " frames", frames,
              limit);
    return false;
}

kel_sound *sound_create(int32_t rate, int channels, int bits, uint64_t frames) {
    if (!sound_allowed(frames)) return nullptr;
    const uint64_t bytes = frames * sound_frame_bytes(channels, bits);
    if (bytes > SIZE_MAX - samples_offset) {
        set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a sound of %" PRIu64 " frames", frames);
        return nullptr;
    }
    void *area = std::malloc(samples_offset + static_cast<size_t>(bytes));
    if (area == nullptr) {
        set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a sound of %" PRIu64 " frames", frames);
        return nullptr;
    }
    kel_sound *s = static_cast<kel_sound *>(area);
    s->rate = rate;
    s->channels = static_cast<int16_t>(channels);
    s->bits = static_cast<int16_t>(bits);
    // The cast cannot lose bits: sound_allowed compared the count with a 32-bit limit, so it fits
    // whatever limit is set.
    s->frames = static_cast<uint32_t>(frames);
    s->loop_start = s->loop_end = 0;
    s->samples = static_cast<uint8_t *>(area) + samples_offset;
    return s;
}

}  // namespace kel

extern "C" {

// The samples lie in the record's own block, so this one call releases both; null is accepted.
KEL_API void kfreesound(kel_sound *s) noexcept { std::free(s); }

KEL_API void kel_set_sound_limit(uint32_t frames) noexcept { kel::sound_limit.store(frames, std::memory_order_relaxed); }

KEL_API uint32_t kel_sound_limit(void) noexcept { return kel::sound_limit.load(std::memory_order_relaxed); }

}  // extern "C"
