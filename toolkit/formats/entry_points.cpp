// The failures of the savers' public calls, ksavefile and ksavefile_flags.
#include "formats/entry_points.h"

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

KEL_API int32_t ksavefile_flags(const char *name, const void *data, size_t size, uint32_t flags) noexcept {
    if (flags == 0) return ksavefile(name, data, size);
    const char *shown = name != nullptr ? name : "";
    if ((flags & ~(KEL_SAVE_KEEP_EXISTING | KEL_SAVE_NO_FOLLOW | KEL_SAVE_NO_SYNC)) != 0) {
        kel::set_error(KEL_ERR_ARGUMENT, shown, "unknown save flags 0x%x", static_cast<unsigned>(flags));
        return 1;
    }
    const auto durability =
        (flags & KEL_SAVE_NO_SYNC) != 0 ? kel::SaveFile::Durability::unsynced : kel::SaveFile::Durability::synced;
    if ((flags & ~KEL_SAVE_NO_SYNC) == 0) return kel::save_bytes(name, data, size, durability);
    if (data == nullptr && size != 0) {
        kel::set_error(KEL_ERR_ARGUMENT, shown, "no data (null) for %zu bytes", size);
        return 1;
    }
    // The folder is opened once and the name taken inside it, so that no
    // link on the way to the last component is followed after the check.
    const char *base = kel::last_component(shown);
    if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
        kel::set_error(KEL_ERR_ARGUMENT, shown, "names a folder, not a file");
        return 1;
    }
    kel::ErrorSubject subject(shown);
    const bool keep = (flags & KEL_SAVE_KEEP_EXISTING) != 0;
    kel::SaveFile out(shown, keep ? kel::SaveFile::Existing::keep : kel::SaveFile::Existing::replace, durability);
    // A file that cannot be created takes no write and fails commit().
    const bool created = static_cast<bool>(out);
    out.write(data, size);
    if (out.commit()) return 0;
    if (out.error() == EEXIST)
        kel::set_error(KEL_ERR_OPEN, shown, "exists: not replaced");
    else
        kel::record_save_failure(out, shown, created);
    return 1;
}

}  // extern "C"
