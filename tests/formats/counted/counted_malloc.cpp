// The largest heap request of the process, for the tests that a load takes
// no more memory than its file allows: malloc, calloc and realloc forward
// to the C library's own, noting each size; under AddressSanitizer its
// allocation hook does the noting.
#include "counted_malloc.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<size_t> largest{0}, total{0};

void note(size_t size) {
    total.fetch_add(size, std::memory_order_relaxed);
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define KEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_TEST_ASAN 1
#endif
#endif

#if defined(KEL_TEST_ASAN)
// From the sanitizer runtime (compiler-rt's allocator interface, which not
// every compiler installs as a header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));

namespace {
void on_malloc(const volatile void *, size_t size) { note(size); }
void on_free(const volatile void *) {}
const int installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}  // namespace

#else
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);

void *malloc(size_t size) {
    note(size);
    return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
    note(n * size);
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
    note(size);
    return __libc_realloc(p, size);
}
void free(void *p) { __libc_free(p); }
}
#endif

namespace kel_test {

void reset_largest_allocation() {
    largest = 0;
    total = 0;
}
size_t largest_allocation() { return largest; }
size_t allocated_total() { return total; }

}  // namespace kel_test
