// The last failure and the fatal hook.
#include "core/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kel {

namespace {

struct ErrorState {
    int32_t code = KEL_OK;
    std::string text;
    uint64_t count = 0;  // failures recorded since the start
    const char *subject = nullptr;
    kel_fatal_function hook = nullptr;
};

ErrorState &state() {
    static ErrorState s;
    return s;
}

}  // namespace

void set_error(int32_t code, const char *name, const char *format, ...) {
    ErrorState &s = state();
    if (name == nullptr) name = s.subject;
    char reason[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    s.code = code;
    s.text = name != nullptr ? std::string(name) + ": " + reason : std::string(reason);
    ++s.count;
}

bool memory_input_ok(const void *data, size_t size) {
    if (data != nullptr || size == 0) return true;
    set_error(KEL_ERR_ARGUMENT, memory_input_name, "no data (null) for %zu bytes", size);
    return false;
}

ErrorRecord current_error() { return {state().code, state().text}; }

void restore_error(const ErrorRecord &record) {
    state().code = record.code;
    state().text = record.text;
}

void fatal(const char *text) {
    ErrorState &s = state();
    if (s.hook != nullptr) {
        // The hook may look at the error and call the toolkit; give it a copy.
        std::string message = s.text;
        s.hook(s.code, message.c_str());
        return;
    }
    if (text != nullptr) std::fputs(text, stdout);
    std::fflush(stdout);
    std::exit(1);
}

ErrorSubject::ErrorSubject(const char *name) : previous_(state().subject), count_at_start_(state().count) {
    if (name != nullptr) state().subject = name;
}

ErrorSubject::~ErrorSubject() { state().subject = previous_; }

bool ErrorSubject::failed() const { return state().count != count_at_start_; }

}  // namespace kel

extern "C" {

KEL_API int32_t kel_error(void) noexcept { return kel::state().code; }

KEL_API const char *kel_error_text(void) noexcept { return kel::state().text.c_str(); }

KEL_API void kel_clear_error(void) noexcept {
    kel::state().code = KEL_OK;
    kel::state().text.clear();
}

KEL_API void kel_set_fatal(kel_fatal_function f) noexcept { kel::state().hook = f; }

}  // extern "C"
