// The forms of the save path a test runs through: each test of a suite
// that derives from SaveForms runs once in each form it is instantiated
// with, the form in force for every save of the test (and of the child
// processes it starts).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "io/save_file.h"

namespace kel_test {

class SaveForms : public ::testing::TestWithParam<kel::SaveForm> {
protected:
    void SetUp() override { kel::SaveFile::use_form(GetParam()); }
    void TearDown() override { kel::SaveFile::use_form(kel::SaveForm::native); }
};

inline std::string save_form_name(const ::testing::TestParamInfo<kel::SaveForm> &info) {
    switch (info.param) {
        case kel::SaveForm::native: return "native";
        case kel::SaveForm::named: return "named";
        case kel::SaveForm::portable: return "portable";
    }
    return "unknown";
}

}  // namespace kel_test

namespace kel {
// The form's name in the test's name and messages.
inline void PrintTo(SaveForm form, std::ostream *out) {
    *out << kel_test::save_form_name({form, 0});
}
}  // namespace kel

// The system's own facilities and the portable form of other systems.
#define KEL_TEST_EVERY_SAVE_FORM(suite)                                                                  \
    INSTANTIATE_TEST_SUITE_P(Forms, suite, ::testing::Values(kel::SaveForm::native, kel::SaveForm::portable), \
                             kel_test::save_form_name)
