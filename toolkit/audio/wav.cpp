// WAV files: RIFF WAVE with PCM samples, read and written.
#include <bit>
#include <cstring>

#include "audio/sound.h"
#include "core/endian.h"
#include "core/error.h"
#include "formats/entry_points.h"

namespace kel {

namespace {

// Reads PCM WAV files into sound records and writes such records out. decode_wav first walks the
// chunk list, where read_format checks the fmt body and the data chunk is only located; once both
// are known it allocates, seeks back and reads the samples in one go. Because of that split, data
// may come before fmt. save_wav writes a fixed 44-byte header and the samples, and relies on
// ksavewav having checked the record. le16_samples also serves the VOC decoder.
constexpr uint16_t format_pcm = 1;
constexpr uint16_t format_extensible = 0xFFFE;
// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE after its first two bytes
// (which hold the format code): the same for every code.
constexpr uint8_t guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint32_t lowest_rate = 4000, highest_rate = 96000;

const char *format_name(uint32_t code) {
    switch (code) {
        case 2: return "ADPCM";
        case 3: return "IEEE floating point";
        case 6: return "A-law";
        case 7: return "mu-law";
        case 0x11: return "IMA ADPCM";
        case 0x31: return "GSM 6.10";
        case 0x50: return "MPEG";
        case 0x55: return "MPEG layer 3";
        default: return nullptr;
    }
}

struct WavFormat {
    uint32_t channels = 0, rate = 0, bits = 0;
};

// Reads the fmt chunk's body of size bytes; false with the failure recorded.
bool read_format(Reader &in, uint32_t size, WavFormat *f) {
    uint8_t b[40] = {};
    if (size < 16) {
        set_error(KEL_ERR_FORMAT, nullptr, "the fmt chunk holds %u bytes (16 at least)", static_cast<unsigned>(size));
        return false;
    }
    // Reads at most the 40 bytes that an extensible format needs, and fewer when the chunk is
    // smaller.
    const size_t want = size < sizeof b ? size : sizeof b;
    if (!in.read_exact(b, want)) {
        set_error(KEL_ERR_FORMAT, nullptr, "cut short in the fmt chunk");
        return false;
    }
    uint32_t code = get_le16(b);
    if (code == format_extensible) {
        // The length test comes first: in a shorter chunk the fields after it would be zeros from
        // the buffer, not from the file.
        if (want < 40 || get_le16(b + 16) < 22 || std::memcmp(b + 26, guid_tail, sizeof guid_tail) != 0) {
            set_error(KEL_ERR_UNSUPPORTED, nullptr, "an extensible format without a known sub-format is not read");
            return false;
        }
        // The sub-format's first two bytes hold the real code, so PCM in an extensible header goes
        // on like plain PCM.
        code = get_le16(b + 24);
    }
    if (code != format_pcm) {
        const char *what = format_name(code);
        if (what != nullptr)
            set_error(KEL_ERR_UNSUPPORTED, nullptr, "format %u (%s) is not read", static_cast<unsigned>(code), what);
        else
            set_error(KEL_ERR_UNSUPPORTED, nullptr, "format %u is not read", static_cast<unsigned>(code));
        return false;
    }
    f->channels = get_le16(b + 2);
    f->rate = get_le32(b + 4);
    const uint32_t align = get_le16(b + 12);
    f->bits = get_le16(b + 14);
    if (f->bits != 8 && f->bits != 16) {
        set_error(KEL_ERR_UNSUPPORTED, nullptr, "%u-bit samples are not read (8 or 16)", static_cast<unsigned>(f->bits));
        return false;
    }
    if (f->channels != 1 && f->channels != 2) {
        set_error(KEL_ERR_UNSUPPORTED, nullptr, "%u channels are not read (1 or 2)", static_cast<unsigned>(f->channels));
        return false;
    }
    if (f->rate < lowest_rate || f->rate > highest_rate) {
        set_error(KEL_ERR_UNSUPPORTED, nullptr, "a rate of %u Hz is not read (%u to %u)", static_cast<unsigned>(f->rate),
                  static_cast<unsigned>(lowest_rate), static_cast<unsigned>(highest_rate));
        return false;
    }
    // The stored frame size must match the computed one: 16-bit stereo needs 2 * 2 = 4. decode_wav
    // cuts the data by the computed size, so frames laid out in another way would come out
    // garbled.
    if (align != sound_frame_bytes(static_cast<int>(f->channels), static_cast<int>(f->bits))) {
        set_error(KEL_ERR_FORMAT, nullptr, "a frame of %u bytes does not hold %u channels of %u bits", static_cast<unsigned>(align),
                  static_cast<unsigned>(f->channels), static_cast<unsigned>(f->bits));
        return false;
    }
    // Chunks are padded to an even length: of a body of 41 bytes, 40 are read above and 1 + 1
    // skipped here.
    in.skip(size - want + (size & 1));  // the rest of the chunk, as far as it is there
    return true;
}

}  // namespace

void le16_samples(int16_t *dst, const uint8_t *src, size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        // Little-endian machines need no conversion, so samples read in place are left alone;
        // memmove allows the ranges to overlap.
        if (static_cast<const void *>(dst) != src) std::memmove(dst, src, count * 2);
    } else {
        // This works in place too, since both bytes of a sample are read before the result is
        // stored over them.
        for (size_t i = 0; i < count; ++i) dst[i] = get_le16s(src + 2 * i);
    }
}

