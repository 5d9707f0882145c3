// kel_save_error and kel_restore_error: the record copied out through the
// public calls, and put back as a failure recorded outside any call.
#include <cstdio>

#include "core/error.h"
#include "kelos2.h"

extern "C" {

KEL_API void kel_save_error(kel_error_record *record) noexcept {
    if (record == nullptr) return;
    record->code = kel_error();
    std::snprintf(record->text, sizeof record->text, "%s", kel_error_text());
}

KEL_API void kel_restore_error(const kel_error_record *record) noexcept {
    if (record == nullptr) return;
    if (record->code == KEL_OK) {
        kel_clear_error();
        return;
    }
    // No file is the subject of a failure outside the toolkit's calls: the
    // text goes back as it was.
    kel::set_error(record->code, nullptr, "%s", record->text);
}

}  // extern "C"
