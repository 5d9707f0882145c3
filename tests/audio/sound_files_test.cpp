// WAV and VOC files: made here byte by byte, by sox and by Python's wave
// module, loaded from memory and from files, and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelos2.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kel_test::TempDir;

// Owns a loaded sound and frees it on every way out of a test, including the early return of a
// failed ASSERT. Copying is deleted because two owners would free the same sound twice. The
// destructor also passes on the null of a failed load.
struct SoundPtr {
    kel_sound *s;
    explicit SoundPtr(kel_sound *p) : s(p) {}
    ~SoundPtr() { kfreesound(s); }
    SoundPtr(const SoundPtr &) = delete;
    SoundPtr &operator=(const SoundPtr &) = delete;
    kel_sound *operator->() const { return s; }
    explicit operator bool() const { return s != nullptr; }
    // Copies the samples out as raw bytes, in the machine's order. The length comes from the
    // sound's own fields, so 6 frames of 2 channels at 16 bits give 24 bytes. The pointer must not
    // be null, so tests check the load first.
    Bytes bytes() const {
        const uint8_t *p = static_cast<const uint8_t *>(s->samples);
        return Bytes(p, p + static_cast<size_t>(s->frames) * s->channels * (s->bits / 8));
    }
};

// Appends the low 16 bits, low byte first: 22 050 is 0x5622 and becomes 22 56. The wider writers
// below build on this one.
void le16(Bytes &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Three bytes, the width of a block length in a VOC file.
void le24(Bytes &b, uint32_t v) {
    le16(b, v);
    b.push_back(static_cast<uint8_t>(v >> 16));
}
void le32(Bytes &b, uint32_t v) {
    le16(b, v);
    le16(b, v >> 16);
}
// Adds the characters without the terminating zero, as chunk names and signatures have none.
void text(Bytes &b, const char *s) { b.insert(b.end(), s, s + std::strlen(s)); }
void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// A chunk with its pad byte after an odd size (size: what the header says).
Bytes chunk(const char *id, const Bytes &body, int64_t size = -1) {
    Bytes c;
    text(c, id);
    // A negative size means the true one; any other value lets a test write a header that lies.
    // The pad byte follows the real body and is not counted: a body of 23 bytes states 23 but
    // takes 8 + 24 in the file.
    le32(c, size < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(size));
    append(c, body);
    if (body.size() & 1) c.push_back(0);
    return c;
}
// The 16-byte format record. Bytes per second and bytes per frame are worked out from the other
// values: 44 100 Hz, 2 channels and 16 bits give 176 400 and 4. The frame size stands at offset
// 12, where a test below overwrites it.
Bytes fmt_body(uint32_t code, uint32_t channels, uint32_t rate, uint32_t bits) {
    Bytes f;
    le16(f, code);
    le16(f, channels);
    le32(f, rate);
    le32(f, rate * channels * bits / 8);
    le16(f, channels * bits / 8);
    le16(f, bits);
    return f;
}
// The plain record with code 0xFFFE, followed by an extension. The real format code moves into the
// first two bytes of the sub-format, so a reader has to look there to tell PCM from other formats.
Bytes extensible_body(uint32_t sub_code, uint32_t channels, uint32_t rate, uint32_t bits) {
    Bytes f = fmt_body(0xFFFE, channels, rate, bits);
    // The size of what follows: 2 for the valid bits, 4 for the speaker mask and 16 for the
    // sub-format.
    le16(f, 22);
    le16(f, bits);
    // Speaker mask: front left and front right for stereo, front centre otherwise.
    le32(f, channels == 2 ? 3 : 4);
    le16(f, sub_code);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    f.insert(f.end(), tail, tail + 14);
    return f;
}
Bytes riff(const std::vector<Bytes> &chunks) {
    Bytes body;
    text(body, "WAVE");
    for (const Bytes &c : chunks) append(body, c);
    Bytes r;
    text(r, "RIFF");
    // The size counts from "WAVE" on, without the first 8 bytes. A 16-byte fmt chunk and 24 bytes
    // of data give 4 + 24 + 32 = 60 in a file of 68 bytes.
    le32(r, static_cast<uint32_t>(body.size()));
    append(r, body);
    return r;
}
// Bytes that step by 37 and wrap at 256: 0, 37, 74, 111, 148, 185, 222, 3. As 37 is odd, no value
// comes back within 256 bytes, so a lost, doubled or swapped byte shows in a comparison.
Bytes ramp(size_t n, uint8_t from = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + 37 * i);
    return b;
}

