// The failures of the savers' public calls, ksavefile and ksavefile_flags.
#include "formats/entry_points.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kel {

void record_save_failure(const SaveFile &out, const char *name, bool created) {
    int err = out.error() != 0 ? out.error() : EIO;
    if (created)
        set_error(KEL_ERR_IO, name, "cannot be written: %s", std::strerror(err));
    else if (err == EISDIR)  // the save path refuses to replace what is not a regular file
        set_error(KEL_ERR_OPEN, name, "cannot be created: it is a folder");
    else if (err == EINVAL)
        set_error(KEL_ERR_OPEN, name, "cannot be created: it is not a regular file (a FIFO, a device or a socket)");
    else
        set_error(KEL_ERR_OPEN, name, "cannot be created: %s", std::strerror(err));
}

}  // namespace kel

extern "C" {

KEL_API int32_t ksavefile(const char *name, const void *data, size_t size) noexcept {
    if (data == nullptr && size != 0) {
        kel::set_error(KEL_ERR_ARGUMENT, name, "no data (null) for %zu bytes", size);
        return 1;
    }
    return kel::save_named(name, 1, [&](kel::SaveFile &out) { out.write(data, size); });
}

KEL_API int32_t ksavefile_flags(const char *name, const void *data, size_t size, uint32_t flags) noexcept {
    if (flags == 0) return ksavefile(name, data, size);
    const char *shown = name != nullptr ? name : "";
    if ((flags & ~(KEL_SAVE_KEEP_EXISTING | KEL_SAVE_NO_FOLLOW)) != 0) {
        kel::set_error(KEL_ERR_ARGUMENT, shown, "unknown save flags 0x%x", static_cast<unsigned>(flags));
        return 1;
    }
    if (data == nullptr && size != 0) {
        kel::set_error(KEL_ERR_ARGUMENT, shown, "no data (null) for %zu bytes", size);
        return 1;
    }
    // The folder is opened once and the name taken inside it, so that no
    // link on the way to the last component is followed after the check.
    const std::string path = shown;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        kel::set_error(KEL_ERR_ARGUMENT, shown, "names a folder, not a file");
        return 1;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        kel::set_error(KEL_ERR_OPEN, shown, "cannot be created: %s", std::strerror(errno));
        return 1;
    }
    int32_t result = 1;
    {
        kel::ErrorSubject subject(shown);
        const bool keep = (flags & KEL_SAVE_KEEP_EXISTING) != 0;
        kel::SaveFile out(dir, base.c_str(), keep ? kel::SaveFile::Existing::keep : kel::SaveFile::Existing::replace);
        // A file that cannot be created takes no write and fails commit().
        const bool created = static_cast<bool>(out);
        out.write(data, size);
        if (out.commit())
            result = 0;
        else if (out.error() == EEXIST)
            kel::set_error(KEL_ERR_OPEN, shown, "exists: not replaced");
        else
            kel::record_save_failure(out, shown, created);
    }
    ::close(dir);
    return result;
}

}  // extern "C"
