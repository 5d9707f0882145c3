// The failure record behind the calls: subjects, and a record put back.
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"

namespace {

TEST(ErrorSubject, TheInnermostNameIsInForceUntilItEnds) {
    kel_clear_error();
    {
        kel::ErrorSubject outer("outer.pcx");
        {
            kel::ErrorSubject inner("inner.pcx");
            kel::ErrorSubject watch(nullptr);
            kel::set_error(KEL_ERR_FORMAT, nullptr, "damaged");
            EXPECT_STREQ(kel_error_text(), "inner.pcx: damaged");
            EXPECT_TRUE(watch.failed());
        }
        kel::set_error(KEL_ERR_FORMAT, nullptr, "damaged");
        EXPECT_STREQ(kel_error_text(), "outer.pcx: damaged");
        // A name given wins over the subject.
        kel::set_error(KEL_ERR_OPEN, "given.pcx", "missing");
        EXPECT_STREQ(kel_error_text(), "given.pcx: missing");
    }
    kel::set_error(KEL_ERR_ARGUMENT, nullptr, "bad");
    EXPECT_STREQ(kel_error_text(), "bad");
}

// A failed attempt put back, as a format tried after another does: the
// code, the message and whether the subject has seen a failure.
TEST(ErrorState, PuttingARecordBackPutsBackWhetherASubjectFailed) {
    kel_clear_error();
    kel::set_error(KEL_ERR_OPEN, "earlier.pcx", "missing");
    kel::ErrorSubject call("title.pcx");
    const kel::ErrorRecord before = kel::current_error();
    EXPECT_FALSE(call.failed());

    kel::set_error(KEL_ERR_FORMAT, nullptr, "not a PCX file");
    EXPECT_TRUE(call.failed());
    const kel::ErrorRecord refusal = kel::current_error();
    kel::set_error(KEL_ERR_FORMAT, nullptr, "not a BMP file");

    kel::restore_error(before);
    EXPECT_FALSE(call.failed());
    EXPECT_EQ(kel_error(), KEL_ERR_OPEN);
    EXPECT_STREQ(kel_error_text(), "earlier.pcx: missing");

    kel::restore_error(refusal);
    EXPECT_TRUE(call.failed());
    EXPECT_EQ(kel_error(), KEL_ERR_FORMAT);
    EXPECT_STREQ(kel_error_text(), "title.pcx: not a PCX file");

    // A failure after the restore counts as one.
    kel::restore_error(before);
    kel::set_error(KEL_ERR_FORMAT, nullptr, "damaged");
    EXPECT_TRUE(call.failed());
}

// The message's own text as an argument of the next.
TEST(ErrorState, AMessageMayQuoteTheLastOne) {
    kel::set_error(KEL_ERR_FORMAT, "a.pcx", "damaged");
    kel::set_error(KEL_ERR_FORMAT, "b.pcx", "after \"%s\"", kel_error_text());
    EXPECT_STREQ(kel_error_text(), "b.pcx: after \"a.pcx: damaged\"");
}

}  // namespace