// Builds one file for each layout, loads it from memory and compares both the fields and the
// samples with what was put in.
TEST(SoundFiles, WavOfEachLayoutLoads) {
    const Bytes samples = ramp(24);
    struct Case {
        const char *what;
        Bytes file;
        int rate, channels, bits;
        uint32_t frames;
        Bytes expected;
    };
    Bytes cut = riff({chunk("fmt ", fmt_body(1, 2, 22050, 16)), chunk("data", samples, 1000)});
    // An odd data size makes chunk() add a pad byte, which must not turn up as a 24th sample.
    Bytes odd = samples;
    odd.resize(23);
    // The frame count is the bytes present divided by the frame size, rounded down: 24 / 4 = 6 for
    // 16-bit stereo. In the last case 3 bytes do not fill one frame of 4, and that is still a
    // sound, with 0 frames, rather than an error.
    const Case cases[] = {
        {"8-bit mono", riff({chunk("fmt ", fmt_body(1, 1, 11025, 8)), chunk("data", samples)}), 11025, 1, 8, 24, samples},
        {"16-bit stereo", riff({chunk("fmt ", fmt_body(1, 2, 44100, 16)), chunk("data", samples)}), 44100, 2, 16, 6, samples},
        {"extensible PCM", riff({chunk("fmt ", extensible_body(1, 2, 48000, 8)), chunk("data", samples)}), 48000, 2, 8, 12, samples},
        // Data before fmt, an odd chunk padded between them, a second data
        // chunk not read.
        {"chunks in any order",
         riff({chunk("LIST", ramp(5)), chunk("data", samples), chunk("fact", ramp(3)), chunk("fmt ", fmt_body(1, 1, 8000, 8)),
               chunk("data", ramp(4))}),
         8000, 1, 8, 24, samples},
        {"an odd data chunk", riff({chunk("fmt ", fmt_body(1, 1, 8000, 8)), chunk("data", odd)}), 8000, 1, 8, 23, odd},
        // Claims 1000 bytes, holds 24: its 6 whole frames.
        {"data cut short", cut, 22050, 2, 16, 6, samples},
        {"no frame", riff({chunk("fmt ", fmt_body(1, 2, 8000, 16)), chunk("data", ramp(3))}), 8000, 2, 16, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SoundPtr s(kloadwav_mem(c.file.data(), c.file.size()));
        ASSERT_TRUE(s) << kel_error_text();
        EXPECT_EQ(s->rate, c.rate);
        EXPECT_EQ(s->channels, c.channels);
        EXPECT_EQ(s->bits, c.bits);
        EXPECT_EQ(s->frames, c.frames);
        EXPECT_EQ(s->loop_start + s->loop_end, 0u);
        Bytes want = c.expected;
        want.resize(static_cast<size_t>(c.frames) * c.channels * c.bits / 8);
        if (c.bits == 16)  // little-endian in the file, the machine's order in the sound
            for (size_t i = 0; i + 1 < want.size(); i += 2) {
                // Puts the value together from its file bytes and stores it back in native order,
                // which changes nothing on a little-endian machine. memcpy avoids reading a byte
                // buffer through a 16-bit pointer.
                const uint16_t v = static_cast<uint16_t>(want[i] | want[i + 1] << 8);
                std::memcpy(&want[i], &v, 2);
            }
        EXPECT_EQ(s.bytes(), want);
    }
}

// Each file has one thing wrong with it, and the test holds the loader to a null result, the error
// code and the exact text. Changing the wording of a message therefore means changing it here too.
TEST(SoundFiles, WavRefusalsSayWhat) {
    const Bytes samples = ramp(8);
    Bytes bad_align = fmt_body(1, 2, 8000, 16);
    // The low byte of the frame size, which was 4 for two 16-bit channels. The other fields stay
    // right, so only this mismatch can cause the refusal.
    bad_align[12] = 3;
    Bytes cut_format = riff({chunk("fmt ", fmt_body(1, 1, 8000, 8))});
    // The RIFF header takes 12 bytes and the chunk header 8, so 26 leaves 6 of the 16 format
    // bytes.
    cut_format.resize(26);
    // The rates lie one step outside the accepted range on either side. Format 3 is tried both
    // plainly and inside an extensible record, and has to give the same message. The code 0x1234
    // is reported in decimal, as 4660.
    const struct {
        Bytes file;
        int32_t code;
        const char *message;
    } cases[] = {
        {riff({chunk("fmt ", fmt_body(2, 1, 8000, 4)), chunk("data", samples)}), KEL_ERR_UNSUPPORTED, "memory: format 2 (ADPCM) is not read"},
        {riff({chunk("fmt ", fmt_body(3, 1, 8000, 32)), chunk("data", samples)}), KEL_ERR_UNSUPPORTED,
         "memory: format 3 (IEEE floating point) is not read"},
        {riff({chunk("fmt ", extensible_body(3, 1, 8000, 32)), chunk("data", samples)}), KEL_ERR_UNSUPPORTED,
         "memory: format 3 (IEEE floating point) is not read"},
        {riff({chunk("fmt ", fmt_body(0x1234, 1, 8000, 8)), chunk("data", samples)}), KEL_ERR_UNSUPPORTED, "memory: format 4660 is not read"},
        {riff({chunk("fmt ", fmt_body(1, 1, 8000, 24)), chunk("data", samples)}), KEL_ERR_UNSUPPORTED,
         "memory: 24-bit samples are not read (8 or 16)"},
        {riff({chunk("fmt ", fmt_body(1, 3, 8000, 8)), chunk("data", samples)}), KEL_ERR_UNSUPPORTED,
         "memory: 3 channels are not read (1 or 2)"},
        {riff({chunk("fmt ", fmt_body(1, 1, 3999, 8)), chunk("data", samples)}), KEL_ERR_UNSUPPORTED,
         "memory: a rate of 3999 Hz is not read (4000 to 96000)"},
        {riff({chunk("fmt ", fmt_body(1, 1, 96001, 8)), chunk("data", samples)}), KEL_ERR_UNSUPPORTED,
         "memory: a rate of 96001 Hz is not read (4000 to 96000)"},
        {riff({chunk("fmt ", bad_align), chunk("data", samples)}), KEL_ERR_FORMAT,
         "memory: a frame of 3 bytes does not hold 2 channels of 16 bits"},
        {riff({chunk("fmt ", ramp(14)), chunk("data", samples)}), KEL_ERR_FORMAT, "memory: the fmt chunk holds 14 bytes (16 at least)"},
        {riff({chunk("data", samples)}), KEL_ERR_FORMAT, "memory: no fmt chunk"},
        {riff({chunk("fmt ", fmt_body(1, 1, 8000, 8))}), KEL_ERR_FORMAT, "memory: no data chunk"},
        {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, KEL_ERR_FORMAT, "memory: not a WAV file, or damaged"},
        {cut_format,
         KEL_ERR_FORMAT, "memory: cut short in the fmt chunk"},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so that an error left by the one before cannot pass for this one.
        kel_clear_error();
        EXPECT_EQ(kloadwav_mem(c.file.data(), c.file.size()), nullptr) << c.message;
        EXPECT_EQ(kel_error(), c.code) << c.message;
        EXPECT_STREQ(kel_error_text(), c.message);
    }
}

// Saves a 7-frame sound in each of the four layouts and loads it back from the file and from
// memory. Then it lowers the frame limit to one below the sound's length and expects a refusal.
TEST(SoundFiles, WavSavedLoadsBackAndTheLimitHolds) {
    TempDir dir;
    for (int bits : {8, 16})
        for (int channels : {1, 2}) {
            Bytes samples = ramp(static_cast<size_t>(7 * channels * bits / 8), 5);  // odd byte count for 8-bit mono
            // The struct only borrows the vector's buffer, so it is not given to kfreesound, and
            // samples has to outlive the save. The samples count as being in machine order, which
            // is why they are compared below without conversion.
            kel_sound s{22050, static_cast<int16_t>(channels), static_cast<int16_t>(bits), 7, 0, 0, samples.data()};
            const std::string name = dir.file("s.wav");
            ASSERT_EQ(ksavewav(name.c_str(), &s), 0) << kel_error_text();
            SoundPtr back(kloadwav(name.c_str()));
            ASSERT_TRUE(back) << kel_error_text();
            EXPECT_EQ(back->rate, 22050);
            EXPECT_EQ(back->channels, channels);
            EXPECT_EQ(back->bits, bits);
            EXPECT_EQ(back.bytes(), samples);
            const Bytes file = kel_test::read_bytes(name);
            // Seven bytes of 8-bit mono need a pad byte in the file; the other layouts are even
            // already.
            EXPECT_EQ(file.size() % 2, 0u);
            SoundPtr mem(kloadwav_mem(file.data(), file.size()));
            ASSERT_TRUE(mem);
            EXPECT_EQ(mem.bytes(), samples);

            kel_set_sound_limit(6);
            kel_clear_error();
            EXPECT_EQ(kloadwav(name.c_str()), nullptr);
            EXPECT_EQ(kel_error(), KEL_ERR_TOO_LARGE);
            EXPECT_STREQ(kel_error_text(), (name + ": a sound of 7 frames is more than the limit of 6 frames").c_str());
            // The limit outlasts this pass, and left at 6 it would make the next 7-frame load
            // fail. Only EXPECTs stand in between, so this line is reached even when one of them
            // fails.
            kel_set_sound_limit(0xFFFFFFFFu);
            EXPECT_EQ(kel_sound_limit(), 0xFFFFFFFFu);
        }
    // A rate of 0 with no samples. ksavewav reports failure as 1, and after both refused saves no
    // file may exist under that name.
    kel_sound bad{0, 1, 8, 0, 0, 0, nullptr};
    EXPECT_EQ(ksavewav(dir.file("bad.wav").c_str(), &bad), 1);
    EXPECT_EQ(kel_error(), KEL_ERR_ARGUMENT);
    EXPECT_EQ(ksavewav(dir.file("bad.wav").c_str(), nullptr), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.wav")));
    kel_clear_error();
    EXPECT_EQ(kloadwav(dir.file("missing.wav").c_str()), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_OPEN);
}

// VOC files.
Bytes voc(const std::vector<Bytes> &blocks, bool terminator = true) {
    Bytes v;
    // The signature is 20 bytes with its closing 0x1A. The three words after it bring the header
    // to 26, the offset of the first block that the next line states.
    text(v, "Creative Voice File\x1A");
    le16(v, 26);
    le16(v, 0x010A);
    // The check word is the complement of the version plus 0x1234, cut to 16 bits: 0xFEF5 + 0x1234
    // gives 0x1129.
    le16(v, static_cast<uint16_t>(~0x010A + 0x1234));
    for (const Bytes &b : blocks) append(v, b);
    // The terminator is a lone type byte of 0, without a length.
    if (terminator) v.push_back(0);
    return v;
}
// A type byte, a 3-byte length and the body. The length counts the body only, so an empty block is
// 4 bytes.
Bytes block(uint8_t type, const Bytes &body) {
    Bytes b{type};
    le24(b, static_cast<uint32_t>(body.size()));
    append(b, body);
    return b;
}
// The length of this block includes its two leading bytes, so 5 samples make a body of 7. The rate
// comes from the time constant as 1 000 000 / (256 - constant).
Bytes sound1(uint8_t time_constant, uint8_t codec, const Bytes &samples) {
    Bytes b{time_constant, codec};
    append(b, samples);
    return block(1, b);
}
// The block holds a count and no samples, and the count is one less than the frames: 2 stands for
// 3 frames, 0 for 1.
Bytes silence(uint16_t frames_less_one, uint8_t time_constant) {
    Bytes b;
    le16(b, frames_less_one);
    b.push_back(time_constant);
    return block(3, b);
}
// This block gives its rate in Hz instead of as a time constant. Its fields take 4 + 1 + 1 + 2 + 4
// = 12 bytes before the samples, the least that the loader accepts.
Bytes sound9(uint32_t rate, uint8_t bits, uint8_t channels, uint16_t codec, const Bytes &samples) {
    Bytes b;
    le32(b, rate);
    b.push_back(bits);
    b.push_back(channels);
    le16(b, codec);
    le32(b, 0);
    append(b, samples);
    return block(9, b);
}
// Opens a section that an empty block of type 7 closes. The count is of extra passes, so 2 plays
// the section three times, while 0xFFFF means without end.
Bytes repeat(uint16_t count) {
    Bytes b;
    le16(b, count);
    return block(6, b);
}

// A VOC file is a chain of blocks that has to come out as one run of samples. Each case lists the
// blocks on one side and the joined result on the other, with the loop where there is one.
TEST(SoundFiles, VocBlocksLoad) {
    const Bytes a = ramp(5, 1), b = ramp(3, 100);
    Bytes ext;
    // 256 000 000 / (2 x 22 050) is 5 804.99: the constant 65 536 - 5 805.
    le16(ext, 65536 - 5805);
    // The codec, then 1 for stereo. This block overrides the rate of the sound block after it,
    // whose own constant of 0 would mean about 3906 Hz. 256 000 000 / 5805 / 2 is 22 049.96, so
    // the rate has to be rounded and not cut to reach 22 050.
    ext.push_back(0);
    ext.push_back(1);
    auto cat = [](std::vector<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts) append(out, p);
        return out;
    };
    // 8-bit samples are unsigned, so silence is the middle value 128 and not 0.
    const Bytes quiet3(3, 128);
    struct Case {
        const char *what;
        Bytes file;
        int rate, channels, bits;
        Bytes expected;
        // Frame positions that stay 0 where a case names no loop. In the endless case a fills
        // frames 0 to 4 and b frames 5 to 7, so the loop is 5 to 8 with its end just past the last
        // frame.
        uint32_t loop_start = 0, loop_end = 0;
    };
    const Case cases[] = {
        // 1 000 000 / (256 - 156) Hz.
        {"sound, continuation, marker and text", voc({sound1(156, 0, a), block(4, {1, 0}), block(5, {'h', 'i', 0}), block(2, b)}),
         10000, 1, 8, cat({a, b})},
        {"silence before and after", voc({silence(2, 156), sound1(156, 0, a), silence(0, 156)}), 10000, 1, 8,
         cat({quiet3, a, Bytes(1, 128)})},
        {"a section repeated twice more", voc({sound1(156, 0, a), repeat(2), block(2, b), block(7, {}), block(2, a)}), 10000, 1, 8,
         cat({a, b, b, b, a})},
        {"an endless repeat, played once and named as the loop",
         voc({sound1(156, 0, a), repeat(0xFFFF), block(2, b), block(7, {}), block(2, a)}), 10000, 1, 8, cat({a, b, a}), 5, 8},
        {"extended: stereo at 22 050 Hz", voc({block(8, ext), sound1(0, 0, ramp(8))}), 22050, 2, 8, ramp(8)},
        {"new sound data, 16-bit stereo", voc({sound9(44100, 16, 2, 4, ramp(8))}), 44100, 2, 16, ramp(8)},
        {"new sound data, 8-bit", voc({sound9(8000, 8, 1, 0, a)}), 8000, 1, 8, a},
        {"no terminator, the last block cut short", [&] {
             // Offset 27 is the low byte of the first block's length, after the 26-byte header and
             // the type byte. It goes from 7 to 17, and the loader has to keep the 5 samples that
             // are there.
             Bytes v = voc({sound1(156, 0, a)}, false);
             v[27] += 10;  // the block claims 10 bytes more than there are
             return v;
         }(),
         10000, 1, 8, a},
        {"silence alone", voc({silence(3, 156)}), 10000, 1, 8, Bytes(4, 128)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SoundPtr s(kloadvoc_mem(c.file.data(), c.file.size()));
        ASSERT_TRUE(s) << kel_error_text();
        EXPECT_EQ(s->rate, c.rate);
        EXPECT_EQ(s->channels, c.channels);
        EXPECT_EQ(s->bits, c.bits);
        Bytes want = c.expected;
        if (c.bits == 16)
            for (size_t i = 0; i + 1 < want.size(); i += 2) {
                const uint16_t v = static_cast<uint16_t>(want[i] | want[i + 1] << 8);
                std::memcpy(&want[i], &v, 2);
            }
        EXPECT_EQ(s.bytes(), want);
        EXPECT_EQ(s->loop_start, c.loop_start);
        EXPECT_EQ(s->loop_end, c.loop_end);
    }
}

TEST(SoundFiles, VocRefusalsSayWhat) {
    const Bytes a = ramp(4);
    // 65 536 frames of silence, repeated 65 535 times more, from a file of
    // some 40 bytes: refused before anything of that size is allocated.
    const Bytes bomb = voc({sound1(156, 0, a), repeat(0xFFFE), silence(0xFFFF, 156), block(7, {})});
    // Besides codecs and layouts that are not read, the cases cover blocks in an order that makes
    // no sense: data continued before any sound, a repeat within a repeat, a format that changes
    // midway, and a marker with no sound at all.
    const struct {
        Bytes file;
        int32_t code;
        const char *message;
    } cases[] = {
        {voc({sound1(156, 1, a)}), KEL_ERR_UNSUPPORTED, "memory: codec 1 (4-bit ADPCM) is not read"},
        {voc({sound9(8000, 8, 1, 6, a)}), KEL_ERR_UNSUPPORTED, "memory: codec 6 (A-law) is not read"},
        {voc({sound9(8000, 16, 1, 0, a)}), KEL_ERR_UNSUPPORTED, "memory: 16-bit samples of codec 0 are not read"},
        {voc({sound9(8000, 8, 3, 0, a)}), KEL_ERR_UNSUPPORTED, "memory: 3 channels are not read (1 or 2)"},
        {voc({sound9(100000, 8, 1, 0, a)}), KEL_ERR_UNSUPPORTED, "memory: a rate of 100000 Hz is not read"},
        {voc({sound1(156, 0, a), sound9(8000, 8, 1, 0, a)}), KEL_ERR_UNSUPPORTED,
         "memory: block type 9 changes the sample format (10000 Hz, 1 channels, 8 bits before)"},
        {voc({block(2, a)}), KEL_ERR_FORMAT, "memory: sound data continues before any began"},
        {voc({repeat(1), repeat(1)}), KEL_ERR_FORMAT, "memory: a repeat begins inside a repeat"},
        {voc({block(9, a)}), KEL_ERR_FORMAT, "memory: a block of type 9 holds 4 bytes (12 at least)"},
        {voc({block(4, {1, 0})}), KEL_ERR_FORMAT, "memory: no sound data"},
        {bomb, KEL_ERR_TOO_LARGE, "memory: its silences and repeats come to more than 65536 times its size"},
        {Bytes{'C', 'r', 'e', 'a', 't', 'i', 'v', 'e'}, KEL_ERR_FORMAT, "memory: not a VOC file, or damaged"},
    };
    for (const auto &c : cases) {
        kel_clear_error();
        EXPECT_EQ(kloadvoc_mem(c.file.data(), c.file.size()), nullptr) << c.message;
        EXPECT_EQ(kel_error(), c.code) << c.message;
        EXPECT_STREQ(kel_error_text(), c.message);
    }
}

// Files that other programs write.
bool have(const char *program) {
    // The shell's own lookup exits with 0 when it finds the program. Its output is thrown away, as
    // only the status matters.
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
// True only if the command exits with 0. Its error messages are hidden, so a failure shows up just
// as false in the test.
bool run(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// sox writes each file and then decodes it again to raw samples, and that decoding is what the
// loader has to match. Comparing with sox's reading rather than the generated tone leaves out
// whatever sox changed while writing.
TEST(SoundFiles, WhatSoxWritesLoadsAsSoxReadsIt) {
    if (!have("sox")) GTEST_SKIP() << "SKIPPED: sox is not installed";
    TempDir dir;
    struct Case {
        const char *type, *encoding;
        int bits, channels, rate;
    };
    const Case cases[] = {
        {"wav", "unsigned-integer", 8, 1, 11025}, {"wav", "unsigned-integer", 8, 2, 22050}, {"wav", "signed-integer", 16, 1, 44100},
        {"wav", "signed-integer", 16, 2, 48000},  {"voc", "unsigned-integer", 8, 1, 11025}, {"voc", "unsigned-integer", 8, 2, 22050},
        {"voc", "signed-integer", 16, 1, 44100},  {"voc", "signed-integer", 16, 2, 8000},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.type) + " " + c.encoding + " " + std::to_string(c.bits) + " bits, " +
                                 std::to_string(c.channels) + " channels";
        SCOPED_TRACE(what);
        const std::string file = dir.file(std::string("s.") + c.type), raw = dir.file("s.raw");
        const std::string format = " -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " +
                                   std::to_string(c.bits) + " -e " + c.encoding;
        // The format options stand before the output name, so they describe the file to be
        // written. At 11 025 Hz, 0.05 seconds are about 551 frames.
        ASSERT_TRUE(run("sox -n" + format + " '" + file + "' synth 0.05 sine 300-2000 sine 700 remix -"));
        // The raw samples as sox decodes them, little-endian, with nothing
        // changed (no dither, no new rate), and the rate sox reads.
        ASSERT_TRUE(run("sox -D '" + file + "' -t raw -L '" + raw + "'"));
        ASSERT_TRUE(run("sox --i -r '" + file + "' > '" + raw + ".rate'"));
        const Bytes rate_text = kel_test::read_bytes(raw + ".rate");
        SoundPtr s(std::string(c.type) == "wav" ? kloadwav(file.c_str()) : kloadvoc(file.c_str()));
        ASSERT_TRUE(s) << kel_error_text();
        // Compared with the rate sox reads and not with c.rate, because a time constant cannot
        // hold every rate: 1 000 000 / 11 025 is 90.7, and 91 gives 10 989 Hz. atoi stops at the
        // newline after the number.
        EXPECT_EQ(s->rate, std::atoi(std::string(rate_text.begin(), rate_text.end()).c_str()));
        EXPECT_EQ(s->channels, c.channels);
        EXPECT_EQ(s->bits, c.bits);
        Bytes want = kel_test::read_bytes(raw);
        if (c.bits == 16)
            for (size_t i = 0; i + 1 < want.size(); i += 2) {
                const uint16_t v = static_cast<uint16_t>(want[i] | want[i + 1] << 8);
                std::memcpy(&want[i], &v, 2);
            }
        EXPECT_EQ(s.bytes(), want);
        // Two empty results would compare equal above, so this makes sure that there was something
        // to compare.
        EXPECT_GT(s->frames, 0u);
    }
}

// Checks both directions against a separate implementation: a file from Python is loaded here,
// then saved again and read back by Python.
TEST(SoundFiles, WhatPythonsWaveWritesLoadsAndOursItReads) {
    if (!have("python3")) GTEST_SKIP() << "SKIPPED: python3 is not installed";
    TempDir dir;
    const std::string theirs = dir.file("theirs.wav"), ours = dir.file("ours.wav"), check = dir.file("check.txt");
    // 16-bit stereo at 32 000 Hz: frame i is (i x 97 - 32 768, i x 31) in 16 bits.
    ASSERT_TRUE(run("python3 -c \"import wave,struct\nw=wave.open('" + theirs +
                    "','wb');w.setnchannels(2);w.setsampwidth(2);w.setframerate(32000)\n"
                    "w.writeframes(b''.join(struct.pack('<hh',(i*97)%65536-32768,(i*31)%32768) for i in range(1001)));w.close()\""));
    SoundPtr s(kloadwav(theirs.c_str()));
    ASSERT_TRUE(s) << kel_error_text();
    // An ASSERT, since the loop below reads 1001 frames whatever the sound holds.
    ASSERT_EQ(s->frames, 1001u);
    EXPECT_EQ(s->rate, 32000);
    const int16_t *p = static_cast<const int16_t *>(s->samples);
    for (int i = 0; i < 1001; ++i) {
        // The left channel wraps once: frame 675 is 32 707 and frame 676 is -32 732, so both signs
        // and nearly the full range are covered. The right channel only climbs, to 31 000.
        ASSERT_EQ(p[2 * i], static_cast<int16_t>((i * 97) % 65536 - 32768)) << i;
        ASSERT_EQ(p[2 * i + 1], static_cast<int16_t>((i * 31) % 32768)) << i;
    }
    ASSERT_EQ(ksavewav(ours.c_str(), s.s), 0);
    // Python reports the channels, the bytes per sample, the rate, the frame count and the first
    // three frames in hex.
    ASSERT_TRUE(run("python3 -c \"import wave\nw=wave.open('" + ours + "','rb')\nopen('" + check +
                    "','w').write('%d %d %d %d %s' % (w.getnchannels(),w.getsampwidth(),w.getframerate(),w.getnframes(),"
                    "w.readframes(3).hex()))\""));
    const Bytes got = kel_test::read_bytes(check);
    // Frame 1 is -32 671 and 31, which are 0x8061 and 0x001F and so stand in the file as 61 80 1f
    // 00.
    EXPECT_EQ(std::string(got.begin(), got.end()), "2 2 32000 1001 0080000061801f00c2803e00");
}

}  // namespace