kel_sound *decode_wav(Reader &in) {
    uint8_t riff[12];
    if (!in.read_exact(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return nullptr;
    WavFormat f;
    bool have_format = false, have_data = false;
    uint64_t data_at = 0, data_bytes = 0;
    // The chunks in any order; only the first fmt and data chunks count.
    // The RIFF size is not trusted: writers that stream leave it wrong.
    uint8_t head[8];
    while (in.read_exact(head, sizeof head)) {
        const uint32_t size = get_le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0 && !have_format) {
            if (!read_format(in, size, &f)) return nullptr;
            have_format = true;
            continue;
        }
        if (std::memcmp(head, "data", 4) == 0 && !have_data) {
            have_data = true;
            data_at = in.position();
            // A size that runs past the end of the file is cut to what is there, so such a file
            // still gives its samples.
            data_bytes = size < in.remaining() ? size : in.remaining();
        }
        // Added in 64 bits: 0xFFFFFFFF plus its pad byte would wrap to 0 in 32 bits, and the loop
        // would take samples for chunk headers.
        if (!in.skip(static_cast<uint64_t>(size) + (size & 1))) break;
    }
    if (!have_format) {
        set_error(KEL_ERR_FORMAT, nullptr, "no fmt chunk");
        return nullptr;
    }
    if (!have_data) {
        set_error(KEL_ERR_FORMAT, nullptr, "no data chunk");
        return nullptr;
    }
    const int channels = static_cast<int>(f.channels), bits = static_cast<int>(f.bits);
    const uint32_t frame_bytes = sound_frame_bytes(channels, bits);
    // Rounds down to whole frames: 10 bytes of 4-byte frames are 2 frames, and 8 bytes are read.
    const uint64_t frames = data_bytes / frame_bytes;
    kel_sound *s = sound_create(static_cast<int32_t>(f.rate), channels, bits, frames);
    if (s == nullptr) return nullptr;
    const size_t bytes = static_cast<size_t>(frames * frame_bytes);
    uint8_t *samples = static_cast<uint8_t *>(s->samples);
    if (!in.seek_to(data_at) || !in.read_exact(samples, bytes)) {
        kfreesound(s);
        set_error(KEL_ERR_IO, nullptr, "the samples cannot be read");
        return nullptr;
    }
    if (bits == 16) le16_samples(static_cast<int16_t *>(s->samples), samples, bytes / 2);
    return s;
}

// The loop points are not written, so a sound saved and loaded again has none.
void save_wav(SaveFile &out, const kel_sound *s) {
    const uint32_t frame_bytes = sound_frame_bytes(s->channels, s->bits);
    const uint64_t bytes = static_cast<uint64_t>(s->frames) * frame_bytes;
    // 36 header bytes and a pad byte must fit the RIFF size too.
    if (bytes > 0xFFFFFFFFull - 37) {
        set_error(KEL_ERR_TOO_LARGE, nullptr, "%u frames are more than a WAV file holds", static_cast<unsigned>(s->frames));
        return;
    }
    const uint32_t data = static_cast<uint32_t>(bytes);
    uint8_t head[44];
    std::memcpy(head, "RIFF", 4);
    // Counts what follows these first 8 bytes, padding included: 5 data bytes give 36 + 5 + 1 =
    // 42, in a file of 50. The data chunk's own size below stays 5.
    put_le32(head + 4, 36 + data + (data & 1));
    std::memcpy(head + 8, "WAVEfmt ", 8);
    put_le32(head + 16, 16);
    put_le16(head + 20, format_pcm);
    put_le16(head + 22, static_cast<uint16_t>(s->channels));
    put_le32(head + 24, static_cast<uint32_t>(s->rate));
    put_le32(head + 28, static_cast<uint32_t>(s->rate) * frame_bytes);
    put_le16(head + 32, static_cast<uint16_t>(frame_bytes));
    put_le16(head + 34, static_cast<uint16_t>(s->bits));
    std::memcpy(head + 36, "data", 4);
    put_le32(head + 40, data);
    out.write(head, sizeof head);
    if (s->bits == 8 || std::endian::native == std::endian::little) {
        out.write(s->samples, data);
    } else {
        const int16_t *p = static_cast<const int16_t *>(s->samples);
        // Each sample goes through a small buffer, because the caller's sound is const and must
        // keep its byte order.
        for (uint32_t i = 0; i < data / 2; ++i) {
            uint8_t le[2];
            put_le16(le, static_cast<uint16_t>(p[i]));
            out.write(le, 2);
        }
    }
    if (data & 1) {
        const uint8_t pad = 0;
        out.write(&pad, 1);
    }
}

}  // namespace kel

extern "C" {

KEL_API kel_sound *kloadwav(const char *name) noexcept { return kel::load_named(name, "WAV", kel::decode_wav); }

KEL_API kel_sound *kloadwav_mem(const void *data, size_t size) noexcept { return kel::load_memory(data, size, "WAV", kel::decode_wav); }

KEL_API int32_t ksavewav(const char *name, const kel_sound *s) noexcept {
    // save_wav reads the record without checks, so null, other formats and missing samples must be
    // stopped here, before save_named is called.
    if (!kel::sound_well_formed(s)) {
        kel::set_error(KEL_ERR_ARGUMENT, name, "not a sound that can be saved (rate, channels, bits or samples)");
        return 1;
    }
    return kel::save_named(name, 1, [&](kel::SaveFile &out) { kel::save_wav(out, s); });
}

}  // extern "C"
