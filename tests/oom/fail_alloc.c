/* The failing allocator of fail_alloc.h. The real allocator is found with
 * dlsym(RTLD_NEXT, ...); until it is, the requests of dlsym itself are
 * served from a small static arena that is never given back. */
#define _GNU_SOURCE
#include "fail_alloc.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdint.h>
#include <string.h>

static void *(*real_malloc)(size_t);
static void *(*real_calloc)(size_t, size_t);
static void *(*real_realloc)(void *, size_t);
static void (*real_free)(void *);
static int (*real_posix_memalign)(void **, size_t, size_t);
static void *(*real_aligned_alloc)(size_t, size_t);
static void *(*real_memalign)(size_t, size_t);

static _Alignas(64) unsigned char arena[1 << 16];
static size_t arena_used;
static int resolving;

static atomic_long counted;
static atomic_long failed;
static atomic_long fail_at;     /* 0: disarmed */
static atomic_int fail_rest;

static void *arena_take(size_t size) {
    size = (size + 63) & ~(size_t)63;
    if (size > sizeof arena - arena_used) return NULL;
    void *p = arena + arena_used;
    arena_used += size;
    return p;
}

static int in_arena(const void *p) {
    return (const unsigned char *)p >= arena && (const unsigned char *)p < arena + sizeof arena;
}

static void resolve(void) {
    if (real_free != NULL || resolving) return;
    resolving = 1;
    real_malloc = (void *(*)(size_t))dlsym(RTLD_NEXT, "malloc");
    real_calloc = (void *(*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
    real_realloc = (void *(*)(void *, size_t))dlsym(RTLD_NEXT, "realloc");
    real_posix_memalign = (int (*)(void **, size_t, size_t))dlsym(RTLD_NEXT, "posix_memalign");
    real_aligned_alloc = (void *(*)(size_t, size_t))dlsym(RTLD_NEXT, "aligned_alloc");
    real_memalign = (void *(*)(size_t, size_t))dlsym(RTLD_NEXT, "memalign");
    real_free = (void (*)(void *))dlsym(RTLD_NEXT, "free");
    resolving = 0;
}

/* Called at each allocation made to fail: a place for a debugger's
 * breakpoint ("break fail_alloc_failing") to see who asked. */
__attribute__((noinline)) void fail_alloc_failing(void) { __asm__ volatile(""); }

static const char *spared;

void fail_alloc_spare(const char *part) { spared = part; }

/* True when the code at address lies in the spared library. */
static int is_spared(void *address) {
    Dl_info info;
    if (spared == NULL || dladdr(address, &info) == 0 || info.dli_fname == NULL) return 0;
    return strstr(info.dli_fname, spared) != NULL;
}

/* Counts one allocation, asked for by the code at caller, and tells
 * whether it is to fail. */
#define should_fail() should_fail_from(__builtin_return_address(0))
static int should_fail_from(void *caller) {
    long at = atomic_load(&fail_at);
    if (at == 0) return 0;
    if (is_spared(caller)) return 0;
    long n = atomic_fetch_add(&counted, 1) + 1;
    if (n == at || (n > at && atomic_load(&fail_rest))) {
        atomic_fetch_add(&failed, 1);
        fail_alloc_failing();
        return 1;
    }
    return 0;
}

void fail_alloc_arm(long nth, int every_after) {
    resolve();
    atomic_store(&fail_at, 0);
    atomic_store(&counted, 0);
    atomic_store(&failed, 0);
    atomic_store(&fail_rest, every_after);
    atomic_store(&fail_at, nth);
}

void fail_alloc_disarm(void) { atomic_store(&fail_at, 0); }
long fail_alloc_count(void) { return atomic_load(&counted); }
long fail_alloc_failed(void) { return atomic_load(&failed); }

void *malloc(size_t size) {
    resolve();
    if (real_malloc == NULL) return arena_take(size);
    if (should_fail()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_malloc(size);
}

void *calloc(size_t n, size_t size) {
    resolve();
    if (real_calloc == NULL) {
        if (size != 0 && n > SIZE_MAX / size) return NULL;
        return arena_take(n * size); /* static: already zero */
    }
    if (should_fail()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_calloc(n, size);
}

void *realloc(void *p, size_t size) {
    resolve();
    if (in_arena(p)) {
        void *q = malloc(size);
        if (q != NULL) memcpy(q, p, size < (size_t)(arena + sizeof arena - (unsigned char *)p) ? size : (size_t)(arena + sizeof arena - (unsigned char *)p));
        return q;
    }
    if (real_realloc == NULL) return NULL;
    if (should_fail()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_realloc(p, size);
}

void free(void *p) {
    if (p == NULL || in_arena(p)) return;
    resolve();
    if (real_free != NULL) real_free(p);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
    resolve();
    if (real_posix_memalign == NULL) return ENOMEM;
    if (should_fail()) return ENOMEM;
    return real_posix_memalign(out, alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
    resolve();
    if (real_aligned_alloc == NULL) return NULL;
    if (should_fail()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_aligned_alloc(alignment, size);
}

void *memalign(size_t alignment, size_t size) {
    resolve();
    if (real_memalign == NULL) return NULL;
    if (should_fail()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_memalign(alignment, size);
}
