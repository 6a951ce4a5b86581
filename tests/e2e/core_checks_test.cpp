// Redis, SSH, HTTP and Telnet checks through gRPC against real servers that
// tests/servers/start-core.sh starts on loopback.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/support/agent.h"
#include "tests/support/check_suite.h"
#include "tests/support/peer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::RequirePort;
using testing_support::TempDir;

constexpr int HEALTH_HTTP = 24, HEALTH_REDIS = 14, HEALTH_SSH = 20, HEALTH_TELNET = 21, HEALTH_MARIADB = 9;

struct CoreChecks : testing_support::CheckSuite {};

TEST_F(CoreChecks, RealServersAnswerTrue) {
    EXPECT_EQ(check(HEALTH_REDIS, RequirePort("HA_REDIS_PORT")), "true");
    // "-NOAUTH Authentication required." from a server with a password.
    EXPECT_EQ(check(HEALTH_REDIS, RequirePort("HA_REDIS_AUTH_PORT")), "true");
    EXPECT_EQ(check(HEALTH_SSH, RequirePort("HA_SSH_PORT")), "true");
    EXPECT_EQ(check(HEALTH_HTTP, RequirePort("HA_HTTP_PORT")), "true");
    EXPECT_EQ(check(HEALTH_HTTP, RequirePort("HA_HTTPS_PORT"), "tcp", true), "true");
}

TEST_F(CoreChecks, TelnetDaemonGreeting) {
    // inetutils telnetd opens with IAC DO TERMINAL-TYPE and further IAC DO/WILL
    // triples, so its greeting ends on a negotiation group.
    EXPECT_EQ(check(HEALTH_TELNET, RequirePort("HA_TELNET_PORT")), "true");
}

TEST_F(CoreChecks, WrongProtocolClosedAndSilent) {
    const std::string closed = testing_support::ClosedPort();
    EXPECT_EQ(check(HEALTH_REDIS, RequirePort("HA_SSH_PORT")), "false");
    EXPECT_EQ(check(HEALTH_SSH, RequirePort("HA_HTTP_PORT")), "false");
    EXPECT_EQ(check(HEALTH_HTTP, RequirePort("HA_REDIS_PORT")), "false");
    EXPECT_EQ(check(HEALTH_TELNET, RequirePort("HA_SSH_PORT")), "false");
    EXPECT_EQ(check(HEALTH_HTTP, RequirePort("HA_HTTP_PORT"), "tcp", true), "false");  // TLS to a plain listener
    for (int name : {HEALTH_REDIS, HEALTH_SSH, HEALTH_HTTP, HEALTH_TELNET}) {
        EXPECT_EQ(check(name, closed), "false") << name;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(check(name, silent->port()), "false") << name;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << name;  // read limit 2 s, plus 1 s
    }
}

TEST_F(CoreChecks, UnknownIdsAndSeparateStores) {
    EXPECT_EQ(agent->Get(HEALTH_REDIS, "never-added.json"), "false");
    // Only HEALTH_REDIS was given the directory.
    std::string id = "only-redis.json";
    dir->Target(id, "127.0.0.1", RequirePort("HA_REDIS_PORT"));
    agent->Init({{HEALTH_REDIS, dir->path()}});
    EXPECT_EQ(agent->Get(HEALTH_REDIS, id), "true");
    EXPECT_EQ(agent->Get(HEALTH_SSH, id), "false");
    (void)HEALTH_MARIADB;
}

TEST_F(CoreChecks, SlowTargetsDoNotHoldOtherCalls) {
    // Many calls parked on a silent peer; a call on a real server still answers at once.
    std::string silentId = "silent.json";
    dir->Target(silentId, "127.0.0.1", silent->port());
    std::string fastId = "fast.json";
    dir->Target(fastId, "127.0.0.1", RequirePort("HA_REDIS_PORT"));
    agent->Init({{HEALTH_REDIS, dir->path()}});
    std::vector<std::future<std::string>> parked;
    for (int i = 0; i < 200; ++i) {
        parked.push_back(std::async(std::launch::async, [&] { return agent->Get(HEALTH_REDIS, silentId); }));
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(agent->Get(HEALTH_REDIS, fastId), "true");
    for (auto& f : parked) EXPECT_EQ(f.get(), "false");
}

}  // namespace
