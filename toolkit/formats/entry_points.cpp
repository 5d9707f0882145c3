// The failures of the savers' public calls, ksavefile, ksavefile_flags and
// ksavefile_pieces.
#include "formats/entry_points.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kel {

void record_save_failure(const SaveFile &out, const char *name, bool created) {
    int err = out.error() != 0 ? out.error() : EIO;
    if (created) {
        set_error(KEL_ERR_IO, name, "cannot be written: %s", std::strerror(err));
    } else if (err == ENOMEM) {
        set_error(KEL_ERR_MEMORY, name, "out of memory");
    } else if (out.folder_not_writable()) {
        // The new file is made in the folder, also to replace a file there.
        const char *why = out.replaces() ? " (a save writes the new file beside the old one and renames it over it, so "
                                           "the folder must be writable as well as the file)"
                                         : "";
        if (std::strcmp(out.folder(), ".") == 0)
            set_error(KEL_ERR_OPEN, name, "cannot be created: the current folder is not writable%s", why);
        else
            set_error(KEL_ERR_OPEN, name, "cannot be created: the folder %s is not writable%s", out.folder(), why);
    } else if (err == EISDIR) {  // the save path refuses to replace what is not a regular file
        set_error(KEL_ERR_OPEN, name, "cannot be created: it is a folder");
    } else if (err == EINVAL) {
        set_error(KEL_ERR_OPEN, name, "cannot be created: it is not a regular file (a FIFO, a device or a socket)");
    } else {
        set_error(KEL_ERR_OPEN, name, "cannot be created: %s", std::strerror(err));
    }
}

namespace {

// ksavefile, flushed to the disk or not.
int32_t save_bytes(const char *name, const void *data, size_t size, SaveFile::Durability durability) {
    if (data == nullptr && size != 0) {
        set_error(KEL_ERR_ARGUMENT, name, "no data (null) for %zu bytes", size);
        return 1;
    }
    return save_named(name, 1, [&](SaveFile &out) { out.write(data, size); }, durability);
}

}  // namespace

}  // namespace kel

extern "C" {

KEL_API int32_t ksavefile(const char *name, const void *data, size_t size) noexcept {
    return kel::save_bytes(name, data, size, kel::SaveFile::Durability::synced);
}

}  // extern "C"

namespace {

kel::SaveFile::Durability durability_of(uint32_t flags) {
    return (flags & KEL_SAVE_NO_SYNC) != 0 ? kel::SaveFile::Durability::unsynced : kel::SaveFile::Durability::synced;
}

// The bytes of a save come from write(SaveFile &), which returns false when
// it gave up (having recorded why): ksavefile_flags' body, for one buffer
// or for pieces. flags are known already and hold more than
// KEL_SAVE_NO_SYNC.
template <class Write>
int32_t save_with_flags(const char *name, uint32_t flags, Write write) {
    const char *shown = name != nullptr ? name : "";
    // The folder is opened once and the name taken inside it, so that no
    // link on the way to the last component is followed after the check.
    const char *base = kel::last_component(shown);
    if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
        kel::set_error(KEL_ERR_ARGUMENT, shown, "names a folder, not a file");
        return 1;
    }
    kel::ErrorSubject subject(shown);
    const bool keep = (flags & KEL_SAVE_KEEP_EXISTING) != 0;
    kel::SaveFile out(shown, keep ? kel::SaveFile::Existing::keep : kel::SaveFile::Existing::replace, durability_of(flags));
    // A file that cannot be created takes no write and fails commit().
    const bool created = static_cast<bool>(out);
    if (created && !write(out)) {
        out.discard();
        return 1;
    }
    if (out.commit()) return 0;
    if (out.error() == EEXIST)
        kel::set_error(KEL_ERR_OPEN, shown, "exists: not replaced");
    else
        kel::record_save_failure(out, shown, created);
    return 1;
}

bool flags_known(const char *name, uint32_t flags) {
    if ((flags & ~(KEL_SAVE_KEEP_EXISTING | KEL_SAVE_NO_FOLLOW | KEL_SAVE_NO_SYNC)) == 0) return true;
    kel::set_error(KEL_ERR_ARGUMENT, name != nullptr ? name : "", "unknown save flags 0x%x", static_cast<unsigned>(flags));
    return false;
}

}  // namespace

extern "C" {

KEL_API int32_t ksavefile_flags(const char *name, const void *data, size_t size, uint32_t flags) noexcept {
    if (flags == 0) return ksavefile(name, data, size);
    if (!flags_known(name, flags)) return 1;
    if ((flags & ~KEL_SAVE_NO_SYNC) == 0) return kel::save_bytes(name, data, size, durability_of(flags));
    if (data == nullptr && size != 0) {
        kel::set_error(KEL_ERR_ARGUMENT, name != nullptr ? name : "", "no data (null) for %zu bytes", size);
        return 1;
    }
    return save_with_flags(name, flags, [&](kel::SaveFile &out) {
        out.write(data, size);
        return true;
    });
}

KEL_API int32_t ksavefile_pieces(const char *name, uint64_t size, kel_save_source source, void *user, uint32_t flags) noexcept {
    const char *shown = name != nullptr ? name : "";
    if (!flags_known(name, flags)) return 1;
    if (source == nullptr) {
        kel::set_error(KEL_ERR_ARGUMENT, shown, "no source (null) for %llu bytes", static_cast<unsigned long long>(size));
        return 1;
    }
    // Piece by piece through one buffer on the stack: no allocation.
    auto write = [&](kel::SaveFile &out) {
        uint8_t piece[KEL_SAVE_PIECE_BYTES];
        for (uint64_t done = 0; done < size && out.good();) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof piece, size - done));
            kel::ErrorSubject subject(shown);
            if (source(user, piece, n) != 0) {
                if (!subject.failed())
                    kel::set_error(KEL_ERR_IO, nullptr, "the data to save could not be read (at byte %llu of %llu)",
                                   static_cast<unsigned long long>(done), static_cast<unsigned long long>(size));
                return false;
            }
            out.write(piece, n);
            done += n;
        }
        return true;
    };
    if ((flags & ~KEL_SAVE_NO_SYNC) != 0) return save_with_flags(name, flags, write);
    return kel::save_named(name, 1, [&](kel::SaveFile &out) { write(out); }, durability_of(flags));
}

}  // extern "C"
