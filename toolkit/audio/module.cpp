// Tracker modules (MOD, S3M, XM, IT and the others libopenmpt reads),
// played as a stream voice of the mixer at the mixer's own rate.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <new>

#include "audio/mixer.h"
#include "core/error.h"
#include "formats/entry_points.h"

#if KELOS2_MODULES
#include <libopenmpt/libopenmpt.h>
#endif

namespace kel {
namespace {
#if KELOS2_MODULES
// The largest module file read: far above any tracker's, bounded so that
// a damaged size cannot take the memory.
constexpr uint64_t largest_module_bytes = 256u << 20;
#endif
// libopenmpt's frames depend on how many each call asks for: it is always
// asked for this many, whatever the mixer fetches.
constexpr uint32_t render_frames = 1024;
}  // namespace
}  // namespace kel

struct kel_module {
#if KELOS2_MODULES
    openmpt_module *mod = nullptr;
#endif
    int32_t length_ms = 0;
    int32_t rate = 0;                  // of the stream playing it
    // The piece rendered last, [0, have) frames of 16-bit stereo, and how
    // many of them the stream has given.
    int16_t piece[2 * kel::render_frames];
    uint32_t have = 0, given = 0;
    std::atomic<bool> playing{false};  // from kplaymodule until its voice ends
    // Written by the thread that mixes, read by any.
    std::atomic<int32_t> order{0}, row{0}, position_ms{0};
    // Asked by the program, taken by the thread that mixes (-1: none).
    std::atomic<int32_t> seek_ms{-1};
};

#if KELOS2_MODULES

namespace kel {
namespace {

kel_module *decode_module(Reader &in) {
    const uint64_t size = in.remaining();
    if (size > largest_module_bytes) {
        set_error(KEL_ERR_TOO_LARGE, nullptr, "a module of %llu bytes is more than the %llu read", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(largest_module_bytes));
        return nullptr;
    }
    uint8_t *bytes = static_cast<uint8_t *>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (bytes == nullptr) {
        set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a module of %llu bytes", static_cast<unsigned long long>(size));
        return nullptr;
    }
    const size_t got = in.read(bytes, static_cast<size_t>(size));
    // malloc and a constructor that cannot throw, as for the mixer.
    void *area = std::malloc(sizeof(kel_module));
    kel_module *m = area != nullptr ? new (area) kel_module : nullptr;
    if (m == nullptr) {
        std::free(bytes);
        set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a module");
        return nullptr;
    }
    int error = 0;
    m->mod = openmpt_module_create_from_memory2(bytes, got, openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, &error,
                                                nullptr, nullptr);
    std::free(bytes);
    if (m->mod == nullptr) {
        m->~kel_module();
        std::free(m);
        if (error == OPENMPT_ERROR_OUT_OF_MEMORY) set_error(KEL_ERR_MEMORY, nullptr, "out of memory for a module");
        return nullptr;  // not a module: recorded by the caller
    }
    // No dither: the same frames on every run, for a recorded game's sound
    // to be tested like its pictures.
    openmpt_module_ctl_set_integer(m->mod, "dither", 0);
    const double length = openmpt_module_get_duration_seconds(m->mod) * 1000.0;
    m->length_ms = length > 2147483647.0 ? 2147483647 : static_cast<int32_t>(length);
    return m;
}

// The stream of a playing module: libopenmpt's frames at the mixer's rate.
int32_t module_stream(void *user, int16_t *out, int32_t frames) {
    kel_module &m = *static_cast<kel_module *>(user);
    const int32_t seek = m.seek_ms.exchange(-1, std::memory_order_acq_rel);
    if (seek >= 0) {
        openmpt_module_set_position_seconds(m.mod, seek / 1000.0);
        m.have = m.given = 0;
    }
    int32_t done = 0;
    while (done < frames) {
        if (m.given == m.have) {
            if (m.have != 0 && m.have < render_frames) break;  // the module ended
            m.have = static_cast<uint32_t>(openmpt_module_read_interleaved_stereo(m.mod, m.rate, render_frames, m.piece));
            m.given = 0;
            m.order.store(openmpt_module_get_current_order(m.mod), std::memory_order_relaxed);
            m.row.store(openmpt_module_get_current_row(m.mod), std::memory_order_relaxed);
            const double at = openmpt_module_get_position_seconds(m.mod) * 1000.0;
            m.position_ms.store(at > 2147483647.0 ? 2147483647 : static_cast<int32_t>(at), std::memory_order_relaxed);
            if (m.have == 0) break;
        }
        const uint32_t n = std::min(m.have - m.given, static_cast<uint32_t>(frames - done));
        std::memcpy(out + 2 * done, m.piece + 2 * m.given, sizeof(int16_t) * 2 * n);
        m.given += n;
        done += static_cast<int32_t>(n);
    }
    return done;
}

void module_ended(void *user) { static_cast<kel_module *>(user)->playing.store(false, std::memory_order_release); }

}  // namespace
}  // namespace kel

