// Runs a call once for every allocation it makes, with that allocation
// failing (fail_alloc.h), and once more with none failing: every run must
// end in the call's success or in its failure result with the reason
// memory, and after each failed run the same call, with nothing failing,
// must succeed. The number of runs is the call's count of allocation
// points plus one; each is noted for the table that the program prints at
// its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "fail_alloc.h"

namespace kel_test {

// Every call tried, with its number of failure points (runs - 1).
inline std::map<std::string, long> &failure_points() {
    static std::map<std::string, long> table;
    return table;
}

// call performs the call (and frees what it made): true for its success
// result, false for its failure result. is_memory tells, after a failure,
// that its recorded reason is memory.
inline long fail_each(const std::string &name, const std::function<bool()> &call,
                      const std::function<bool()> &is_memory, const std::function<void()> &before = {}) {
    long n = 1;
    for (;; ++n) {
        if (before) before();
        fail_alloc_arm(n, 0);
        const bool ok = call();
        const long failed = fail_alloc_failed();
        fail_alloc_disarm();
        if (!ok) {
            EXPECT_TRUE(is_memory()) << name << ", allocation " << n << " failing";
        }
        if (failed == 0) {
            EXPECT_TRUE(ok) << name << " fails with no allocation failing";
            break;
        }
        if (before) before();
        EXPECT_TRUE(call()) << name << " after allocation " << n << " failed";
        if (n > 100000) {
            ADD_FAILURE() << name << ": no end to its allocations";
            break;
        }
    }
    failure_points()[name] = n - 1;
    return n - 1;
}

// The table of failure points per call, printed at the end of the program.
class FailurePointTable : public ::testing::Environment {
public:
    void TearDown() override {
        long total = 0;
        std::printf("\n%-40s %s\n", "call", "failure points tried");
        for (const auto &[name, points] : failure_points()) {
            std::printf("%-40s %ld\n", name.c_str(), points);
            total += points;
        }
        std::printf("%-40s %ld\n", "all calls", total);
    }
};

}  // namespace kel_test
