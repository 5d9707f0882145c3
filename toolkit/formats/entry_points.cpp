// The failures of the savers' public calls, and ksavefile.
#include "formats/entry_points.h"

#include <cerrno>
#include <cstring>

namespace kel {

void record_save_failure(const SaveFile &out, const char *name, bool created) {
    int err = out.error() != 0 ? out.error() : EIO;
    if (created)
        set_error(KEL_ERR_IO, name, "cannot be written: %s", std::strerror(err));
    else
        set_error(KEL_ERR_OPEN, name, "cannot be created: %s", std::strerror(err));
}

}  // namespace kel

extern "C" {

KEL_API int32_t ksavefile(const char *name, const void *data, size_t size) {
    if (data == nullptr && size != 0) {
        kel::set_error(KEL_ERR_ARGUMENT, name, "no data (null) for %zu bytes", size);
        return 1;
    }
    return kel::save_named(name, 1, [&](kel::SaveFile &out) { out.write(data, size); });
}

}  // extern "C"
