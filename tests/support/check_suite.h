// Base of the end-to-end check suites: one agent (2 s read limit), one
// target directory and a silent TCP peer shared by the suite's tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "tests/support/agent.h"
#include "tests/support/peer.h"

namespace testing_support {

struct CheckSuite : ::testing::Test {
    static inline std::unique_ptr<AgentProcess> agent;
    static inline std::unique_ptr<TempDir> dir;
    static inline std::unique_ptr<TcpPeer> silent;

    static void SetUpTestSuite() {
        agent = std::make_unique<AgentProcess>(std::vector<std::string>{"-ReadTimeout", "2s"});
        dir = std::make_unique<TempDir>();
        silent = std::make_unique<TcpPeer>([](PeerSocket& s) { s.Recv(std::chrono::seconds(5)); });
    }
    static void TearDownTestSuite() {
        silent.reset();
        agent.reset();
        dir.reset();
    }
    // Adds a target for `name` to `a` (the suite's agent by default) and asks
    // for its verdict.
    static std::string check(int name, const std::string& port, const std::string& type = "tcp", bool ssl = false,
                             AgentProcess* a = nullptr) {
        if (a == nullptr) a = agent.get();
        std::string id = "t" + std::to_string(++counter) + ".json";
        dir->Target(id, "127.0.0.1", port, type, ssl);
        a->Init({{name, dir->path()}});
        return a->Get(name, id);
    }
    static inline std::atomic<int> counter{0};
};

}  // namespace testing_support
