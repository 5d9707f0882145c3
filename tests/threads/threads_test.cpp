// Loads and saves in several threads at once, as a game's loading thread
// makes them beside its main thread: eight threads, each with its own
// palette, blocks and files, load good and damaged pictures of every format
// of the format table from memory (through kimageformat and
// kloadimage_mem), save them and load them back as plain files, and write
// and list library files of their own. Every
// thread checks that a good load gives the pixels and palette of a load
// made alone, and that the failure it reads after a damaged load is its own:
// the damaged files of each thread fail with a message that names numbers
// of that thread where the format has one, and every message is checked
// whole against the one the same load gave alone. The suite's
// ThreadSanitizer step builds this program with -fsanitize=thread.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "test_support.h"

namespace {

using kel_test::BlockPtr;
using kel_test::read_bytes;
using kel_test::TempDir;
using kel_test::write_bytes;

using Bytes = std::vector<uint8_t>;
using Palette = std::vector<palette_entry>;

constexpr int thread_count = 8;
constexpr int rounds_per_thread = 1000;  // 8 000 rounds in all
constexpr int save_every = 10;            // rounds between a thread's saves and file loads
constexpr int width = 23, height = 9;

// What a load gave: null, or its pixels and palette; or its failure.
struct Outcome {
    bool loaded = false;
    Bytes pixels;
    Palette palette;
    int32_t code = KEL_OK;
    std::string message;
    bool operator==(const Outcome &o) const {
        return loaded == o.loaded && pixels == o.pixels && code == o.code && message == o.message &&
               std::memcmp(palette.data(), o.palette.data(), palette.size() * sizeof(palette_entry)) == 0;
    }
};

// The palette each thread loads into: the same start for every load.
Palette start_palette(int thread) {
    Palette p(256);
    for (int i = 0; i < 256; ++i)
        p[i] = {static_cast<uint8_t>((i + thread) % 64), static_cast<uint8_t>((i * 3) % 64), static_cast<uint8_t>(thread)};
    return p;
}

// A load through load (a format's memory form or kloadimage_mem) from a
// cleared record: what it gave and what the record says after it.
template <class Load>
Outcome outcome_of(int thread, Load load) {
    Outcome o;
    o.palette = start_palette(thread);
    kel_clear_error();
    block b = load(o.palette.data());
    o.loaded = b != nullptr;
    if (b != nullptr) o.pixels.assign(b + 4, b + 4 + kgetblockwidth(b) * kgetblockheight(b));
    kfreeblock(b);
    o.code = kel_error();
    o.message = kel_error_text();
    return o;
}

// A small IFF picture (PBM) of the given pixels; its BMHD's planes byte is
// at iff_planes_at.
constexpr size_t iff_planes_at = 28;
Bytes pbm_iff(const Bytes &pixels) {
    Bytes f;
    auto put = [&](std::initializer_list<int> bytes) {
        for (int v : bytes) f.push_back(static_cast<uint8_t>(v));
    };
    auto be32 = [&](size_t v) { put({int(v >> 24 & 255), int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)}); };
    auto tag = [&](const char *t) { put({t[0], t[1], t[2], t[3]}); };
    const int row = width;  // a PBM row: one byte a pixel
    tag("FORM");
    be32(4 + 8 + 20 + 8 + 6 + 8 + static_cast<size_t>(row * height));
    tag("PBM ");
    tag("BMHD");
    be32(20);
    put({0, width, 0, height, 0, 0, 0, 0});  // width, height, x, y
    put({8, 0, 0, 0});                       // planes, masking, compression, pad
    put({0, 0, 0, 0, 0, 0, 0, 0});           // transparent colour, aspect, page size
    tag("CMAP");
    be32(6);
    put({4, 8, 12, 16, 20, 24});
    tag("BODY");
    be32(static_cast<size_t>(row * height));
    f.insert(f.end(), pixels.begin(), pixels.end());
    if (f.size() % 2 != 0) f.push_back(0);  // chunks are padded to an even length
    return f;
}

