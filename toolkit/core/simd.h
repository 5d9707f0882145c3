// Which vector unit the row kernels use. The library is built for SSE2;
// wider paths are compiled for their own units and chosen once at run time
// from what the processor reports. Every path gives the same pixels.
#pragma once

namespace kel {

enum class Simd { baseline, avx2 };

// The widest path this processor runs.
Simd simd_available();

// The path the kernels take now: the widest available unless forced.
Simd simd_level();

// Makes the kernels take the given path (never wider than the processor
// runs). The tests use this to run every path; programs never need it.
void simd_use(Simd level);

}  // namespace kel
