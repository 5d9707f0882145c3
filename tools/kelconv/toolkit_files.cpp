#include "toolkit_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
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

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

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

Picture load_toolkit_picture(const std::string &path, Format f) {
    uint64_t size = check_input_file(path);
    Picture pic;
    switch (f) {
        case Format::palette: {
            // The palette loader does not notice a short file: refuse one first.
            if (size < 768) throw Error(path + ": not a palette file (" + std::to_string(size) + " bytes, not 768)");
            kloadpalette(path.c_str(), pic.palette.data());
            pic.width = pic.height = 16;
            pic.pixels.resize(256);
            for (int i = 0; i < 256; ++i) pic.pixels[i] = static_cast<uint8_t>(i);
            pic.has_palette = true;
            return pic;
        }
        case Format::pak: {
            BlockPtr b(kloadpak(path.c_str()));
            if (!b) throw Error(path + ": not a PAK file, or damaged");
            return from_block(b.get());
        }
        case Format::block: {
            BlockPtr b(kloadblock(path.c_str()));
            if (!b) throw Error(path + ": not a block file, or damaged");
            pic = from_block(b.get());
            // The block loader fills what a short file leaves out: refuse it here.
            if (size < 4 + pic.pixels.size())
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
            if (!b)
                throw Error(path + ": not a " + std::string(format_name(f)) +
                            " file the toolkit reads, or damaged (kelconv --help lists what it reads)");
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
    uint64_t size = check_input_file(path);
    std::vector<uint8_t> head = read_input_file(path, SIZE_MAX);
    static const char signature[] = " sprite file ";
    if (head.size() < 785 || lower(std::string(head.begin() + 2, head.begin() + 15)) != signature)
        throw Error(path + ": not a sprite file");
    std::array<palette_entry, 256> palette{};
    std::vector<block> table(32768, nullptr);
    if (kloadsprites(palette.data(), path.c_str(), table.data(), 0, 32767) != 0) throw Error(path + ": cannot open");
    std::vector<Picture> sprites;
    int16_t highest = static_cast<int16_t>(le16(head.data() + 783));
    uint16_t version = le16(head.data());
    int first = version <= 3 ? 1 : 0;
    uint64_t expected = 785;
    for (int n = 0; n < 32768; ++n) {
        Picture pic;
        if (table[n] != nullptr) {
            pic = from_block(table[n]);
            kfreeblock(table[n]);
            expected += 4 + pic.pixels.size();
        }
        pic.palette = palette;
        pic.has_palette = true;
        sprites.push_back(std::move(pic));
    }
    if (highest >= first) expected += 2 * static_cast<uint64_t>(highest - first + 1);
    if (size < expected) throw Error(path + ": damaged sprite file (it ends inside its sprites)");
    while (!sprites.empty() && sprites.back().width == 0) sprites.pop_back();
    if (sprites.empty()) throw Error(path + ": the sprite file holds no sprite");
    return sprites;
}

void save_toolkit_picture(const std::string &path, Format f, const Picture &pic) {
    if (f == Format::palette) {
        ksavepalette(path.c_str(), const_cast<palette_entry *>(pic.palette.data()));
        if (check_input_file(path) != 768) throw Error(path + ": cannot write");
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
    if (rc != 0) throw Error(path + ": cannot write");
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
    if (ksavesprites(pal.data(), path.c_str(), table.data(), 0, static_cast<int16_t>(table.size() - 1)) != 0)
        throw Error(path + ": cannot write");
}

}  // namespace kelconv
