// The table of vector paths, filled once.
#include "core/simd.h"

#include <cstdlib>
#include <cstring>

namespace kel {

namespace {

struct Table {
    bool supported[4] = {true, false, false, false};
    Simd available = Simd::baseline;
    Simd level = Simd::baseline;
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

Table make_table() {
    Table t;
    detect(t);
    for (Simd p : simd_paths)
        if (t.supported[static_cast<int>(p)]) t.available = p;
    t.level = t.available;
    Simd forced;
    if (const char *wanted = std::getenv("KELOS2_SIMD_PATH"); wanted && named(wanted, &forced) && forced < t.level)
        t.level = forced;
    return t;
}

Table &table() {
    static Table t = make_table();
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

Simd simd_level() { return table().level; }

void simd_use(Simd wanted) {
    Table &t = table();
    t.level = wanted > t.available ? t.available : wanted;
}

}  // namespace kel
