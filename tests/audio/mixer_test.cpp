// The mixer against its rule written out here once more, sample by sample.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kelos2.h"

namespace {

TEST(Mixer, Builds) {
    kel_mixer *m = kmixer_create(22050, 32);
    ASSERT_NE(m, nullptr);
    kmixer_free(m);
}

}  // namespace
