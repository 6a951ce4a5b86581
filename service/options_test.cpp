/*
 * Unit tests for ParseCommandLine, run without starting the agent. They cover the four spellings
 * of the Port flag and its default, the inputs that fail with exit code 2 and the usage text, the
 * help flag that exits 0, and the time-limit, thread and community flags. They also check that
 * parsing stops at the first argument that is not a flag.
 */
#include "service/options.h"

#include <gtest/gtest.h>

namespace {

using service::ParseCommandLine;

TEST(CommandLine, PortForms) {
    // Each vector is one whole command line: the value is either joined by '=' or given as the
    // next argument, after one or two dashes.
    for (std::vector<std::string> args : {std::vector<std::string>{"-Port", "50001"}, {"-Port=50001"},
                                          {"--Port", "50001"}, {"--Port=50001"}}) {
        auto r = ParseCommandLine(args, "agent");
        EXPECT_FALSE(r.exitCode);
        EXPECT_EQ(r.settings.Port, "50001");
    }
    EXPECT_EQ(ParseCommandLine({}, "agent").settings.Port, "50000");
}

TEST(CommandLine, ErrorsExitTwoWithUsage) {
    // The cases are an unknown flag, a flag with no value, three dashes, a duration that does not
    // parse, a zero duration, a negative thread count, and a community one character longer than
    // kMaxCommunity (96 against 95).
    for (std::vector<std::string> args : {std::vector<std::string>{"-Nope"}, {"-Port"}, {"---Port=1"},
                                          {"-ReadTimeout", "soon"}, {"-ReadTimeout=0s"}, {"-Threads", "-1"},
                                          {"-Community", std::string(96, 'c')}}) {
        auto r = ParseCommandLine(args, "agent");
        ASSERT_TRUE(r.exitCode) << args[0];
        EXPECT_EQ(*r.exitCode, 2);
        // The test only needs every error message to include the usage text, so it looks for one
        // line of that text.
        EXPECT_NE(r.message.find("RPC Port Default 50000"), std::string::npos);
    }
    EXPECT_EQ(ParseCommandLine({"-h"}, "agent").exitCode.value_or(-1), 0);
}

TEST(CommandLine, TimeLimitsAndOtherSettings) {
    auto r = ParseCommandLine({"-ReadTimeout", "2s", "--ConnectTimeout=1500ms", "-WriteTimeout", "3",
                               "-HandshakeTimeout=1m", "-Threads", "4", "-Community", "public"},
                              "agent");
    ASSERT_FALSE(r.exitCode) << r.message;
    EXPECT_EQ(r.settings.limits.read.count(), 2000);
    EXPECT_EQ(r.settings.limits.connect.count(), 1500);
    // A bare 3 and a 1m both come back in milliseconds, as 3000 and 60000, so each limit's count()
    // is in milliseconds.
    EXPECT_EQ(r.settings.limits.write.count(), 3000);
    EXPECT_EQ(r.settings.limits.handshake.count(), 60000);
    EXPECT_EQ(r.settings.threads, 4u);
    EXPECT_EQ(r.settings.community, "public");
    // Flags end at the first argument that is not one.
    EXPECT_EQ(ParseCommandLine({"extra", "-Port", "1"}, "agent").settings.Port, "50000");
}

}  // namespace
