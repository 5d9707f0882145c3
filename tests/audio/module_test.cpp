// Tracker modules: a small ProTracker module made here, played through the
// mixer, against libopenmpt's own rendering of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kelos2.h"
#include "temp_dir.h"

#if KELOS2_TEST_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v, high byte first as the words of a ProTracker file are stored: 32
// becomes 00 20.
void be16(Bytes &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Four channels, two patterns played in the order 0, 1, a square wave and
// a saw tooth as its samples, notes on every fourth row.
Bytes protracker_module() {
    // The title field is always 20 bytes. The 11 letters go in without their terminator and the
    // rest stays zero.
    Bytes m(20, 0);
    std::memcpy(m.data(), "kelos2 test", 11);
    // All 31 headers are written, though only two have sound, because what follows is found by
    // fixed offset. Each takes 22 + 2 + 1 + 1 + 2 + 2 = 30 bytes.
    for (int s = 0; s < 31; ++s) {
        Bytes h(22, 0);
        if (s < 2) {
            h[0] = static_cast<uint8_t>('a' + s);
            be16(h, 32);  // length in words: 64 bytes
            h.push_back(0);  // finetune
            h.push_back(s == 0 ? 48 : 64);
            be16(h, 0);   // loop start
            be16(h, 32);  // loop length
        } else {
            be16(h, 0);
            h.push_back(0);
            h.push_back(0);
            be16(h, 0);
            // A loop length of one word is the format's way of saying that a sample does not loop.
            be16(h, 1);
        }
        m.insert(m.end(), h.begin(), h.end());
    }
    m.push_back(2);    // orders
    m.push_back(127);
    Bytes orders(128, 0);
    orders[1] = 1;
    m.insert(m.end(), orders.begin(), orders.end());
    // The tag must land at offset 1080: 20 + 31 x 30 + 2 + 128. It marks a module of 31 samples
    // and four channels.
    const char tag[] = "M.K.";
    m.insert(m.end(), tag, tag + 4);
    // Amiga periods: a smaller one sounds higher, and 214 is an octave above 428.
    const int periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (int p = 0; p < 2; ++p)
        for (int row = 0; row < 64; ++row)
            for (int ch = 0; ch < 4; ++ch) {
                int sample = 0, period = 0, effect = 0, param = 0;
                // One channel starts a note on each row. In pattern 1, row 5, channel 1 takes
                // sample 1 + 2 % 2 = 1 and periods[(1 + 3 + 1) % 8] = 254.
                if (row % 4 == ch) {
                    sample = 1 + (ch + p) % 2;
                    period = periods[(row / 4 + 3 * p + ch) % 8];
                }
                if (row == 0 && ch == 3) effect = 0xF, param = 3 + p;  // speed
                // A cell is four bytes, with the sample number split around the period. Sample 1
                // at period 428 without an effect is 01 AC 10 00.
                m.push_back(static_cast<uint8_t>((sample & 0xF0) | (period >> 8)));
                m.push_back(static_cast<uint8_t>(period));
                m.push_back(static_cast<uint8_t>((sample & 0x0F) << 4 | effect));
                m.push_back(static_cast<uint8_t>(param));
            }
    // Samples are signed 8-bit and follow the patterns in header order, 64 bytes each to match the
    // 32 words declared.
    for (int i = 0; i < 64; ++i) m.push_back(static_cast<uint8_t>(i < 32 ? 90 : -90));
    for (int i = 0; i < 64; ++i) m.push_back(static_cast<uint8_t>(i * 4 - 128));
    return m;
}

TEST(Modules, PlayAsLibopenmptRendersThem) {
    const Bytes file = protracker_module();
    kel_clear_error();
    kel_module *mod = kloadmodule_mem(file.data(), file.size());
#if !KELOS2_TEST_OPENMPT
    EXPECT_EQ(mod, nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_UNSUPPORTED);
    EXPECT_STREQ(kel_error_text(), "memory: tracker modules are not read by this build (it has no libopenmpt)");
    EXPECT_EQ(kplaymodule(nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(kel_error(), KEL_ERR_UNSUPPORTED);
    GTEST_SKIP() << "SKIPPED: this build plays no tracker modules";
#else
    ASSERT_NE(mod, nullptr) << kel_error_text();
    // At the default tempo a tick lasts 20 ms, so the patterns take 64 x 3 x 20 = 3840 ms and 64 x
    // 4 x 20 = 5120 ms.
    EXPECT_GT(kmodule_length(mod), 2000);
    openmpt_module *ref = openmpt_module_create_from_memory2(file.data(), file.size(), openmpt_log_func_silent, nullptr,
                                                             openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(ref, nullptr);
    // Dither adds noise to the output, which would spoil a comparison sample by sample.
    openmpt_module_ctl_set_integer(ref, "dither", 0);
    for (int rate : {22050, 44100}) {
        SCOPED_TRACE(rate);
        kel_mixer *m = kmixer_create(rate, 4);
        const int32_t h = kplaymodule(m, mod, 0, nullptr);
        ASSERT_GT(h, 0) << kel_error_text();
        EXPECT_EQ(kplaymodule(m, mod, 0, nullptr), -1);  // plays already
        // One reference handle serves both rates, so it has to be wound back before each pass.
        openmpt_module_set_position_seconds(ref, 0);
        openmpt_module_set_repeat_count(ref, 0);
        std::vector<int16_t> got(2 * 1000), want(2 * 1000);
        int32_t last_order = 0;
        size_t frames = 0;
        std::vector<int16_t> piece(2 * 1024);
        // Frames held in piece, and how many of them are used up. What is left carries over: after
        // the first 1000 frames 24 remain, and the next turn takes those and 976 of a new read.
        size_t ref_have = 0, ref_given = 0;
        for (;;) {
            kmix(m, got.data(), 1000);
            // libopenmpt asked for 1 024 frames at a time, as the mixer asks it.
            size_t n = 0;
            while (n < 1000) {
                if (ref_given == ref_have) {
                    // A read of fewer than 1024 frames was the last of the song, so no other is
                    // tried once it is used up.
                    if (ref_have != 0 && ref_have < 1024) break;
                    ref_have = openmpt_module_read_interleaved_stereo(ref, rate, 1024, piece.data());
                    ref_given = 0;
                    if (ref_have == 0) break;
                }
                const size_t k = std::min(ref_have - ref_given, 1000 - n);
                std::copy(piece.begin() + static_cast<ptrdiff_t>(2 * ref_given), piece.begin() + static_cast<ptrdiff_t>(2 * (ref_given + k)),
                          want.begin() + static_cast<ptrdiff_t>(2 * n));
                ref_given += k;
                n += k;
            }
            // Past the end of the song the mixer has to give silence, so the rest of the expected
            // block is zero.
            std::fill(want.begin() + static_cast<ptrdiff_t>(2 * n), want.end(), int16_t{0});
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "at frame " << frames + i / 2;
            frames += n;
            if (n < 1000) break;
            // The mixer fetches ahead of what it gave.
            int32_t order = -1, row = -1;
            const int32_t ms = kmodule_position(mod, &order, &row);
            // The position may run ahead of the frames handed out but not lag behind: 1000 frames
            // at 22 050 Hz are 45 ms.
            EXPECT_GE(ms, static_cast<int32_t>(frames * 1000 / rate)) << frames;
            EXPECT_TRUE(row >= 0 && row < 64) << row;
            last_order = std::max(last_order, order);
        }
        EXPECT_EQ(last_order, 1);  // both orders were played
        int16_t tail[2 * 8192];
        kmix(m, tail, 8192);
        EXPECT_EQ(kvoice_playing(m, h), 0);
        // Played again from a point sought before it starts.
        kmodule_seek(mod, 1000);
        const int32_t again = kplaymodule(m, mod, -1, nullptr);
        ASSERT_GT(again, 0);
        kmix(m, got.data(), 100);
        // Without the seek, 100 frames at 22 050 Hz would be only about 4 ms into the song.
        EXPECT_GE(kmodule_position(mod, nullptr, nullptr), 1000);
        kvoice_stop(m, again);
        kmix(m, got.data(), 1);
        EXPECT_EQ(kvoice_playing(m, again), 0);
        kmixer_free(m);
    }
    openmpt_module_destroy(ref);
    kfreemodule(mod);

    // The file form, and what is no module.
    kel_test::TempDir dir;
    kel_test::write_bytes(dir.file("song.mod"), file);
    kel_module *from_file = kloadmodule(dir.file("song.mod").c_str());
    ASSERT_NE(from_file, nullptr) << kel_error_text();
    kfreemodule(from_file);
    // Long enough to reach the tag at offset 1080, but without a known tag there.
    const Bytes junk(3000, 0x5A);
    kel_clear_error();
    EXPECT_EQ(kloadmodule_mem(junk.data(), junk.size()), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_FORMAT);
    EXPECT_STREQ(kel_error_text(), "memory: not a tracker module file, or damaged");
    // The error is not cleared first, so the code has to change from the format error to the open
    // error.
    EXPECT_EQ(kloadmodule(dir.file("missing.mod").c_str()), nullptr);
    EXPECT_EQ(kel_error(), KEL_ERR_OPEN);
#endif
}

}  // namespace
