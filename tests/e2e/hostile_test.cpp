// Hostile and broken peers, for every crawler name, end to end through the
// agent: each answer is the expected verdict, comes within the time limits
// plus one second, and the agent keeps serving.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "tests/support/agent.h"
#include "tests/support/peer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::PeerSocket;
using testing_support::TcpPeer;
using testing_support::TempDir;

// These are the 22 names checked over TCP; the names in kDatagramNames are checked over UDP
// instead.
constexpr int kStreamNames[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24};
constexpr int kDatagramNames[] = {1, 18, 19};
// The agent runs with 1 s limits; an answer may take the limits of one run
// plus one second.
constexpr auto kBound = 4s;

// A fixed seed makes every run send the same bytes.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Reads the VmRSS field of /proc/<pid>/status in KiB; it returns 0 if the file or the key is
// missing.
long rssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long v = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> v;
            break;
        }
    }
    return v;
}

// Reads and drops whatever the client sends, never answering, until the
// client closes or `span` passes: a peer that simply never replies.
void hold(PeerSocket& s, std::chrono::milliseconds span) {
    // Each Recv waits only for the time left, and an empty result is taken as close or timeout.
    const auto until = std::chrono::steady_clock::now() + span;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || s.Recv(left).empty()) return;
    }
}

struct Case {
    std::string peer;
    int name;
    std::string port;
    std::string type;
    bool ssl;
    std::string want;
};