// A copy of a good file of format name, damaged so that the load fails;
// where the format's message names a number, it is one of this thread's.
Bytes damaged(const std::string &name, Bytes f, int thread) {
    if (name == "PCX") {
        f[65] = static_cast<uint8_t>(2 + thread);  // "8 bits per pixel in N planes are not read"
    } else if (name == "BMP") {
        const uint32_t compression = 1000 + static_cast<uint32_t>(thread);  // "compression N is not read"
        std::memcpy(f.data() + 30, &compression, 4);
    } else if (name == "IFF") {
        f[iff_planes_at] = static_cast<uint8_t>(9 + thread);  // "pictures of N planes are not read"
    } else if (name == "PNG") {
        // The IHDR's width 0 and a height of the thread's: "the PNG is empty
        // (0 x N pixels)".
        const uint8_t ihdr[8] = {0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(100 + thread)};
        std::memcpy(f.data() + 16, ihdr, sizeof ihdr);
    } else if (name == "CEL") {
        f[2] = f[3] = 0;  // width 0
    } else {
        f.resize(f.size() > 2 ? f.size() - 2 : 0);  // PAK: no end marker
    }
    return f;
}

// One format's files and the outcomes of their loads made alone.
struct FormatCase {
    const kel_image_format *format;
    Bytes good, bad;
    Outcome good_load, bad_load, good_by_content, bad_by_content;
};

// Everything one thread loads, and what its loads must give.
struct ThreadCase {
    std::vector<FormatCase> formats;
    Bytes block_file, sprite_file, palette_file, font;
    Bytes wav, bad_wav, voc;  // a sound of the thread's own rate; the damaged WAV names its format code
    Bytes pixels;  // of the picture in the good files
    std::string folder;
};

Bytes picture_pixels(int thread) {
    Bytes p(width * height);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(thread) * 31) % 251 + 1);
    return p;
}

// The files of one thread, written through the savers into dir, and the
// outcome of each load made alone.
ThreadCase make_case(int thread, const TempDir &dir) {
    ThreadCase c;
    c.pixels = picture_pixels(thread);
    c.folder = dir.file("thread" + std::to_string(thread));
    std::filesystem::create_directory(c.folder);
    BlockPtr b(kallocblock(width, height));
    std::memcpy(b.pixels(), c.pixels.data(), c.pixels.size());
    Palette pal = start_palette(thread);
    for (int32_t i = 0; const kel_image_format *f = kimageformat(i); ++i) {
        FormatCase fc;
        fc.format = f;
        if (f->save != nullptr) {
            const std::string path = dir.file("source" + std::to_string(i));
            kel_clear_error();
            const int32_t saved = f->save(path.c_str(), b, pal.data());
            // A format this build does not read or write (PNG without
            // libspng) is left out: its calls only fail as unsupported.
            if (saved != 0 && kel_error() == KEL_ERR_UNSUPPORTED) continue;
            EXPECT_EQ(saved, 0) << f->name << ": " << kel_error_text();
            fc.good = read_bytes(path);
            if (fc.good.size() < 64) {
                ADD_FAILURE() << f->name << ": a file of " << fc.good.size() << " bytes";
                continue;
            }
        } else {
            fc.good = pbm_iff(c.pixels);
        }
        fc.bad = damaged(f->name, fc.good, thread);
        auto from = [&](const Bytes &bytes, bool by_content) {
            return outcome_of(thread, [&](palette_entry *p) {
                return by_content ? kloadimage_mem(bytes.data(), bytes.size(), p) : f->load_mem(bytes.data(), bytes.size(), p);
            });
        };
        fc.good_load = from(fc.good, false);
        fc.bad_load = from(fc.bad, false);
        fc.good_by_content = from(fc.good, true);
        fc.bad_by_content = from(fc.bad, true);
        c.formats.push_back(fc);
    }
    const std::string blk = dir.file("b.blk"), spr = dir.file("s.spr"), palette = dir.file("p.pal");
    EXPECT_EQ(ksaveblock(blk.c_str(), b), 0);
    block table[2] = {b, b};
    EXPECT_EQ(ksavesprites(pal.data(), spr.c_str(), table, 0, 1), 0);
    ksavepalette(palette.c_str(), pal.data());
    c.block_file = read_bytes(blk);
    c.sprite_file = read_bytes(spr);
    c.palette_file = read_bytes(palette);
    c.font = Bytes(64 + static_cast<size_t>(thread), static_cast<uint8_t>(thread));
    // A sound: the same samples as a WAV file and as a VOC file (block 9).
    const kel_sound sound{8000 + thread, 1, 8, static_cast<uint32_t>(c.pixels.size()), 0, 0, c.pixels.data()};
    const std::string wav = dir.file("s" + std::to_string(thread) + ".wav");
    EXPECT_EQ(ksavewav(wav.c_str(), &sound), 0) << kel_error_text();
    c.wav = read_bytes(wav);
    c.bad_wav = c.wav;
    c.bad_wav[20] = static_cast<uint8_t>(100 + thread);  // the format code: not PCM
    const char voc_head[] = "Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11";
    c.voc.assign(voc_head, voc_head + 26);
    const uint32_t body = 12 + static_cast<uint32_t>(c.pixels.size()), rate = 8000u + static_cast<uint32_t>(thread);
    const uint8_t block[16] = {9, static_cast<uint8_t>(body), static_cast<uint8_t>(body >> 8), static_cast<uint8_t>(body >> 16),
                               static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8), 0, 0, 8, 1, 0, 0, 0, 0, 0, 0};
    c.voc.insert(c.voc.end(), block, block + 16);
    c.voc.insert(c.voc.end(), c.pixels.begin(), c.pixels.end());
    c.voc.push_back(0);
    return c;
}

