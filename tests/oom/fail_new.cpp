// operator new and delete through malloc and free, so that fail_alloc.c
// fails them too: libstdc++'s forms already call malloc, but a sanitizer
// runtime defines its own, which would not.
#include <cstdlib>
#include <new>

namespace {

// Backs the throwing forms of new. An allocation that fail_alloc makes fail comes back from malloc
// as null, and is turned into std::bad_alloc here because these forms may not return null.
void *take(std::size_t size) {
    // Size 0 is asked for as 1: malloc(0) may return null, which the next line would take for a
    // failure.
    void *p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void *take_aligned(std::size_t size, std::align_val_t align) {
    void *p = nullptr;
    // posix_memalign wants a power of two that is a multiple of sizeof(void *), so smaller
    // alignments are raised: with 8-byte pointers 4 becomes 8, while 32 stays 32.
    const std::size_t a = static_cast<std::size_t>(align) < sizeof(void *) ? sizeof(void *) : static_cast<std::size_t>(align);
    if (posix_memalign(&p, a, size != 0 ? size : 1) != 0) throw std::bad_alloc();
    return p;
}

}  // namespace

void *operator new(std::size_t size) { return take(size); }
void *operator new[](std::size_t size) { return take(size); }
// The nothrow forms go to malloc themselves and not through take: an exception leaving a noexcept
// function would end the process instead of giving null.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return std::malloc(size != 0 ? size : 1); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return std::malloc(size != 0 ? size : 1); }
void *operator new(std::size_t size, std::align_val_t align) { return take_aligned(size, align); }
void *operator new[](std::size_t size, std::align_val_t align) { return take_aligned(size, align); }
void *operator new(std::size_t size, std::align_val_t align, const std::nothrow_t &) noexcept {
    void *p = nullptr;
    const std::size_t a = static_cast<std::size_t>(align) < sizeof(void *) ? sizeof(void *) : static_cast<std::size_t>(align);
    return posix_memalign(&p, a, size != 0 ? size : 1) == 0 ? p : nullptr;
}
void *operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t &t) noexcept {
    return operator new(size, align, t);
}
// Each delete form ends in free, the aligned ones too, since posix_memalign's memory is released
// by free as well.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
