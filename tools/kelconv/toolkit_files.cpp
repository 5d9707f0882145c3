/*
 * Connects kelconv's Picture to the toolkit's loaders and savers. A file name or command-line word
 * is first resolved to a Format, whose kind then selects the toolkit call and whose row, when set,
 * supplies the picture format's own load and save functions. Pixels pass through toolkit blocks
 * that are copied into or out of a Picture, so no Picture refers to toolkit memory. The toolkit's
 * error state is shared by these calls: it is cleared before each load or save and read afterwards
 * to build the Error thrown.
 */
#include "toolkit_files.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "names.h"

namespace kelconv {

namespace {

// The toolkit's files that are not pictures: their word is their extension.
struct OwnFile {
    Format::Kind kind;
    const char *word;
    const char *what;
    // Null means the file has no palette, which register_rules prints as "holds no palette".
    const char *registers;  // how its palette holds the 0-63 registers
};
// The help texts list these in this order, after the picture formats.
constexpr OwnFile own_files[] = {
    {Format::sprites, "spr", "sprite file", "stores each register v as it is (0-63)"},
    {Format::block_file, "blk", "block file", nullptr},
    {Format::palette, "pal", "palette file", "stores each register v as it is (0-63)"},
};

// How each picture format of the toolkit's table holds the registers in its
// palette (the savers and loaders of kelos2.h), by the format's name.
struct PictureRegisters {
    const char *name;
    const char *registers;
};
// Names are matched exactly, capitals included, against the toolkit's table. A format there that
// has a palette but no entry here is shown as "(not known to kelconv)".
constexpr PictureRegisters picture_registers[] = {
    {"PCX", "stores v << 2 (white, 63, is 252 in other programs); reads c >> 2"},
    {"BMP", "stores v << 2 (white, 63, is 252 in other programs); reads c >> 2"},
    {"CEL", "stores each register v as it is (0-63)"},
    {"IFF", "reads c >> 2"},
    {"PNG", "stores v x 255 / 63, rounded (white, 63, is 255); reads c >> 2"},
};

// The table's row as a format: PNG is kelconv's own to read and write.
Format picture_format(const kel_image_format *row) {
    // A PNG keeps its row, so its name and its palette and save flags still come from the table,
    // while its separate kind makes the load and save functions below refuse it.
    return {std::strcmp(row->name, "PNG") == 0 ? Format::png : Format::picture, row};
}

struct BlockDeleter {
    void operator()(uint8_t *b) const { kfreeblock(b); }
};
using BlockPtr = std::unique_ptr<uint8_t, BlockDeleter>;

// Copies the pixels, so the caller still owns b and may free it at once. They follow a 4-byte
// header without gaps between rows: a 320 x 200 block gives bytes 4 to 64003. The palette is left
// for the caller to fill in.
Picture from_block(block b) {
    Picture pic;
    pic.width = kgetblockwidth(b);
    pic.height = kgetblockheight(b);
    pic.pixels.assign(b + 4, b + 4 + static_cast<size_t>(pic.width) * pic.height);
    return pic;
}

// The range check has to come before the sides are narrowed to int16_t. The copy goes by the size
// of pic.pixels, so that must be exactly width x height.
BlockPtr to_block(const Picture &pic, const std::string &path) {
    if (pic.width < 1 || pic.height < 1 || pic.width > max_side || pic.height > max_side)
        throw Error(path + ": a picture of " + std::to_string(pic.width) + " x " + std::to_string(pic.height) +
                    " pixels does not fit a toolkit block (1 to " + std::to_string(max_side) + " a side)");
    BlockPtr b(kallocblock(static_cast<int16_t>(pic.width), static_cast<int16_t>(pic.height)));
    if (!b) throw Error(path + ": out of memory");
    std::memcpy(b.get() + 4, pic.pixels.data(), pic.pixels.size());
    return b;
}

}  // namespace

// The toolkit's table is asked first, so the own files get only extensions it does not claim.
// Their Format has a null row, which the functions below use to tell them from pictures.
std::optional<Format> format_of_name(const std::string &path) {
    if (const kel_image_format *row = kimageformat_by_name(path.c_str())) return picture_format(row);
    std::string ext = file_extension(path);
    for (const OwnFile &f : own_files)
        if (ext == f.word) return Format{f.kind};
    return std::nullopt;
}

std::optional<Format> format_of_word(const std::string &word) {
    std::string w = lower_case(word);
    for (int32_t i = 0; const kel_image_format *row = kimageformat(i); ++i)
        if (w == lower_case(row->name)) return picture_format(row);
    // Anything but a format's name is tried as the extension of a made-up file name: "LBM" becomes
    // "x.lbm" and so finds the IFF row, and "spr" finds the sprite file.
    return format_of_name("x." + w);
}

std::string format_name(Format f) {
    if (f.row != nullptr) return lower_case(f.row->name);
    for (const OwnFile &o : own_files)
        if (o.kind == f.kind) return o.word;
    return "?";
}

// Own files have no row and count as writable; a picture format with a null save function is read
// only.
bool can_save(Format f) { return f.row == nullptr || f.row->save != nullptr; }
bool holds_palette(Format f) { return f.row != nullptr ? f.row->palette != 0 : f.kind != Format::block_file; }

namespace {

// One entry for each picture format and each of the other files, joined by ", ".
template <class PictureWord, class OwnWord>
std::string list_formats(PictureWord picture, OwnWord own) {
    std::string out;
    // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about a
    // string literal put before a temporary string.
    auto add = [&](const std::string &s) {
        if (!out.empty()) out += ", ";
        out += s;
    };
    for (int32_t i = 0; const kel_image_format *row = kimageformat(i); ++i) add(picture(row));
    for (const OwnFile &o : own_files) add(own(o));
    return out;
}

}  // namespace

std::string register_rules(size_t indent) {
    std::string out;
    auto add = [&](const std::string &word, const char *rule) {
        std::string head(indent, ' ');
        head += word;
        // Pads the word to a fixed column, the same width as the indent of wrapped lines: with
        // indent 2, "pcx" fills 8 characters. A word longer than 6 letters would be cut.
        head.resize(indent + 6, ' ');
        out += wrap(rule != nullptr ? rule : "holds no palette", 78, head, std::string(indent + 6, ' '));
    };
    for (int32_t i = 0; const kel_image_format *row = kimageformat(i); ++i) {
        const char *rule = nullptr;
        for (const PictureRegisters &r : picture_registers)
            if (std::strcmp(r.name, row->name) == 0 && row->palette) rule = r.registers;
        // A null rule passed on here means that the format has no palette; one that has a palette
        // but no known rule gets the placeholder text instead.
        add(lower_case(row->name), rule != nullptr || !row->palette ? rule : "(not known to kelconv)");
    }
    for (const OwnFile &o : own_files) add(o.word, o.registers);
    return out;
}

std::string format_words() {
    return list_formats([](const kel_image_format *row) { return lower_case(row->name); },
                        [](const OwnFile &o) { return std::string(o.word); });
}

std::string format_extensions() {
    return list_formats(
        [](const kel_image_format *row) { return dotted_extensions(row, "/") + (row->save == nullptr ? " (read only)" : ""); },
        [](const OwnFile &o) {
            std::string s = ".";
            s += o.word;
            s += " (";
            s += o.what;
            return s + ")";
        });
}

namespace {

// The toolkit's reason for the last failure (it names the file), or what
// happened when it recorded none.
[[noreturn]] void fail_with_toolkit_error(const std::string &path, const char *otherwise) {
    std::string why = kel_error_text();
    throw Error(why.empty() ? path + ": " + otherwise : why);
}

// The size of a file the toolkit has loaded, for the formats whose loaders
// fill in what a short file lacks.
uint64_t size_of(const std::string &path) {
    // With an error code the call does not throw. A size that cannot be read becomes 0, which both
    // callers refuse as too short.
    std::error_code ec;
    uint64_t n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

}  // namespace

Picture load_toolkit_picture(const std::string &path, Format f) {
    // The palette branch detects failure only through kel_error, so an error left by an earlier
    // call would make a good file look bad.
    kel_clear_error();
    Picture pic;
    if (f.kind == Format::palette) {
        kloadpalette(path.c_str(), pic.palette.data());
        if (kel_error() != KEL_OK) fail_with_toolkit_error(path, "cannot be read");
        // The palette loader makes 255 of what a short file lacks: kelconv
        // takes whole palette files only.
        if (uint64_t size = size_of(path); size < 768)
            throw Error(path + ": not a palette file (" + std::to_string(size) + " bytes, not 768)");
        pic.width = pic.height = 16;
        pic.pixels.resize(256);
        for (int i = 0; i < 256; ++i) pic.pixels[i] = static_cast<uint8_t>(i);
        pic.has_palette = true;
        return pic;
    }
    if (f.kind == Format::block_file) {
        BlockPtr b(kloadblock(path.c_str()));
        if (!b) fail_with_toolkit_error(path, "not a block file, or damaged");
        // The sides in the header set the length the file must have: 320 x 200 needs 4 + 64000 =
        // 64004 bytes.
        pic = from_block(b.get());
        // The block loader makes 0 of what a short file lacks: kelconv
        // takes whole block files only.
        if (size_of(path) < 4 + pic.pixels.size())
            throw Error(path + ": damaged block file (shorter than its " + std::to_string(pic.width) + " x " +
                        std::to_string(pic.height) + " pixels)");
        return pic;
    }
    // Stops png and sprites, so only kinds with a table row reach f.row below.
    if (f.kind != Format::picture) throw Error(path + ": kelconv cannot read " + format_name(f) + " files");
    BlockPtr b(f.row->load(path.c_str(), pic.palette.data()));
    if (!b) fail_with_toolkit_error(path, "cannot be read");
    // The loader was given pic's palette to fill, but it is kept only when the format really has
    // one.
    Picture loaded = from_block(b.get());
    if (f.row->palette) {
        loaded.palette = pic.palette;
        loaded.has_palette = true;
    }
    return loaded;
}

std::vector<Picture> load_sprite_file(const std::string &path) {
    std::array<palette_entry, 256> palette{};
    // One slot for each number from 0 to 32767; the ranges passed to the toolkit include both
    // ends.
    std::vector<block> table(32768, nullptr);
    kel_clear_error();
    int32_t rc = kloadsprites(palette.data(), path.c_str(), table.data(), 0, 32767);
    std::vector<Picture> sprites;
    for (block b : table) {
        Picture pic;
        if (b != nullptr) pic = from_block(b);
        pic.palette = palette;
        pic.has_palette = true;
        // Empty numbers are added too, so that a sprite's index stays its number.
        sprites.push_back(std::move(pic));
    }
    // Freed before the error check, so that a load that failed halfway does not leak the sprites
    // it had read.
    kfreesprites(table.data(), 0, 32767);
    // Not a sprite file, or one cut short: the toolkit says which.
    if (rc != 0 || kel_error() != KEL_OK) fail_with_toolkit_error(path, "cannot be read");
    while (!sprites.empty() && sprites.back().width == 0) sprites.pop_back();
    // Only gaps at the end have been dropped: sprites 0 and 5 alone give six pictures, four of
    // them of width 0.
    if (sprites.empty()) throw Error(path + ": the sprite file holds no sprite");
    return sprites;
}

void save_toolkit_picture(const std::string &path, Format f, const Picture &pic) {
    kel_clear_error();
    palette_entry *palette = const_cast<palette_entry *>(pic.palette.data());
    if (f.kind == Format::palette) {
        ksavepalette(path.c_str(), palette);
        if (kel_error() != KEL_OK) fail_with_toolkit_error(path, "cannot be written");
        return;
    }
    if ((f.kind != Format::picture && f.kind != Format::block_file) || !can_save(f))
        throw Error(path + ": kelconv cannot write " + format_name(f) + " files");
    // Throws on a picture that does not fit before the saver is called, so path is not touched
    // then.
    BlockPtr b = to_block(pic, path);
    int32_t rc = f.kind == Format::block_file ? ksaveblock(path.c_str(), b.get()) : f.row->save(path.c_str(), b.get(), palette);
    if (rc != 0) fail_with_toolkit_error(path, "cannot be written");
}

void save_sprite_file(const std::string &path, const std::vector<Picture> &sprites, const std::array<palette_entry, 256> &palette) {
    // These limits keep the last number, size - 1, within int16_t: 32768 sprites end at 32767.
    if (sprites.empty() || sprites.size() > 32768) throw Error(path + ": a sprite file holds 1 to 32768 sprites");
    std::vector<BlockPtr> blocks;
    std::vector<block> table;
    for (const Picture &s : sprites) {
        // blocks owns the memory and table only borrows it, so blocks must outlive the save.
        // Growing the vector moves the owners, not the blocks, and the borrowed pointers stay
        // valid. Width 0 becomes a null entry, since to_block would refuse it.
        blocks.push_back(s.width == 0 ? BlockPtr() : to_block(s, path));
        table.push_back(blocks.back().get());
    }
    std::array<palette_entry, 256> pal = palette;
    kel_clear_error();
    if (ksavesprites(pal.data(), path.c_str(), table.data(), 0, static_cast<int16_t>(table.size() - 1)) != 0)
        fail_with_toolkit_error(path, "cannot be written");
}

}  // namespace kelconv