// The rounds of one thread; the first thing that differs from the loads
// made alone goes into *fault.
void run_thread(int thread, const ThreadCase &c, std::string *fault) {
    auto check = [&](bool ok, const std::string &what, int round) {
        if (!ok && fault->empty()) *fault = "thread " + std::to_string(thread) + ", round " + std::to_string(round) + ": " + what;
        return ok;
    };
    auto same = [&](const Outcome &got, const Outcome &want, const std::string &what, int round) {
        return check(got == want, what + " gave \"" + got.message + "\", alone \"" + want.message + "\"", round);
    };
    for (int round = 0; round < rounds_per_thread && fault->empty(); ++round) {
        const FormatCase &fc = c.formats[static_cast<size_t>(round) % c.formats.size()];
        const kel_image_format *f = fc.format;
        const std::string name = f->name;
        auto load = [&](const Bytes &bytes, bool by_content) {
            return outcome_of(thread, [&](palette_entry *p) {
                return by_content ? kloadimage_mem(bytes.data(), bytes.size(), p) : f->load_mem(bytes.data(), bytes.size(), p);
            });
        };
        // Each load from a cleared record: a good one leaves KEL_OK whatever
        // the others fail meanwhile.
        same(load(fc.good, false), fc.good_load, name + " good", round);
        same(load(fc.bad, false), fc.bad_load, name + " damaged", round);
        same(load(fc.good, true), fc.good_by_content, name + " good by content", round);
        same(load(fc.bad, true), fc.bad_by_content, name + " damaged by content", round);

        // A success leaves the thread's own failure as it was.
        Palette pal = start_palette(thread);
        f->load_mem(fc.bad.data(), fc.bad.size(), pal.data());
        block b = kloadimage_mem(fc.good.data(), fc.good.size(), pal.data());
        check(b != nullptr && std::string(kel_error_text()) == fc.bad_load.message, name + ": a success kept the failure", round);
        kfreeblock(b);
        check(kimageformat_by_content(fc.good.data(), fc.good.size()) == (f->by_content ? f : nullptr),
              name + ": kimageformat_by_content", round);
        check(kimageformat_by_name(("x." + name).c_str()) == f, name + ": kimageformat_by_name", round);

        // The other memory forms.
        BlockPtr blk(kloadblock_mem(c.block_file.data(), c.block_file.size()));
        check(blk.b != nullptr && std::memcmp(blk.pixels(), c.pixels.data(), c.pixels.size()) == 0, "kloadblock_mem", round);
        block sprites[2] = {};
        check(kloadsprites_mem(pal.data(), c.sprite_file.data(), c.sprite_file.size(), sprites, 0, 1) == 0 &&
                  sprites[1] != nullptr && std::memcmp(sprites[1] + 4, c.pixels.data(), c.pixels.size()) == 0,
              "kloadsprites_mem", round);
        kfreesprites(sprites, 0, 1);
        Palette loaded(256);
        check(kloadpalette_mem(c.palette_file.data(), c.palette_file.size(), loaded.data()) == 0 &&
                  std::memcmp(loaded.data(), start_palette(thread).data(), 768) == 0,
              "kloadpalette_mem", round);
        kfont font = kloadfont_mem(c.font.data(), c.font.size());
        check(font != nullptr && font[0] == c.font[0], "kloadfont_mem", round);
        kfreefont(font);
        for (const Bytes *file : {&c.wav, &c.voc}) {
            kel_sound *sound = file == &c.wav ? kloadwav_mem(file->data(), file->size()) : kloadvoc_mem(file->data(), file->size());
            check(sound != nullptr && sound->rate == 8000 + thread && sound->frames == c.pixels.size() &&
                      std::memcmp(sound->samples, c.pixels.data(), c.pixels.size()) == 0,
                  file == &c.wav ? "kloadwav_mem" : "kloadvoc_mem", round);
            kfreesound(sound);
        }
        check(kloadwav_mem(c.bad_wav.data(), c.bad_wav.size()) == nullptr &&
                  std::string(kel_error_text()) == "memory: format " + std::to_string(100 + thread) + " is not read",
              "a damaged WAV gave \"" + std::string(kel_error_text()) + "\"", round);

        if (round % save_every != 0) continue;
        // Saves into the thread's own files, and loads of plain files.
        const std::string path = c.folder + "/picture." + std::string(f->extensions).substr(0, 3);
        BlockPtr picture(kallocblock(width, height));
        std::memcpy(picture.pixels(), c.pixels.data(), c.pixels.size());
        Palette source = start_palette(thread);
        if (f->save != nullptr) {
            check(f->save(path.c_str(), picture, source.data()) == 0, name + " save: " + kel_error_text(), round);
        } else {
            check(ksavefile(path.c_str(), fc.good.data(), fc.good.size()) == 0, "ksavefile: " + std::string(kel_error_text()), round);
        }
        check(read_bytes(path) == fc.good, name + ": the saved file", round);
        same(outcome_of(thread, [&](palette_entry *p) { return f->load(path.c_str(), p); }), fc.good_load, name + " file", round);
        same(outcome_of(thread, [&](palette_entry *p) { return kloadimage(path.c_str(), p); }), fc.good_by_content,
             name + " file by content", round);
        // A library file of the thread's own, written and listed.
        const std::string lib = c.folder + "/pictures.lib", password = "T" + std::to_string(thread);
        kel_lib_writer *w = kcreatelib(lib.c_str(), password.c_str(), thread);
        check(w != nullptr && kaddlib(w, "PICTURE", fc.good.data(), static_cast<uint32_t>(fc.good.size())) == 0 &&
                  kcloselib(w, 0) == 0,
              "kcreatelib: " + std::string(kel_error_text()), round);
        kel_lib_entry entry{};
        check(klistlib(lib.c_str(), password.c_str(), &entry, 1) == 1 && std::strcmp(entry.name, "PICTURE") == 0 &&
                  entry.size == fc.good.size(),
              "klistlib: " + std::string(kel_error_text()), round);
        const Bytes lib_file = read_bytes(lib);
        check(klistlib_mem(lib_file.data(), lib_file.size(), "wrong", nullptr, 0) == -1 && kel_error() == KEL_ERR_PASSWORD &&
                  std::string(kel_error_text()) == "memory: the password does not open the library file",
              "klistlib_mem: " + std::string(kel_error_text()), round);

        const std::string missing = c.folder + "/missing" + std::to_string(round) + ".pcx";
        const Outcome gone = outcome_of(thread, [&](palette_entry *p) { return kloadpcx(missing.c_str(), p); });
        check(!gone.loaded && gone.code == KEL_ERR_OPEN && gone.message == missing + ": No such file or directory",
              "a missing file gave \"" + gone.message + "\"", round);
    }
}

