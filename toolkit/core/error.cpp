// The last failure of each thread, and the fatal hook.
#include "core/error.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

namespace kel {

namespace {

// ---------------------------------------------------------------------
// One pointer per thread: the only part that depends on the system.
//
// POSIX thread keys (Linux, the BSDs, macOS, Emscripten with threads or
// without, MinGW's winpthreads). Not thread_local: in a library loaded with
// dlopen, glibc makes such data at a thread's first use and ends the
// process when it cannot ("cannot allocate memory for thread-local data");
// pthread_getspecific never allocates, and pthread_setspecific fails
// instead (ENOMEM) where it must. A native Windows form would use
// FlsAlloc, FlsGetValue and FlsSetValue, whose callback frees like the
// destructor here.
class ThreadSlot {
public:
    explicit ThreadSlot(void (*destroy)(void *)) noexcept : ok_(pthread_key_create(&key_, destroy) == 0) {}
    // When the library is unloaded, no thread may run the destructor later.
    ~ThreadSlot() {
        if (ok_) pthread_key_delete(key_);
    }
    ThreadSlot(const ThreadSlot &) = delete;
    ThreadSlot &operator=(const ThreadSlot &) = delete;

    void *get() const noexcept { return ok_ ? pthread_getspecific(key_) : nullptr; }
    bool set(const void *p) noexcept { return ok_ && pthread_setspecific(key_, p) == 0; }

private:
    pthread_key_t key_{};
    bool ok_;
};
// ---------------------------------------------------------------------

// The record of the threads that cannot have their own: shared by all of
// them (their messages may then be each other's).
ErrorRecord shared_record{};

void free_record(void *record) {
    if (record != &shared_record) std::free(record);
}

// Each thread's record, null until its first failure.
ThreadSlot &record_slot() noexcept {
    static ThreadSlot slot(free_record);
    return slot;
}

// Each thread's subject in force (a name owned by an ErrorSubject), or null.
ThreadSlot &subject_slot() noexcept {
    static ThreadSlot slot(nullptr);
    return slot;
}

std::atomic<kel_fatal_function> fatal_hook{nullptr};

// The calling thread's record to read: null when it has recorded nothing.
const ErrorRecord *record_to_read() noexcept { return static_cast<const ErrorRecord *>(record_slot().get()); }

// The calling thread's record to write: its own, made at its first failure;
// the shared one while its own cannot be made (tried again at each failure).
ErrorRecord *record_to_write() noexcept {
    ThreadSlot &slot = record_slot();
    auto *record = static_cast<ErrorRecord *>(slot.get());
    if (record != nullptr && record != &shared_record) return record;
    auto *own = static_cast<ErrorRecord *>(std::malloc(sizeof(ErrorRecord)));
    if (own != nullptr && slot.set(own)) {
        // From the shared record on, the count goes on from where it was, so
        // the subjects in force still see the failures.
        if (record != nullptr)
            std::memcpy(own, record, sizeof *own);
        else
            *own = ErrorRecord{};
        return own;
    }
    std::free(own);
    slot.set(&shared_record);  // when even this fails, the thread reads KEL_OK
    return &shared_record;
}

// The calling thread's count of failures (0 before its first).
uint64_t current_count() noexcept {
    const ErrorRecord *record = record_to_read();
    return record != nullptr ? record->count : 0;
}

const char *subject_in_force() noexcept { return static_cast<const char *>(subject_slot().get()); }

// Copies text into out (capacity bytes, at least 1) from at on; returns
// where the copy ends, at the zero that ends out (the last byte where text
// is cut).
size_t append(char *out, size_t capacity, size_t at, const char *text) noexcept {
    size_t n = std::strlen(text);
    if (n > capacity - 1 - at) n = capacity - 1 - at;
    std::memcpy(out + at, text, n);
    out[at + n] = '\0';
    return at + n;
}

// out (of length bytes) was cut: drops a UTF-8 sequence left incomplete at
// its end.
void drop_cut_sequence(char *out, size_t length) noexcept {
    size_t start = length;
    while (start > 0 && length - start < 4 && (static_cast<unsigned char>(out[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0) return;
    const unsigned char lead = static_cast<unsigned char>(out[start - 1]);
    if (lead < 0xC0) return;  // ASCII, or no sequence to finish
    const size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (length - (start - 1) < needed) out[start - 1] = '\0';
}

}  // namespace

void set_error(int32_t code, const char *name, const char *format, ...) noexcept {
    if (name == nullptr) name = subject_in_force();
    // The reason first, apart: an argument may be the record's own text.
    char reason[error_text_bytes];
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    if (wanted < 0) reason[0] = '\0';

    ErrorRecord *record = record_to_write();
    size_t length = 0;
    if (name != nullptr) {
        length = append(record->text, sizeof record->text, length, name);
        length = append(record->text, sizeof record->text, length, ": ");
    }
    length = append(record->text, sizeof record->text, length, reason);
    if (length == sizeof record->text - 1) drop_cut_sequence(record->text, length);
    record->code = code;
    ++record->count;
}

bool memory_input_ok(const void *data, size_t size) noexcept {
    if (data != nullptr || size == 0) return true;
    set_error(KEL_ERR_ARGUMENT, memory_input_name, "no data (null) for %zu bytes", size);
    return false;
}

ErrorRecord current_error() noexcept {
    const ErrorRecord *record = record_to_read();
    if (record != nullptr) return *record;
    return ErrorRecord{};
}

void restore_error(const ErrorRecord &record) noexcept {
    // A thread that has recorded nothing already reads the empty record.
    if (record_to_read() == nullptr && record.code == KEL_OK && record.count == 0 && record.text[0] == '\0') return;
    ErrorRecord *own = record_to_write();
    if (own != &record) std::memcpy(own, &record, sizeof *own);
}

void fatal(const char *text) noexcept {
    if (kel_fatal_function hook = fatal_hook.load(std::memory_order_acquire)) {
        // The hook may look at the error and call the toolkit: it gets a
        // copy. It may also jump away past the call's subjects: the subject
        // in force is put aside while it runs, so that a jump leaves none.
        const ErrorRecord record = current_error();
        const char *subject = subject_in_force();
        subject_slot().set(nullptr);
        hook(record.code, record.text);
        subject_slot().set(subject);
        return;
    }
    if (text != nullptr) std::fputs(text, stdout);
    std::fflush(stdout);
    std::exit(1);
}

ErrorSubject::ErrorSubject(const char *name) noexcept : previous_(subject_in_force()), count_at_start_(current_count()) {
    if (name != nullptr) subject_slot().set(name);
}

ErrorSubject::~ErrorSubject() { subject_slot().set(previous_); }

bool ErrorSubject::failed() const noexcept { return current_count() != count_at_start_; }

}  // namespace kel

extern "C" {

KEL_API int32_t kel_error(void) noexcept {
    const kel::ErrorRecord *record = kel::record_to_read();
    return record != nullptr ? record->code : KEL_OK;
}

KEL_API const char *kel_error_text(void) noexcept {
    const kel::ErrorRecord *record = kel::record_to_read();
    return record != nullptr ? record->text : "";
}

KEL_API void kel_clear_error(void) noexcept {
    // Only a thread with a record has something to forget.
    auto *record = static_cast<kel::ErrorRecord *>(kel::record_slot().get());
    if (record == nullptr) return;
    record->code = KEL_OK;
    record->text[0] = '\0';
}

KEL_API void kel_set_fatal(kel_fatal_function f) noexcept { kel::fatal_hook.store(f, std::memory_order_release); }

}  // extern "C"
