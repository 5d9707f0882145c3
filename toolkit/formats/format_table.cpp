// The picture formats' table, kloadimage, kloadimage_mem, ksaveimage and
// the format listing.
#include "formats/format_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/buffer.h"

#include "formats/bmp.h"
#include "formats/cel.h"
#include "formats/entry_points.h"
#include "formats/iff.h"
#include "formats/pak.h"
#include "formats/pcx.h"
#include "formats/png.h"

namespace kel {

namespace {

// Picks a picture format from one table and hands the work to that row's own decoder or saver.
// Loading goes by content: the first bytes choose a row, and rows without a test are tried by
// decoding if that gives no picture. Saving goes by the extension of the path alone. The public
// listing copies the rows in table order, so a row's position here is also its public index.
bool starts_with(const uint8_t *head, size_t n, const char *mark, size_t k) {
    // The length is compared first, so a file shorter than the mark is never read past its end.
    return n >= k && std::memcmp(head, mark, k) == 0;
}

// PCX: manufacturer 10, a version of 0 to 5, run-length encoding 1.
bool is_pcx(const uint8_t *h, size_t n) { return n >= 3 && h[0] == 10 && h[1] <= 5 && h[2] == 1; }
bool is_bmp(const uint8_t *h, size_t n) { return starts_with(h, n, "BM", 2); }
bool is_cel(const uint8_t *h, size_t n) { return n >= 2 && h[0] == 0x19 && h[1] == 0x91; }
bool is_png(const uint8_t *h, size_t n) { return starts_with(h, n, "\x89PNG\r\n\x1a\n", 8); }
// Only the group identifier is tested, not the form type after it, so a group that holds no
// picture matches too and is left to decode_iff to refuse.
bool is_iff(const uint8_t *h, size_t n) {
    return starts_with(h, n, "FORM", 4) || starts_with(h, n, "LIST", 4) || starts_with(h, n, "CAT ", 4);
}

uint8_t *load_bmp(Reader &in, palette_entry *palette) {
    bmp_reset_palette(palette);
    return decode_bmp(in, palette);
}
uint8_t *load_pak(Reader &in, palette_entry *) { return decode_pak(in); }
void write_pak(SaveFile &out, const uint8_t *b, const palette_entry *) { save_pak(out, b); }
// PAK's public calls in the form of the others': the palette is not used.
block load_pak_named(const char *name, palette_entry *) { return kloadpak(name); }
block load_pak_memory(const void *data, size_t size, palette_entry *) { return kloadpak_mem(data, size); }
int32_t save_pak_named(const char *name, block b, palette_entry *) { return ksavepak(name, b); }

// The content and extension searches return the first row that fits, so order matters if two rows
// could match. The same order numbers the rows for kimageformat.
const ImageFormat formats[] = {
    {"PCX", "pcx", true, is_pcx, decode_pcx, save_pcx, kloadpcx, kloadpcx_mem, ksavepcx},
    {"BMP", "bmp", true, is_bmp, load_bmp, save_bmp, kloadbmp, kloadbmp_mem, ksavebmp},
    {"CEL", "cel", true, is_cel, decode_cel, save_cel, kloadcel, kloadcel_mem, ksavecel},
    {"IFF", "iff lbm ilbm", true, is_iff, decode_iff, nullptr, kloadiff, kloadiff_mem, nullptr},
    {"PNG", "png", true, is_png, decode_png, write_png, kloadpng, kloadpng_mem, ksavepng},
    // PAK has no mark: last, and tried only by decoding.
    {"PAK", "pak", false, nullptr, load_pak, write_pak, load_pak_named, load_pak_memory, save_pak_named},
};

bool has_extension(const ImageFormat &f, std::string_view ext) {
    std::string_view list = f.extensions;
    while (!list.empty()) {
        size_t space = list.find(' ');
        // Whole words are compared: for "lbm" in "iff lbm ilbm", "iff" differs, four characters
        // are dropped, and "lbm" matches, while "bm" would match nothing. On the last word space
        // is npos, and substr takes all that is left.
        if (list.substr(0, space) == ext) return true;
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

// The extension of path in lower case: after its last dot, if that lies in
// its last component; "" when there is none. Its first 255 bytes are kept
// (no format's is that long).
using Extension = ShortText<255>;
Extension extension_of(const char *path) {
    std::string_view p = path != nullptr ? path : "";
    size_t dot = p.find_last_of('.'), slash = p.find_last_of('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    Extension ext(p.substr(dot + 1));
    for (size_t i = 0; i < ext.size(); ++i)
        if (ext[i] >= 'A' && ext[i] <= 'Z') ext[i] = static_cast<char>(ext[i] + 32);
    return ext;
}

// Decodes in by its content: the row whose test matches its first bytes,
// then (when there is none, or it refuses the file) every row without a
// test, by decoding. The failure recorded is the matching row's, or "not a
// picture"; a success leaves the record as it was. palette is the caller's.
uint8_t *decode_by_content(Reader &in, palette_entry *palette) {
    const ErrorRecord before = current_error();
    uint8_t head[image_head_bytes];
    size_t n = in.read(head, sizeof head);
    in.seek_to(0);
    const ImageFormat *marked = image_format_by_content(head, n);
    if (marked != nullptr) {
        ErrorSubject watch(nullptr);
        if (uint8_t *b = marked->decode(in, palette)) return b;
        if (!watch.failed()) set_error(KEL_ERR_FORMAT, nullptr, "a %s file by its first bytes, but damaged", marked->name);
        // Short of memory, no other format is tried: that is the failure.
        if (kel_error() == KEL_ERR_MEMORY) return nullptr;
    }
    const ErrorRecord refusal = current_error();
    for (const ImageFormat &f : formats) {
        if (f.matches != nullptr || !in.seek_to(0)) continue;
        ErrorSubject watch(nullptr);
        if (uint8_t *b = f.decode(in, palette)) {
            restore_error(before);
            return b;
        }
        if (watch.failed() && kel_error() == KEL_ERR_MEMORY) return nullptr;
    }
    if (marked != nullptr)
        restore_error(refusal);
    else
        set_error(KEL_ERR_FORMAT, nullptr, "not a picture of a format the toolkit reads");
    return nullptr;
}

// The public view of the rows, made once.
using PublicFormats = std::array<kel_image_format, std::size(formats)>;
const PublicFormats &public_formats() {
    static const PublicFormats list = [] {
        PublicFormats v{};
        for (size_t i = 0; i < v.size(); ++i) {
            const ImageFormat &f = formats[i];
            v[i] = {f.name, f.extensions, f.matches != nullptr, f.save != nullptr, f.palette, f.load_file, f.load_memory,
                    f.save_file};
        }
        return v;
    }();
    return list;
}

}  // namespace

const ImageFormat *image_format_by_content(const uint8_t *head, size_t n) {
    for (const ImageFormat &f : formats)
        if (f.matches != nullptr && f.matches(head, n)) return &f;
    return nullptr;
}

const ImageFormat *image_format_by_extension(const char *path) {
    const Extension ext = extension_of(path);
    if (ext.empty()) return nullptr;
    for (const ImageFormat &f : formats)
        if (has_extension(f, ext)) return &f;
    return nullptr;
}

}  // namespace kel

extern "C" {

KEL_API block kloadimage(const char *name, palette_entry *palette) noexcept {
    return kel::load_named(name, "picture", [&](kel::Reader &in) { return kel::decode_by_content(in, palette); });
}

KEL_API block kloadimage_mem(const void *data, size_t size, palette_entry *palette) noexcept {
    return kel::load_memory(data, size, "picture", [&](kel::Reader &in) { return kel::decode_by_content(in, palette); });
}

KEL_API int32_t ksaveimage(const char *name, block b, palette_entry *palette) noexcept {
    const kel::ImageFormat *f = kel::image_format_by_extension(name);
    if (f == nullptr) {
        const kel::Extension ext = kel::extension_of(name);
        if (ext.empty())
            kel::set_error(KEL_ERR_ARGUMENT, name != nullptr ? name : "", "no extension to choose a format by");
        else
            kel::set_error(KEL_ERR_ARGUMENT, name, "no format has the extension .%s", ext.c_str());
        return 1;
    }
    if (f->save == nullptr) {
        kel::set_error(KEL_ERR_UNSUPPORTED, name, "%s files are not written", f->name);
        return 1;
    }
    return kel::save_named(name, 1, [&](kel::SaveFile &out) { f->save(out, b, palette); });
}

KEL_API const kel_image_format *kimageformat(int32_t index) noexcept {
    const auto &list = kel::public_formats();
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
    return &list[static_cast<size_t>(index)];
}

KEL_API const kel_image_format *kimageformat_by_name(const char *name) noexcept {
    const kel::ImageFormat *f = kel::image_format_by_extension(name);
    return f != nullptr ? kimageformat(static_cast<int32_t>(f - kel::formats)) : nullptr;
}

KEL_API const kel_image_format *kimageformat_by_content(const void *data, size_t size) noexcept {
    if (data == nullptr) return nullptr;
    const kel::ImageFormat *f =
        kel::image_format_by_content(static_cast<const uint8_t *>(data), std::min(size, kel::image_head_bytes));
    return f != nullptr ? kimageformat(static_cast<int32_t>(f - kel::formats)) : nullptr;
}

}  // extern "C"
