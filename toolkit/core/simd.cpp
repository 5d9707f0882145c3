// The run-time choice of the row kernels' vector unit.
#include "core/simd.h"

namespace kel {

namespace {

Simd detect() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // this may run before the constructors that set the processor model
    if (__builtin_cpu_supports("avx2")) return Simd::avx2;
#endif
    return Simd::baseline;
}

const Simd available = detect();
Simd level = available;

}  // namespace

Simd simd_available() { return available; }

Simd simd_level() { return level; }

void simd_use(Simd wanted) { level = wanted > available ? available : wanted; }

}  // namespace kel