#endif

#if !KELOS2_MODULES
namespace {

kel_module *modules_not_built(const char *name) {
    kel::set_error(KEL_ERR_UNSUPPORTED, name, "tracker modules are not read by this build (it has no libopenmpt)");
    return nullptr;
}

}  // namespace
#endif

extern "C" {

KEL_API kel_module *kloadmodule(const char *name) noexcept {
#if KELOS2_MODULES
    return kel::load_named(name, "tracker module", kel::decode_module);
#else
    return modules_not_built(name);
#endif
}

KEL_API kel_module *kloadmodule_mem(const void *data, size_t size) noexcept {
#if KELOS2_MODULES
    return kel::load_memory(data, size, "tracker module", kel::decode_module);
#else
    (void)data, (void)size;
    return modules_not_built(kel::memory_input_name);
#endif
}

KEL_API void kfreemodule(kel_module *mod) noexcept {
    if (mod == nullptr) return;
#if KELOS2_MODULES
    openmpt_module_destroy(mod->mod);
#endif
    mod->~kel_module();
    std::free(mod);
}

KEL_API int32_t kplaymodule(kel_mixer *m, kel_module *mod, int32_t repeats, const kel_voice_params *p) noexcept {
#if KELOS2_MODULES
    if (m == nullptr || mod == nullptr || repeats < -1) {
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "%s", repeats < -1 ? "repeats below -1" : "no mixer or module (null)");
        return -1;
    }
    if (mod->playing.load(std::memory_order_acquire)) {
        kel::set_error(KEL_ERR_ARGUMENT, nullptr, "the module plays already");
        return -1;
    }
    // Nothing mixes it now: the calling thread may set it up.
    mod->rate = kel::mixer_rate(m);
    openmpt_module_set_repeat_count(mod->mod, repeats);
    const int32_t from = mod->seek_ms.exchange(-1, std::memory_order_acq_rel);
    openmpt_module_set_position_seconds(mod->mod, from > 0 ? from / 1000.0 : 0.0);
    mod->have = mod->given = 0;
    mod->order.store(openmpt_module_get_current_order(mod->mod), std::memory_order_relaxed);
    mod->row.store(openmpt_module_get_current_row(mod->mod), std::memory_order_relaxed);
    mod->position_ms.store(from > 0 ? from : 0, std::memory_order_relaxed);
    mod->playing.store(true, std::memory_order_release);
    const int32_t handle = kel::play_stream(m, kel::module_stream, mod, mod->rate, p, kel::module_ended);
    if (handle < 0) mod->playing.store(false, std::memory_order_release);
    return handle;
#else
    (void)m, (void)mod, (void)repeats, (void)p;
    modules_not_built(nullptr);
    return -1;
#endif
}

KEL_API void kmodule_seek(kel_module *mod, int32_t ms) noexcept {
    if (mod != nullptr && ms >= 0) mod->seek_ms.store(ms, std::memory_order_release);
}

KEL_API int32_t kmodule_position(const kel_module *mod, int32_t *order, int32_t *row) noexcept {
    if (mod == nullptr) return -1;
    if (order != nullptr) *order = mod->order.load(std::memory_order_relaxed);
    if (row != nullptr) *row = mod->row.load(std::memory_order_relaxed);
    return mod->position_ms.load(std::memory_order_relaxed);
}

KEL_API int32_t kmodule_length(const kel_module *mod) noexcept { return mod != nullptr ? mod->length_ms : -1; }

}  // extern "C"
