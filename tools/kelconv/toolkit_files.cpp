#include "toolkit_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>

#include "files.h"

namespace kelconv {

namespace {

struct Names {
    Format format;
    const char *word;
    const char *extensions[3];
};
constexpr Names names[] = {
    {Format::png, "png", {"png"}},        {Format::pak, "pak", {"pak"}},
    {Format::pcx, "pcx", {"pcx"}},        {Format::bmp, "bmp", {"bmp"}},
    {Format::cel, "cel", {"cel"}},        {Format::iff, "iff", {"iff", "lbm", "ilbm"}},
    {Format::sprites, "spr", {"spr"}},    {Format::block, "blk", {"blk"}},
    {Format::palette, "pal", {"pal"}},
};

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct BlockDeleter {
    void operator()(uint8_t *b) const { kfreeblock(b); }
};
using BlockPtr = std::unique_ptr<uint8_t, BlockDeleter>;

Picture from_block(block b) {
    Picture pic;
    pic.width = kgetblockwidth(b);
    pic.height = kgetblockheight(b);
    pic.pixels.assign(b + 4, b + 4 + static_cast<size_t>(pic.width) * pic.height);
    return pic;
}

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

std::optional<Format> format_of_name(const std::string &path) {
    size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    std::string ext = lower(path.substr(dot + 1));
    for (const Names &n : names)
        for (const char *e : n.extensions)
            if (e != nullptr && ext == e) return n.format;
    return std::nullopt;
}

std::optional<Format> format_of_word(const std::string &word) {
    std::string w = lower(word);
    for (const Names &n : names)
        if (w == n.word) return n.format;
    return format_of_name("x." + w);
}

const char *format_name(Format f) {
    for (const Names &n : names)
        if (n.format == f) return n.word;
    return "?";
}

bool can_load(Format) { return true; }
bool can_save(Format f) { return f != Format::iff; }
bool holds_palette(Format f) { return f != Format::pak && f != Format::block; }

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
    std::error_code ec;
    uint64_t n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

}  // namespace

Picture load_toolkit_picture(const std::string &path, Format f) {
    kel_clear_error();
    Picture pic;
    switch (f) {
        case Format::palette: {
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
        case Format::pak: {
            BlockPtr b(kloadpak(path.c_str()));
            if (!b) fail_with_toolkit_error(path, "not a PAK file, or damaged");
            return from_block(b.get());
        }
        case Format::block: {
            BlockPtr b(kloadblock(path.c_str()));
            if (!b) fail_with_toolkit_error(path, "not a block file, or damaged");
            pic = from_block(b.get());
            // The block loader makes 0 of what a short file lacks: kelconv
            // takes whole block files only.
            if (size_of(path) < 4 + pic.pixels.size())
                throw Error(path + ": damaged block file (shorter than its " + std::to_string(pic.width) + " x " +
                            std::to_string(pic.height) + " pixels)");
            return pic;
        }
        case Format::pcx:
        case Format::bmp:
        case Format::cel:
        case Format::iff: {
            block (*load)(const char *, palette_entry *) = f == Format::pcx   ? kloadpcx
                                                           : f == Format::bmp ? kloadbmp
                                                           : f == Format::cel ? kloadcel
                                                                              : kloadiff;
            BlockPtr b(load(path.c_str(), pic.palette.data()));
            if (!b) fail_with_toolkit_error(path, "cannot be read");
            Picture loaded = from_block(b.get());
            loaded.palette = pic.palette;
            loaded.has_palette = true;
            return loaded;
        }
        default:
            break;
    }
    throw Error(path + ": kelconv cannot read " + format_name(f) + " files");
}

std::vector<Picture> load_sprite_file(const std::string &path) {
    std::array<palette_entry, 256> palette{};
    std::vector<block> table(32768, nullptr);
    kel_clear_error();
    int32_t rc = kloadsprites(palette.data(), path.c_str(), table.data(), 0, 32767);
    std::vector<Picture> sprites;
    for (block b : table) {
        Picture pic;
        if (b != nullptr) pic = from_block(b);
        pic.palette = palette;
        pic.has_palette = true;
        sprites.push_back(std::move(pic));
    }
    kfreesprites(table.data(), 0, 32767);
    // Not a sprite file, or one cut short: the toolkit says which.
    if (rc != 0 || kel_error() != KEL_OK) fail_with_toolkit_error(path, "cannot be read");
    while (!sprites.empty() && sprites.back().width == 0) sprites.pop_back();
    if (sprites.empty()) throw Error(path + ": the sprite file holds no sprite");
    return sprites;
}

void save_toolkit_picture(const std::string &path, Format f, const Picture &pic) {
    kel_clear_error();
    if (f == Format::palette) {
        ksavepalette(path.c_str(), const_cast<palette_entry *>(pic.palette.data()));
        if (kel_error() != KEL_OK) fail_with_toolkit_error(path, "cannot be written");
        return;
    }
    BlockPtr b = to_block(pic, path);
    int32_t rc = 1;
    switch (f) {
        case Format::pak: rc = ksavepak(path.c_str(), b.get()); break;
        case Format::block: rc = ksaveblock(path.c_str(), b.get()); break;
        case Format::pcx: rc = ksavepcx(path.c_str(), b.get(), const_cast<palette_entry *>(pic.palette.data())); break;
        case Format::bmp: rc = ksavebmp(path.c_str(), b.get(), const_cast<palette_entry *>(pic.palette.data())); break;
        case Format::cel: rc = ksavecel(path.c_str(), b.get(), const_cast<palette_entry *>(pic.palette.data())); break;
        default: throw Error(path + ": kelconv cannot write " + std::string(format_name(f)) + " files");
    }
    if (rc != 0) fail_with_toolkit_error(path, "cannot be written");
}

void save_sprite_file(const std::string &path, const std::vector<Picture> &sprites, const std::array<palette_entry, 256> &palette) {
    if (sprites.empty() || sprites.size() > 32768) throw Error(path + ": a sprite file holds 1 to 32768 sprites");
    std::vector<BlockPtr> blocks;
    std::vector<block> table;
    for (const Picture &s : sprites) {
        blocks.push_back(s.width == 0 ? BlockPtr() : to_block(s, path));
        table.push_back(blocks.back().get());
    }
    std::array<palette_entry, 256> pal = palette;
    kel_clear_error();
    if (ksavesprites(pal.data(), path.c_str(), table.data(), 0, static_cast<int16_t>(table.size() - 1)) != 0)
        fail_with_toolkit_error(path, "cannot be written");
}

}  // namespace kelconv