TEST(Threads, EightThreadsLoadAndSaveEachWithItsOwnPalettesBlocksAndFiles) {
    TempDir dir;
    setlib(nullptr);
    std::vector<ThreadCase> cases;
    for (int t = 0; t < thread_count; ++t) cases.push_back(make_case(t, dir));

    // The loads made alone: good ones give the picture; the damaged files
    // of the formats whose messages name numbers fail differently in each
    // thread.
    for (int t = 0; t < thread_count; ++t) {
        for (const FormatCase &fc : cases[t].formats) {
            const std::string name = fc.format->name;
            EXPECT_TRUE(fc.good_load.loaded && fc.good_load.pixels == cases[t].pixels) << name << ": " << fc.good_load.message;
            EXPECT_EQ(fc.good_load.code, KEL_OK) << name;
            EXPECT_EQ(fc.good_by_content, fc.good_load) << name;
            EXPECT_FALSE(fc.bad_load.loaded) << name;
            EXPECT_NE(fc.bad_load.code, KEL_OK) << name;
            const bool numbered = name != "CEL" && name != "PAK";
            for (int u = 0; u < t && numbered; ++u) {
                const auto &other = cases[u].formats[&fc - cases[t].formats.data()];
                EXPECT_NE(fc.bad_load.message, other.bad_load.message) << name;
            }
        }
    }
    const int last = thread_count - 1;
    EXPECT_EQ(cases[last].formats[0].bad_load.message,
              "memory: 8 bits per pixel in " + std::to_string(2 + last) + " planes are not read (only 8 bits in 1 plane)");

    std::vector<std::string> faults(thread_count);
    std::atomic<int> running{thread_count};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            run_thread(t, cases[t], &faults[t]);
            --running;
        });
    // Meanwhile the setting every load reads is set (to what it is).
    const uint32_t limit = kel_pixel_limit();
    while (running > 0) {
        kel_set_pixel_limit(limit);
        std::this_thread::yield();
    }
    for (std::thread &th : threads) th.join();
    for (const std::string &f : faults) EXPECT_EQ(f, "");
}

