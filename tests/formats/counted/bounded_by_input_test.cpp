// Small files that describe large ones: a run-length BMP of 32767 x 32767
// pixels in 1 080 bytes is refused before its block is taken, and a PNG of
// 64 x 48 pixels whose text and colour-profile chunks inflate to 300 MB
// each loads, without inflating them, in little memory.
#include <cstring>
#include <functional>
#include <string>

#include "counted_malloc.h"
#include "../image_support.h"

#if defined(KEL_TEST_ZLIB)
#include <zlib.h>
#endif

using namespace kel_test;

namespace {

// A BMP whose data is the end code alone: 14 + 40 header bytes, the
// palette, 2 bytes of data.
Bytes rle_bomb(int bits) {
    const int colours = 1 << bits;
    // The data offset is 54 + 4 * colours, so the pixel data starts right behind the palette: at
    // 1078 for 8 bits and at 118 for 4 bits, where the file is 120 bytes long.
    Bytes head = cat({text("BM"), le32(0), le32(0), le32(54 + 4 * colours), le32(40), le32(32767), le32(32767), le16(1),
                      le16(bits), le32(bits == 8 ? 1 : 2), le32(0), le32(0), le32(0), le32(0), le32(0)});
    return cat({head, Bytes(static_cast<size_t>(4 * colours), 0x40), {0, 1}});
}

TEST(BoundedByInput, RunLengthBmpBombIsRefusedBeforeItsBlock) {
    for (int bits : {8, 4}) {
        SCOPED_TRACE(bits);
        const Bytes bomb = rle_bomb(bits);
        if (bits == 8) {
            EXPECT_EQ(bomb.size(), 1080u);
        }
        Palette pal{};
        TempDir dir;
        write_bytes(dir.file("bomb.bmp"), bomb);
        // The bound is the same at both depths: 65536 + 2 * 1032 = 67600.
        const std::string why = " pixels cannot come from 2 bytes of run-length data (at most 67600)";
        struct Load {
            const char *call;
            std::function<block()> load;
            std::string message;
        } loads[] = {
            {"kloadbmp_mem", [&] { return kloadbmp_mem(bomb.data(), bomb.size(), pal.data()); }, "memory: 32767 x 32767" + why},
            {"kloadbmp", [&] { return kloadbmp(dir.file("bomb.bmp").c_str(), pal.data()); },
             dir.file("bomb.bmp") + ": 32767 x 32767" + why},
            {"kloadimage", [&] { return kloadimage(dir.file("bomb.bmp").c_str(), pal.data()); },
             dir.file("bomb.bmp") + ": 32767 x 32767" + why},
        };
        for (const Load &l : loads) {
            SCOPED_TRACE(l.call);
            kel_clear_error();
            // Reset last, so that building the file and the earlier loads don't count towards this
            // one.
            reset_largest_allocation();
            block b = l.load();
            // At a byte per pixel the block would take nearly 1 GiB, so 1 MiB tells a refusal
            // before allocation from one after it.
            EXPECT_LT(largest_allocation(), size_t{1} << 20);
            EXPECT_EQ(b, nullptr);
            EXPECT_EQ(kel_error(), KEL_ERR_FORMAT);
            EXPECT_EQ(std::string(kel_error_text()), l.message);
            // The checks above don't end the test, so a block returned against expectation still
            // gets here to be released.
            kfreeblock(b);
        }
    }
}

#if defined(KEL_TEST_ZLIB)

uint32_t crc_of(const Bytes &type_and_data) {
    return static_cast<uint32_t>(crc32(0, type_and_data.data(), static_cast<uInt>(type_and_data.size())));
}

// The length field counts the data alone, while the checksum covers type and data: an empty IEND
// has length 0 and a checksum over its four type bytes.
Bytes chunk(const char *type, const Bytes &data) {
    Bytes body = cat({text(type), data});
    return cat({be32(static_cast<int64_t>(data.size())), body, be32(crc_of(body))});
}

// A zlib stream of n zero bytes (n a whole number of megabytes), deflated
// a megabyte at a time.
Bytes deflated_zeros(size_t n) {
    // Zeroed fields make zlib use its default allocator.
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    const Bytes zeros(1 << 20, 0);
    Bytes out;
    uint8_t buffer[1 << 16];
    // left is unsigned: if n were no multiple of a megabyte, it would wrap past 0 instead of
    // ending the loop.
    for (size_t left = n; left > 0; left -= zeros.size()) {
        z.next_in = const_cast<uint8_t *>(zeros.data());
        z.avail_in = static_cast<uInt>(zeros.size());
        const int flush = left == zeros.size() ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        // A full buffer may mean more output is pending, so deflate runs again on the same input;
        // the last megabyte also has to reach Z_STREAM_END.
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

TEST(BoundedByInput, PngChunksThatInflateFarAreNotInflated) {
    REQUIRE_PNG();
    constexpr int w = 64, h = 48;
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        // Each PNG row starts with a filter type byte, 0 for unfiltered.
        raw.push_back(0);
        for (int x = 0; x < w; ++x) raw.push_back(static_cast<uint8_t>(x + y));
    }
    Bytes idat(compressBound(static_cast<uLong>(raw.size())));
    uLongf idat_size = static_cast<uLongf>(idat.size());
    ASSERT_EQ(compress(idat.data(), &idat_size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
    idat.resize(idat_size);

    // 300 MB of zeros in each of three chunks: about 0.9 MB of file.
    const Bytes z = deflated_zeros(size_t{300} << 20);
    // IHDR declares 8-bit greyscale without interlacing. Compressed text stands on both sides of
    // IDAT, so chunks before and after the pixels are covered.
    const Bytes png = cat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
                           chunk("IHDR", cat({be32(w), be32(h), {8, 0, 0, 0, 0}})),
                           chunk("iCCP", cat({text("profile"), {0, 0}, z})),
                           chunk("zTXt", cat({text("Comment"), {0, 0}, z})),
                           chunk("IDAT", idat),
                           chunk("iTXt", cat({text("Comment"), {0, 1, 0, 0, 0}, z})),
                           chunk("IEND", {})});
    EXPECT_LT(png.size(), size_t{1} << 20);
    Palette pal{};
    reset_largest_allocation();
    BlockPtr b(kloadpng_mem(png.data(), png.size(), pal.data()));
    // Both counters are read before the checks, whose own vectors would add to them.
    const size_t largest = largest_allocation(), total = allocated_total();
    ASSERT_NE(b.b, nullptr) << kel_error_text();
    Bytes want;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) want.push_back(static_cast<uint8_t>(x + y));
    EXPECT_EQ(pixels_of(b), want);
    EXPECT_LT(largest, size_t{1} << 20);
    // The total also counts memory already freed, so inflating 300 MB through small buffers that
    // grow or repeat would show here even if no single request reached 1 MiB.
    EXPECT_LT(total, size_t{4} << 20);
}

#endif

}  // namespace
