// Which vector unit the kernels use: one table of the paths, filled once
// from what the processor and its operating system report, and the path
// every kernel takes from it. Every path gives the same bytes as the
// kernel's plain per-pixel form.
//
// The paths, from narrowest to widest:
//   sse2        the baseline on x86 (the library is built for SSE2);
//               "portable" where there is no SSE2 or the build has no
//               vector paths (CMake option KELOS2_SIMD=OFF, WebAssembly,
//               arm64): plain C++ only
//   ssse3       byte shuffles (the scaling calls' column plans)
//   avx2        32-byte steps (row copies, shade tables, presenting)
//   avx512vbmi  AVX-512 F, BW, VL and VBMI with the registers enabled by
//               the operating system
// Each path needs the ones before it; a processor runs the widest path
// whose features it and all the narrower ones have. A kernel with no form
// of its own for a path takes its widest form below it.
//
// The environment variable KELOS2_SIMD_PATH, read once when the choice is
// first needed, forces a narrower path: sse2, ssse3, avx2 or avx512vbmi
// (baseline and portable name the baseline on every build). A path wider
// than the processor runs gives the widest it runs; an unknown name is
// ignored.
//
// The toolkit and the platform layer compile this same table (the
// platform layer its own copy of core/simd.cpp, since the toolkit exports
// nothing beyond its public calls); both read the same processor and the
// same variable, so they always take the same path.
#pragma once

// KEL_SIMD_X86: the x86 paths are compiled, the SSE2 baseline and the
// wider ones chosen at run time. Without it every kernel has its portable
// form alone.
#if !defined(KELOS2_PORTABLE) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define KEL_SIMD_X86 1
// The processor features of the avx512vbmi path, which its detection
// checks, as the target of the path's kernels.
#define KEL_TARGET_AVX512VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#endif

namespace kel {

enum class Simd { baseline, ssse3, avx2, avx512vbmi };

// Every path of the table, narrowest first.
inline constexpr Simd simd_paths[] = {Simd::baseline, Simd::ssse3, Simd::avx2, Simd::avx512vbmi};

// The path's name as KELOS2_SIMD_PATH takes it ("sse2" or "portable" for
// the baseline).
const char *simd_name(Simd path);

// True when this build and this processor run the path.
bool simd_supported(Simd path);

// The widest path this processor runs.
Simd simd_available();

// The path the kernels take now: the widest available, or the one that
// KELOS2_SIMD_PATH or simd_use chose.
Simd simd_level();

// Makes the kernels take the given path (never wider than the processor
// runs). The tests use this to run every path; programs never need it.
void simd_use(Simd level);

}  // namespace kel