// A mixer mixed by one thread while another starts, changes, stops and
// asks about voices, as the platform's sound output runs it: the queue
// between them holds every call in order, and nothing is torn.
TEST(Threads, OneThreadMixesWhileAnotherPlays) {
    Bytes samples(5000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 13);
    const kel_sound sound{22050, 1, 8, static_cast<uint32_t>(samples.size()), 0, 0, samples.data()};
    kel_mixer *m = kmixer_create(44100, 32);
    ASSERT_NE(m, nullptr);
    std::atomic<bool> done{false};
    std::atomic<long> mixed{0};
    std::thread mixing([&] {
        std::vector<int16_t> out(2 * 256);
        while (!done.load()) {
            kmix(m, out.data(), 256);
            ++mixed;
        }
    });
    int32_t last = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        kel_voice_params p;
        kvoice_defaults(&p);
        p.pan = static_cast<uint8_t>(i);
        p.rate = 8000 + i % 40000;
        p.priority = static_cast<uint8_t>(i % 3 * 100);
        const int32_t v = kplaysound(m, &sound, &p);
        if (v < 0) {
            ++refused;  // the queue was full: kmix had not come round yet
            std::this_thread::yield();
            continue;
        }
        EXPECT_GT(v, last);
        last = v;
        kvoice_set_volume(m, v, static_cast<uint8_t>(i));
        if (i % 7 == 0) kvoice_stop(m, v - 3);
        if (i % 5 == 0) kvoice_pause(m, v - 1, i % 2);
        (void)kvoice_playing(m, v - 10);
    }
    while (mixed.load() < 10) std::this_thread::yield();
    done = true;
    mixing.join();
    EXPECT_LT(refused, 20000);
    // Everything queued is taken by the next kmix; once the paused voices
    // go on, the sounds end.
    std::vector<int16_t> out(2 * 44100);
    for (int32_t v = 1; v <= last; ++v) {
        kvoice_pause(m, v, 0);
        if (v % 4000 == 0) kmix(m, out.data(), 1);
    }
    for (int k = 0; k < 4; ++k) kmix(m, out.data(), 44100);
    for (int32_t v = 1; v <= last; ++v) EXPECT_EQ(kvoice_playing(m, v), 0) << v;
    kmixer_free(m);
}

}  // namespace
