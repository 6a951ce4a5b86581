// The agent binary driven over gRPC: dispatch, command line, listener.
#include <gtest/gtest.h>

#include "tests/support/agent.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::RunAgent;
using testing_support::TempDir;

TEST(Service, StatusAndUnregisteredNames) {
    AgentProcess agent;
    EXPECT_TRUE(agent.Status());
    for (int name : {25, 26, 27, 28, 29, 30, 31, 1000, -1}) {
        EXPECT_EQ(agent.Get(name, "x"), "Not Assign Crawler") << name;
        EXPECT_EQ(agent.Add(name, "x"), "Not Assign Crawler") << name;
        EXPECT_EQ(agent.Remove(name, "x"), "Not Assign Crawler") << name;
    }
    EXPECT_EQ(agent.Init({}), "");
    EXPECT_TRUE(agent.Status());
}

TEST(Service, LogLineAndLoopbackAddress) {
    AgentProcess agent;
    auto err = agent.Stderr();
    std::string want = "address : localhost:" + std::to_string(agent.port());
    EXPECT_NE(err.find(want), std::string::npos) << err;
    // "YYYY/MM/DD HH:MM:SS " before the message.
    auto pos = err.find("address : ");
    ASSERT_GE(pos, 20u);
    std::string prefix = err.substr(pos - 20, 20);
    EXPECT_EQ(prefix[4], '/');
    EXPECT_EQ(prefix[7], '/');
    EXPECT_EQ(prefix[13], ':');
    EXPECT_EQ(prefix[19], ' ');
}

TEST(Service, InitAnswersTheLastEntry) {
    AgentProcess agent;
    TempDir dir;
    dir.Target("a.json", "127.0.0.1", "1");
    // 2 is HEALTH_FTP's value; with or without its crawler the last entry decides.
    EXPECT_EQ(agent.Init({{14, dir.path()}, {25, "/whatever/"}}), "Not Assign Crawler");
    EXPECT_EQ(agent.Init({{25, "/whatever/"}, {14, dir.path()}}), "true");
    // A directory that cannot be listed: the crawler's error is dropped.
    EXPECT_EQ(agent.Init({{14, dir.path() + "missing/"}}), "");
}

TEST(Service, TraversalIdsReadNothing) {
    AgentProcess agent;
    TempDir dir;
    ASSERT_EQ(agent.Init({{14, dir.path()}}), "true");
    for (const char* id : {"../../etc/passwd", "/etc/passwd", "..", "."}) {
        EXPECT_EQ(agent.Add(14, id), "") << id;
        EXPECT_EQ(agent.Get(14, id), "false") << id;
    }
    EXPECT_NE(agent.Stderr().find("refused config id"), std::string::npos);
}

TEST(Service, CommandLineErrorsExitTwo) {
    for (std::vector<std::string> args : {std::vector<std::string>{"-Nope"}, {"-Port"}, {"--ReadTimeout=x"}}) {
        auto r = RunAgent(args, 10s);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("RPC Port Default 50000"), std::string::npos) << r.err;
    }
}

TEST(Service, ListenFailuresExitOne) {
    AgentProcess first;
    auto r = RunAgent({"-Port", std::to_string(first.port())}, 10s);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("failed to listen: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
    EXPECT_TRUE(first.Status());

    for (const char* port : {"abc", "70000"}) {
        auto bad = RunAgent({"--Port=" + std::string(port)}, 10s);
        EXPECT_EQ(bad.status, 1) << port;
        auto pos = bad.err.find("failed to listen: ");
        ASSERT_NE(pos, std::string::npos) << bad.err;
        EXPECT_GT(bad.err.size(), pos + 20) << "the reason must not be empty";
    }
}

}  // namespace