// Every agent limit is 1 s, so each hostile peer is ended by the agent's own timeouts.
TEST(Hostile, EveryCrawlerSurvivesBrokenPeers) {
    AgentProcess agent(
        {"-ReadTimeout", "1s", "-ConnectTimeout", "1s", "-HandshakeTimeout", "1s", "-WriteTimeout", "1s"});
    std::map<std::string, std::unique_ptr<TcpPeer>> peers;
    peers["reset"] = std::make_unique<TcpPeer>([](PeerSocket& s) { s.Reset(); });
    peers["close"] = std::make_unique<TcpPeer>([](PeerSocket&) {});
    // Six seconds outlasts kBound, so only the agent's timeout can end a check against this peer.
    peers["silent"] = std::make_unique<TcpPeer>([](PeerSocket& s) { hold(s, 6s); });
    // One byte per second for six seconds, so the data never stops long enough for the read limit
    // to expire.
    peers["drip"] = std::make_unique<TcpPeer>([](PeerSocket& s) {
        for (int i = 0; i < 6; ++i) {
            s.Send(std::string_view("x", 1));
            std::this_thread::sleep_for(1s);
        }
    });
    peers["flood"] = std::make_unique<TcpPeer>([](PeerSocket& s) {
        const std::string chunk = randomBytes(65536, 7);
        // 64 × 65536 bytes = 4 MiB.
        for (int i = 0; i < 64; ++i) s.Send(chunk);  // 4 MiB, or until the agent closes
    });
    peers["random"] = std::make_unique<TcpPeer>([](PeerSocket& s) {
        s.Send(randomBytes(3000, 11));
        s.Recv(3s);
    });
    // A correct greeting, then nothing more.
    for (auto [peer, greeting] : {std::pair{"greeting-ftp", "220 ready\r\n"},
                                  {"greeting-smtp", "220 mail ESMTP\r\n"},
                                  {"greeting-pop", "+OK ready\r\n"},
                                  {"greeting-imap", "* OK ready\r\n"}}) {
        peers[peer] = std::make_unique<TcpPeer>([greeting = std::string(greeting)](PeerSocket& s) {
            s.Send(greeting);
            hold(s, 6s);
        });
    }

    std::vector<Case> cases;
    for (int name : kStreamNames) {
        for (const char* p : {"reset", "close", "silent", "drip", "flood", "random"}) {
            // This gives 22 names × 7 cases = 154, plus 5 greeting cases and 6 UDP cases, for 165
            // in all.
            cases.push_back({p, name, peers[p]->port(), "tcp", false, "false"});
        }
        // A TLS target that accepts and never answers the ClientHello.
        cases.push_back({"tls-stall", name, peers["silent"]->port(), "tcp", true, "false"});
    }
    for (auto [peer, name] : {std::pair{"greeting-ftp", 2},
                              {"greeting-ftp", 3},
                              {"greeting-smtp", 17},
                              {"greeting-pop", 13},
                              {"greeting-imap", 4}}) {
        cases.push_back({peer, name, peers[peer]->port(), "tcp", false, "false"});
    }
    // Each datagram received is answered with 60000 random bytes and then 1500 more.
    testing_support::UdpPeer oversize([](const std::string&) {
        return std::vector<std::string>{randomBytes(60000, 3), randomBytes(1500, 4)};
    });
    for (int name : kDatagramNames) {
        cases.push_back({"udp-oversize", name, oversize.port(), "udp", false, "false"});
        cases.push_back({"udp-closed", name, testing_support::ClosedPort(), "udp", false, "false"});
    }

    TempDir dir;
    // Grouping the ids by name lets one Init per name load every target file in the directory for
    // that name.
    std::map<int, std::vector<std::pair<std::string, const Case*>>> byName;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string id = "case" + std::to_string(i) + ".json";
        dir.Target(id, "127.0.0.1", cases[i].port, cases[i].type, cases[i].ssl);
        // The pointers into `cases` stay valid because the vector is not changed after this loop.
        byName[cases[i].name].push_back({id, &cases[i]});
    }
    for (auto& [name, ids] : byName) ASSERT_EQ(agent.Init({{name, dir.path()}}), "true") << name;
    const long rssBefore = rssKb(agent.pid());

    struct Outcome {
        std::string answer;
        std::chrono::milliseconds took;
    };
    std::vector<std::future<Outcome>> running;
    std::vector<std::string> ids;
    std::vector<const Case*> order;
    for (auto& [name, list] : byName) {
        for (auto& [id, c] : list) {
            ids.push_back(id);
            order.push_back(c);
            // Every Get runs at once on its own thread. `name` and `id` are copied into the
            // lambda, while `agent` outlives all of the futures.
            running.push_back(std::async(std::launch::async, [&agent, name = name, id = id] {
                auto t0 = std::chrono::steady_clock::now();
                std::string a = agent.Get(name, id, 30s);
                return Outcome{
                    a, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)};
            }));
        }
    }
    struct PeerSummary {
        int checks = 0;
        std::map<std::string, int> answers;
        std::chrono::milliseconds slowest{0};
    };
    std::map<std::string, PeerSummary> byPeer;
    // order[i] and running[i] were pushed in the same loop, so they describe the same case.
    for (std::size_t i = 0; i < running.size(); ++i) {
        Outcome o = running[i].get();
        const Case& c = *order[i];
        EXPECT_EQ(o.answer, c.want) << "name " << c.name << " peer " << c.peer;
        EXPECT_LT(o.took, kBound) << "name " << c.name << " peer " << c.peer;
        auto& sum = byPeer[c.peer];
        ++sum.checks;
        ++sum.answers[o.answer];
        sum.slowest = std::max(sum.slowest, o.took);
    }
    EXPECT_TRUE(agent.Status());
    EXPECT_TRUE(agent.Alive());
    // The memory figures are only printed, never asserted; the last one is read after the 3 s
    // pause.
    const long rssAfter = rssKb(agent.pid());
    // Freed memory goes back to the system a few seconds after the burst.
    std::this_thread::sleep_for(3s);
    // The summary is printed to standard output as a Markdown table with one row per peer.
    std::printf("| hostile peer | checks | answers | slowest |\n|---|---|---|---|\n");
    for (const auto& [peer, sum] : byPeer) {
        std::string answers;
        for (const auto& [a, n] : sum.answers) answers += "\"" + a + "\" x" + std::to_string(n) + " ";
        std::printf("| %s | %d | %s| %lld ms |\n", peer.c_str(), sum.checks, answers.c_str(),
                    static_cast<long long>(sum.slowest.count()));
    }
    std::printf("agent RSS: %ld KiB before, %ld KiB right after, %ld KiB 3 s later\n", rssBefore, rssAfter,
                rssKb(agent.pid()));
}

}  // namespace
