// The failures of the savers' public calls.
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
