// The table of vector paths, filled once.
#include "core/simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kel {

namespace {

struct Table {
    Table();
    bool supported[4] = {true, false, false, false};
    Simd available = Simd::baseline;
    // Read by the kernels of calls that may run in several threads while
    // simd_use sets it.
    std::atomic<Simd> level{Simd::baseline};
};

// The compilers' processor checks test the operating system's enabling of
// the AVX and AVX-512 registers (XGETBV) as well as the CPUID bits.
void detect(Table &t) {
#if defined(KEL_SIMD_X86)
    __builtin_cpu_init();  // this may run before the constructors that set the processor model
    t.supported[1] = __builtin_cpu_supports("ssse3");
    t.supported[2] = t.supported[1] && __builtin_cpu_supports("avx2");
    t.supported[3] = t.supported[2] && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                     __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
#else
    (void)t;
#endif
}

bool named(const char *wanted, Simd *path) {
    if (std::strcmp(wanted, "baseline") == 0 || std::strcmp(wanted, "portable") == 0 ||
        std::strcmp(wanted, "sse2") == 0) {
        *path = Simd::baseline;
        return true;
    }
    for (Simd p : simd_paths)
        if (std::strcmp(wanted, simd_name(p)) == 0) {
            *path = p;
            return true;
        }
    return false;
}

Table::Table() {
    detect(*this);
    for (Simd p : simd_paths)
        if (supported[static_cast<int>(p)]) available = p;
    Simd chosen = available, forced;
    if (const char *wanted = std::getenv("KELOS2_SIMD_PATH"); wanted && named(wanted, &forced) && forced < chosen)
        chosen = forced;
    level.store(chosen, std::memory_order_relaxed);
}

// Filled by the first call, in whichever thread makes it: the others wait
// for it (a function-local static).
Table &table() {
    static Table t;
    return t;
}

}  // namespace

const char *simd_name(Simd path) {
    switch (path) {
    case Simd::baseline:
#if defined(KEL_SIMD_X86)
        return "sse2";
#else
        return "portable";
#endif
    case Simd::ssse3:
        return "ssse3";
    case Simd::avx2:
        return "avx2";
    case Simd::avx512vbmi:
        return "avx512vbmi";
    }
    return "?";
}

bool simd_supported(Simd path) { return table().supported[static_cast<int>(path)]; }

Simd simd_available() { return table().available; }

Simd simd_level() { return table().level.load(std::memory_order_relaxed); }

void simd_use(Simd wanted) {
    Table &t = table();
    t.level.store(wanted > t.available ? t.available : wanted, std::memory_order_relaxed);
}

}  // namespace kel
