// Creative Voice Files (VOC): blocks of 8-bit and 16-bit PCM, silences and
// repeated sections.
#include <cstring>

#include "audio/sound.h"
#include "core/endian.h"
#include "core/error.h"
#include "formats/entry_points.h"

namespace kel {

namespace {

// Decodes a VOC file into one sound by walking its blocks twice with the same code. decode_voc
// checks the header, lets a first VocWalk without output settle the format and count the bytes,
// allocates that much, then rewinds and lets a second walk fill it. Both walks must take the same
// decisions, since the second writes without checking the buffer's size. Within a walk, the first
// sound block fixes the format, later ones must match it, and add_bytes alone moves the output
// position.
constexpr char signature[] = "Creative Voice File\x1A";
// sizeof counts the closing zero, which the file does not hold: 21 - 1 = 20 bytes to compare.
constexpr size_t signature_bytes = sizeof signature - 1;
constexpr size_t header_bytes = 26;
// A file may expand this many times its own size (its silences and
// repeated sections), and no more.
constexpr uint64_t expansion_limit = 65536;
// An 8-bit time constant of 0 gives 3906 Hz, just inside the lower bound; 245 gives 90909 Hz and
// passes, while 246 gives 100000 Hz and is refused.
constexpr uint32_t lowest_rate = 3900, highest_rate = 96000;
constexpr uint16_t endless = 0xFFFF;

// The rate of a time constant: numerator / (base - constant) Hz, rounded to
// the nearest (writers round the constant, so this gives their rate back).
uint32_t rate_of(uint32_t numerator, uint32_t divisor) { return (numerator + divisor / 2) / divisor; }

const char *codec_name(uint32_t codec) {
    switch (codec) {
        case 1: return "4-bit ADPCM";
        case 2: return "3-bit ADPCM";
        case 3: return "2-bit ADPCM";
        case 6: return "A-law";
        case 7: return "mu-law";
        case 0x200: return "4-bit ADPCM (Creative)";
        default: return "unknown";
    }
}

struct VocFormat {
    uint32_t rate = 0;
    int channels = 0, bits = 0;
};

// One walk over the blocks: counts the bytes of samples (out null), or
// copies them into out.
class VocWalk {
public:
    VocWalk(Reader &in, uint64_t input_bytes, uint8_t *out) : in_(in), limit_(input_bytes * expansion_limit), out_(out) {}

    // False with the failure recorded.
    bool run();

    const VocFormat &format() const { return format_; }
    uint64_t bytes() const { return bytes_; }
    uint64_t loop_start() const { return loop_start_; }
    uint64_t loop_end() const { return loop_end_; }

private:
    bool set_format(const VocFormat &f, unsigned block);
    bool add_samples(uint64_t n);
    bool add_silence(uint64_t frames);
    bool add_bytes(uint64_t n);

