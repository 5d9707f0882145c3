// Tests that run once on each vector path of the dispatch (core/simd.h),
// for the programs linked with the internal library. A path that this
// build or processor lacks is skipped, with a line "SKIPPED: <path> not
// available ..." that the test script collects, so that a machine without
// a path never passes its tests silently.
//
//   class MyTest : public kel_test::OnEveryPath<kel_test::ScreenTest> {};
//   TEST_P(MyTest, ...) { ... }
//   KEL_TEST_ON_EVERY_PATH(MyTest);
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "core/simd.h"

namespace kel {

// Test names and messages show a path by its name.
inline void PrintTo(Simd path, std::ostream *out) { *out << simd_name(path); }

}  // namespace kel

namespace kel_test {

// Skips the test when path cannot run; otherwise makes the kernels take it.
inline void take_path(kel::Simd path) {
    if (!kel::simd_supported(path)) {
#if defined(KEL_SIMD_X86)
        const char *where = "on this processor";
#else
        const char *where = "in this build (portable forms only)";
#endif
        std::printf("SKIPPED: %s not available %s\n", kel::simd_name(path), where);
        std::fflush(stdout);
        GTEST_SKIP() << kel::simd_name(path) << " not available " << where;
    }
    kel::simd_use(path);
}

// Base, with its own SetUp and TearDown, run on the test's path: the path
// is taken before Base sets up, and the one before it given back after Base
// tears down.
template <class Base = ::testing::Test>
class OnEveryPath : public Base, public ::testing::WithParamInterface<kel::Simd> {
protected:
    void SetUp() override {
        before_ = kel::simd_level();
        take_path(this->GetParam());
        if (!::testing::Test::IsSkipped()) Base::SetUp();
    }
    void TearDown() override {
        if (!::testing::Test::IsSkipped()) Base::TearDown();
        kel::simd_use(before_);
    }

private:
    kel::Simd before_ = kel::Simd::baseline;
};

inline std::string path_name(const ::testing::TestParamInfo<kel::Simd> &info) { return kel::simd_name(info.param); }

}  // namespace kel_test

// Instantiates the TEST_P tests of Fixture once for each path of the table.
#define KEL_TEST_ON_EVERY_PATH(Fixture) \
    INSTANTIATE_TEST_SUITE_P(Simd, Fixture, ::testing::ValuesIn(kel::simd_paths), kel_test::path_name)
