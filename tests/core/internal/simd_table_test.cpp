// The table of vector paths: which paths run, how a test forces one, and
// how KELOS2_SIMD_PATH chooses one (ctest runs the last test once more
// under each value of the variable, tests/core/CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/simd.h"

namespace {

TEST(SimdTable, EachPathNeedsTheNarrowerOnesAndTheWidestIsAvailable) {
    EXPECT_TRUE(kel::simd_supported(kel::Simd::baseline));
    bool gap = false;
    for (kel::Simd p : kel::simd_paths) {
        if (!kel::simd_supported(p)) gap = true;
        EXPECT_FALSE(gap && kel::simd_supported(p)) << kel::simd_name(p) << " without a narrower path";
        if (kel::simd_supported(p)) {
            EXPECT_LE(p, kel::simd_available()) << kel::simd_name(p);
        }
    }
    EXPECT_TRUE(kel::simd_supported(kel::simd_available()));
#if !defined(KEL_SIMD_X86)
    EXPECT_EQ(kel::simd_available(), kel::Simd::baseline);
    EXPECT_STREQ(kel::simd_name(kel::Simd::baseline), "portable");
#else
    EXPECT_STREQ(kel::simd_name(kel::Simd::baseline), "sse2");
#endif
}

TEST(SimdTable, ForcingAPathNeverGoesWiderThanTheProcessor) {
    const kel::Simd before = kel::simd_level();
    for (kel::Simd p : kel::simd_paths) {
        kel::simd_use(p);
        EXPECT_EQ(kel::simd_level(), std::min(p, kel::simd_available())) << kel::simd_name(p);
    }
    kel::simd_use(before);
}

// The path that KELOS2_SIMD_PATH=name gives: a narrower one than the
// processor's widest, or the widest for a wider or an unknown name.
kel::Simd chosen_by(const char *name) {
    const struct {
        const char *name;
        kel::Simd path;
    } names[] = {{"portable", kel::Simd::baseline}, {"baseline", kel::Simd::baseline}, {"sse2", kel::Simd::baseline},
                 {"ssse3", kel::Simd::ssse3},       {"avx2", kel::Simd::avx2},         {"avx512vbmi", kel::Simd::avx512vbmi}};
    for (const auto &n : names)
        if (std::strcmp(name, n.name) == 0) return std::min(n.path, kel::simd_available());
    return kel::simd_available();
}

TEST(SimdVariable, ChoosesTheNamedPathOrTheWidest) {
    const char *wanted = std::getenv("KELOS2_SIMD_PATH");
    EXPECT_EQ(kel::simd_level(), wanted ? chosen_by(wanted) : kel::simd_available())
        << "KELOS2_SIMD_PATH=" << (wanted ? wanted : "(not set)");
}

}  // namespace