    Reader &in_;
    const uint64_t limit_;
    uint8_t *out_;
    VocFormat format_;
    bool have_format_ = false;
    uint64_t bytes_ = 0;
    uint64_t pending_silence_ = 0;  // frames of silence before the first sound block
    uint32_t silence_rate_ = 0;     // the rate of the first silence
    // Extended block 8, for the next block 1.
    bool extended_ = false;
    VocFormat extended_format_;
    uint32_t extended_packing_ = 0;
    // A repeated section: where its samples began, and how many more times.
    bool in_repeat_ = false;
    uint64_t repeat_from_ = 0;
    uint32_t repeat_count_ = 0;
    uint64_t loop_start_ = 0, loop_end_ = 0;
};

bool VocWalk::add_bytes(uint64_t n) {
    // Subtracting from the limit keeps the test from wrapping for a large n. bytes_ never exceeds
    // limit_, so the difference cannot go below zero.
    if (n > limit_ - bytes_) {
        set_error(KEL_ERR_TOO_LARGE, nullptr, "its silences and repeats come to more than %llu times its size",
                  static_cast<unsigned long long>(expansion_limit));
        return false;
    }
    bytes_ += n;
    return true;
}

bool VocWalk::set_format(const VocFormat &f, unsigned block) {
    if (f.rate < lowest_rate || f.rate > highest_rate) {
        set_error(KEL_ERR_UNSUPPORTED, nullptr, "a rate of %u Hz is not read", static_cast<unsigned>(f.rate));
        return false;
    }
    if (!have_format_) {
        format_ = f;
        have_format_ = true;
        // Silence met before any sound could not be sized, as its bytes per frame were unknown. It
        // is put in now, ahead of the block's own samples; later calls do not come here, so it
        // goes in once.
        return add_silence(pending_silence_);
    }
    if (f.rate != format_.rate || f.channels != format_.channels || f.bits != format_.bits) {
        set_error(KEL_ERR_UNSUPPORTED, nullptr, "block type %u changes the sample format (%u Hz, %d channels, %d bits before)", block,
                  static_cast<unsigned>(format_.rate), format_.channels, format_.bits);
        return false;
    }
    return true;
}

bool VocWalk::add_silence(uint64_t frames) {
    const uint64_t frame_bytes = sound_frame_bytes(format_.channels, format_.bits);
    // Taken before add_bytes moves the position. Counting first also means that a silence over the
    // limit is refused before memset runs.
    const uint64_t at = bytes_;
    if (!add_bytes(frames * frame_bytes)) return false;
    // 8-bit samples are unsigned with their middle at 128; 16-bit ones are signed and rest at 0.
    if (out_ != nullptr) std::memset(out_ + at, format_.bits == 8 ? 128 : 0, static_cast<size_t>(frames * frame_bytes));
    return true;
}

// Samples of n bytes from the input, whole frames only; a block cut short
// gives what is there.
bool VocWalk::add_samples(uint64_t n) {
    const uint64_t frame_bytes = sound_frame_bytes(format_.channels, format_.bits);
    const uint64_t there = n < in_.remaining() ? n : in_.remaining();
    // Drops a broken last frame: with 4-byte frames, 10 bytes give 8. The 2 left over are still
    // skipped below, so that the next block is looked for where it starts.
    const uint64_t take = there / frame_bytes * frame_bytes;
    const uint64_t at = bytes_;
    if (!add_bytes(take)) return false;
    if (out_ != nullptr) {
        in_.read(out_ + at, static_cast<size_t>(take));
        if (format_.bits == 16) le16_samples(reinterpret_cast<int16_t *>(out_ + at), out_ + at, static_cast<size_t>(take / 2));
        in_.skip(n - take);
    } else {
        in_.skip(n);
    }
    return true;
}

// Records that a block of this type is too small to hold its fields.
bool too_small(unsigned block, uint32_t size, uint32_t fields) {
    set_error(KEL_ERR_FORMAT, nullptr, "a block of type %u holds %u bytes (%u at least)", block, static_cast<unsigned>(size),
              static_cast<unsigned>(fields));
    return false;
}

bool VocWalk::run() {
    for (;;) {
        const int type = in_.get();
        if (type <= 0) break;  // the terminator, or the end of the file
        uint8_t sz[3];
        if (!in_.read_exact(sz, 3)) break;
        // Sizes are three bytes, lowest first: 02 01 00 is 2 + 256 = 258. They count the block's
        // body, not its type and size bytes.
        const uint32_t size = sz[0] | (sz[1] << 8) | (static_cast<uint32_t>(sz[2]) << 16);
        const unsigned block = static_cast<unsigned>(type);
        uint8_t b[12] = {};
        switch (block) {
            case 1: {  // sound data: time constant, codec
                if (size < 2) return too_small(block, size, 2);
                if (!in_.read_exact(b, 2)) return true;  // cut short
                VocFormat f;
                uint32_t codec = b[1];
                if (extended_) {
                    // The extended block's rate, channels and packing replace both bytes just
                    // read. Clearing the flag makes them count for one block 1 only.
                    f = extended_format_;
                    codec = extended_packing_;
                    extended_ = false;
                } else {
                    // A constant of 166 gives 1000000 / 90, which is 11111 Hz. The divisor runs
                    // from 256 down to 1, so it is never zero.
                    f.rate = rate_of(1000000u, 256u - b[0]);
                    f.channels = 1;
                }
                if (codec != 0) {
                    set_error(KEL_ERR_UNSUPPORTED, nullptr, "codec %u (%s) is not read", static_cast<unsigned>(codec), codec_name(codec));
                    return false;
                }
                f.bits = 8;
                // set_format must come first, as add_samples needs the frame size. Two bytes of
                // the body are already consumed, hence size - 2.
                if (!set_format(f, block) || !add_samples(size - 2)) return false;
                break;
            }
            case 2:  // continuation of the sound before
                if (!have_format_) {
                    set_error(KEL_ERR_FORMAT, nullptr, "sound data continues before any began");
                    return false;
                }
                if (!add_samples(size)) return false;
                break;
            case 3: {  // silence: frames - 1, time constant
                if (size < 3) return too_small(block, size, 3);
                if (!in_.read_exact(b, 3)) return true;
                in_.skip(size - 3);
                // The field holds one less than the length, so 0 means 1 frame and 65535 means
                // 65536.
                const uint64_t frames = static_cast<uint64_t>(get_le16(b)) + 1;
                if (!have_format_) {
                    // The first early silence sets the rate that is used if no sound block
                    // follows. 0 can mark it as unset because rate_of gives at least 3906 here.
                    if (silence_rate_ == 0) silence_rate_ = rate_of(1000000u, 256u - b[2]);
                    pending_silence_ += frames;
                } else if (!add_silence(frames)) {
                    return false;
                }
                break;
            }
            case 6:  // repeat start: count
                if (size < 2) return too_small(block, size, 2);
                if (!in_.read_exact(b, 2)) return true;
                in_.skip(size - 2);
                if (in_repeat_) {
                    set_error(KEL_ERR_FORMAT, nullptr, "a repeat begins inside a repeat");
                    return false;
                }
                in_repeat_ = true;
                // A byte position in the output, not in the file: the end block copies what has
                // been decoded since.
                repeat_from_ = bytes_;
                repeat_count_ = get_le16(b);
                break;
            case 7:  // repeat end
                in_.skip(size);
                if (!in_repeat_) break;
                in_repeat_ = false;
                if (repeat_count_ == endless) {
                    // An endless repeat becomes the sound's loop instead of copies. The first one
                    // that holds samples wins; the samples of later ones stay in the sound once,
                    // without a loop.
                    if (bytes_ > repeat_from_ && loop_end_ == 0) {
                        loop_start_ = repeat_from_;
                        loop_end_ = bytes_;
                    }
                } else {
                    const uint64_t section = bytes_ - repeat_from_;
                    // The section is there once already, so the count adds further copies: 100
                    // bytes with a count of 2 end as 300. Copies land after the section, so the
                    // ranges given to memcpy do not overlap.
                    for (uint32_t k = 0; k < repeat_count_; ++k) {
                        const uint64_t at = bytes_;
                        if (!add_bytes(section)) return false;
                        if (out_ != nullptr) std::memcpy(out_ + at, out_ + repeat_from_, static_cast<size_t>(section));
                    }
                }
                break;
            case 8: {  // extended: time constant, packing, mode
                if (size < 4) return too_small(block, size, 4);
                if (!in_.read_exact(b, 4)) return true;
                in_.skip(size - 4);
                extended_ = true;
                extended_format_.channels = b[3] == 1 ? 2 : 1;
                // The 16-bit constant covers the channels together, hence the factor: 59731 in
                // stereo gives 256000000 / (5805 * 2), which is 22050 Hz.
                extended_format_.rate = rate_of(256000000u, (65536u - get_le16(b)) * static_cast<uint32_t>(extended_format_.channels));
                extended_packing_ = b[2];  // checked by block 1
                break;
            }
            case 9: {  // new sound data: rate, bits, channels, codec, reserved
                if (size < 12) return too_small(block, size, 12);
                if (!in_.read_exact(b, 12)) return true;
                VocFormat f;
                f.rate = get_le32(b);
                f.bits = b[4];
                f.channels = b[5];
                const uint32_t codec = get_le16(b + 6);
                // Codec and sample size must agree: 0 goes with 8 bits, 4 with 16.
                const bool pcm = (codec == 0 && f.bits == 8) || (codec == 4 && f.bits == 16);
                if (!pcm) {
                    if (codec == 0 || codec == 4)
                        set_error(KEL_ERR_UNSUPPORTED, nullptr, "%d-bit samples of codec %u are not read", f.bits, static_cast<unsigned>(codec));
                    else
                        set_error(KEL_ERR_UNSUPPORTED, nullptr, "codec %u (%s) is not read", static_cast<unsigned>(codec), codec_name(codec));
                    return false;
                }
                if (f.channels != 1 && f.channels != 2) {
                    set_error(KEL_ERR_UNSUPPORTED, nullptr, "%d channels are not read (1 or 2)", f.channels);
                    return false;
                }
                if (!set_format(f, block) || !add_samples(size - 12)) return false;
                break;
            }
            default:  // 4 marker, 5 text, and blocks of later versions
                in_.skip(size);
                break;
        }
    }
    if (!have_format_ && pending_silence_ > 0) {
        // Silence alone: 8-bit mono at the rate of the first silence.
        VocFormat f;
        f.rate = silence_rate_;
        f.channels = 1;
        f.bits = 8;
        // Goes through set_format both for its rate check and because it puts the pending silence
        // into the output.
        return set_format(f, 3);
    }
    return true;
}

}  // namespace

kel_sound *decode_voc(Reader &in) {
    uint8_t head[header_bytes];
    if (!in.read_exact(head, sizeof head) || std::memcmp(head, signature, signature_bytes) != 0) return nullptr;
    const uint16_t first_block = get_le16(head + 20);
    if (first_block < header_bytes || !in.skip(first_block - header_bytes)) return nullptr;
    const uint64_t start = in.position(), input_bytes = in.remaining() + start;

    VocWalk count(in, input_bytes, nullptr);
    if (!count.run()) return nullptr;
    const VocFormat f = count.format();
    // Zero channels can only mean that no format was set, as accepted ones have 1 or 2. Going on
    // would divide by a frame size of 0.
    if (f.channels == 0) {
        set_error(KEL_ERR_FORMAT, nullptr, "no sound data");
        return nullptr;
    }
    const uint32_t frame_bytes = sound_frame_bytes(f.channels, f.bits);
    kel_sound *s = sound_create(static_cast<int32_t>(f.rate), f.channels, f.bits, count.bytes() / frame_bytes);
    if (s == nullptr) return nullptr;
    VocWalk copy(in, input_bytes, static_cast<uint8_t *>(s->samples));
    // The second walk must start at the same byte as the first. The counting walk has already
    // accepted these blocks, so a failure now is reported as a reading error, and the half-filled
    // sound is freed.
    if (!in.seek_to(start) || !copy.run()) {
        kfreesound(s);
        set_error(KEL_ERR_IO, nullptr, "the samples cannot be read");
        return nullptr;
    }
    // The walk keeps byte positions and the record wants frames: byte 4000 with 4-byte frames is
    // frame 1000. Without an endless repeat both stay 0, which means no loop.
    s->loop_start = static_cast<uint32_t>(copy.loop_start() / frame_bytes);
    s->loop_end = static_cast<uint32_t>(copy.loop_end() / frame_bytes);
    return s;
}

}  // namespace kel

extern "C" {

KEL_API kel_sound *kloadvoc(const char *name) noexcept { return kel::load_named(name, "VOC", kel::decode_voc); }

KEL_API kel_sound *kloadvoc_mem(const void *data, size_t size) noexcept { return kel::load_memory(data, size, "VOC", kel::decode_voc); }

}  // extern "C"
