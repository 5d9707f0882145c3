// Every tool and example answers --help with its usage and exit status 0,
// and refuses an unknown option with a usage line and exit status 2.
#include <gtest/gtest.h>

#include "child_process.h"

namespace {

TEST(Programs, HelpExitsWithZeroAndAnUnknownOptionWithAUsageLineAndTwo) {
    std::vector<std::pair<std::string, std::string>> programs = {{"kellib", KELLIB_PROGRAM},
                                                                 {"mkassets", MKASSETS_PROGRAM},
                                                                 {"kelfont", KELFONT_PROGRAM},
                                                                 {"fontsheet", FONTSHEET_PROGRAM}};
#ifdef SCROLLDEMO_PROGRAM
    programs.push_back({"scrolldemo", SCROLLDEMO_PROGRAM});
#endif
    for (const auto &[name, path] : programs) {
        SCOPED_TRACE(name);
        kel_test::ChildResult help = kel_test::run_program(path, {"--help"});
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.out.rfind("usage: " + name + " ", 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
        kel_test::ChildResult bad = kel_test::run_program(path, {"--no-such-option"});
        EXPECT_EQ(bad.exit_code, 2);
        EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << bad.err;
        EXPECT_NE(bad.err.find("usage: " + name + " "), std::string::npos) << bad.err;
        EXPECT_EQ(bad.out, "");
    }
}

}  // namespace
