// The database crawlers as built for the registry, and overlapping runs on
// one MySQL or SQL Server crawler, whose matchers record what they learn.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "crawler/health_crawler/cassandra_protocol_crawler/cassandra_crawler.h"
#include "crawler/health_crawler/mongodb_protocol_crawler/mongodb_crawler.h"
#include "crawler/health_crawler/mssql_protocol_crawler/mssql_crawler.h"
#include "crawler/health_crawler/mysql_protocol_crawler/mysql_crawler.h"
#include "crawler/health_crawler/oracle_protocol_crawler/oracle_crawler.h"
#include "crawler/health_crawler/pgsql_protocol_crawler/pgsql_crawler.h"
#include "matcher/mssql/mssql_matcher.h"
#include "matcher/mysql/mysql_matcher.h"
#include "tests/support/agent.h"
#include "tests/support/peer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Hex;
using testing_support::PeerSocket;
using testing_support::RunCheck;
using testing_support::TcpPeer;

// A peer that sends `greeting` as soon as a client connects.
TcpPeer speaksFirst(std::vector<std::uint8_t> greeting) {
    // The greeting goes out before any byte arrives, so this suits only crawlers that read before
    // they write.
    return TcpPeer([greeting](PeerSocket& s) {
        s.Send(greeting);
        s.Recv(2s);  // until the client closes
    });
}

// A peer that reads `requestSize` bytes and answers with `reply`.
TcpPeer answers(std::size_t requestSize, std::vector<std::uint8_t> reply) {
    return TcpPeer([requestSize, reply](PeerSocket& s) {
        // If fewer than requestSize bytes arrive within 2s the peer closes without replying, so a
        // crawler whose request has another length gets no answer.
        if (s.RecvExactly(requestSize, 2s).size() != requestSize) return;
        s.Send(reply);
        s.Recv(2s);
    });
}

// One peer, and the health verdict a run against it must give.
struct Target {
    const TcpPeer* peer;
    bool want;
};

// Runs `perThread` checks from each of `threads` threads, each thread going
// round the targets from its own starting point, while another thread keeps
// reading the matcher's rendered state. Every verdict must be that of the
// target the run talked to.
void overlappingRuns(crawler::SocketHeahthCrawler& c, const std::vector<Target>& targets,
                     const std::function<void()>& readState) {
    // 6 threads of 24 runs each make 144 checks against one crawler and its one matcher.
    constexpr int threads = 6, perThread = 24;
    std::atomic<int> wrong{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) readState();
    });
    std::vector<std::thread> runners;
    for (int t = 0; t < threads; ++t) {
        runners.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Thread t begins at target t: with four targets thread 1 goes 1,2,3,0,1…, so at a
                // given step threads 0 to 3 reach four different peers and threads 4 and 5 repeat
                // those of threads 0 and 1.
                const Target& target = targets[static_cast<std::size_t>(t + i) % targets.size()];
                // A wrong verdict is only counted here, so every run still goes ahead; the total
                // is checked once at the end.
                if (RunCheck(c, "127.0.0.1", target.peer->port()).healthy != target.want) ++wrong;
            }
        });
    }
    for (auto& r : runners) r.join();
    // done is set only after every runner has joined, so the reader overlaps the whole run and has
    // stopped before the caller checks the matcher.
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(DbCrawlers, MadeWithTheirMatchers) {
    engine::Engine eng{1};
    auto pg = health_crawler::NewPGSqlHeahthCrawler(eng);
    auto ms = health_crawler::NewMSSqlHeahthCrawler(eng);
    auto ora = health_crawler::NewOracleHeahthCrawler(eng);
    auto mongo = health_crawler::NewMongoDBHealthCrawler(eng);
    auto cass = health_crawler::NewCassandraHealthCrawler(eng);
    struct Row {
        crawler::SocketHeahthCrawler* c;
        const char* name;
        std::int64_t packetLen;
    } rows[] = {
        {pg.get(), "PostgreSQL", 101}, {ms.get(), "SQL Server", 67},  {ora.get(), "OracleMatcher", 252},
        {mongo.get(), "MongoDB", 55},  {cass.get(), "Cassandra", 9},
    };
    for (const auto& r : rows) {
        // ASSERT ends the test before a null matcher is used in the lines below.
        ASSERT_NE(r.c->GetMatcher(), nullptr) << r.name;
        EXPECT_EQ(r.c->GetMatcher()->ServiceName(), r.name);
        EXPECT_FALSE(r.c->GetMatcher()->IsPrePacket()) << r.name;
        // Each database crawler sends exactly one packet, so Packet(0) is its whole request.
        ASSERT_EQ(r.c->GetMatcher()->PacketCount(), 1) << r.name;
        EXPECT_EQ(r.c->GetMatcher()->Packet(0)->Len, r.packetLen) << r.name;
    }
}

TEST(DbCrawlers, OverlappingMySqlRuns) {
    engine::Engine eng{4, engine::Limits{2000ms, 2000ms, 2000ms, 2000ms}};
    auto owned = std::make_unique<mysql::MySqlMatcher>();
    // The raw pointer is taken before ownership moves into the crawler, so the test can still read
    // the matcher the crawler uses.
    mysql::MySqlMatcher* m = owned.get();
    auto c = crawler::MakeHealthCrawler<health_crawler::MysqlHeahthCrawler>(eng, std::move(owned));

    // Greeting of a server offering TLS (lower capability flags 0xffff).
    auto sslGreeting = Hex(
        "4a 00 00 00 0a 35 2e 37 2e 33 30 00 01 00 00 00 41 42 43 44 45 46 47 48 00 ff ff 21 02 00 ff 81 15 00 00"
        " 00 00 00 00 00 00 00 00 61 62 63 64 65 66 67 68 69 6a 6b 6c 00 6d 79 73 71 6c 5f 6e 61 74 69 76 65 5f 70"
        " 61 73 73 77 6f 72 64 00");
    auto tooMany = Hex("17 00 00 00 ff 10 04 54 6f 6f 20 6d 61 6e 79 20 63 6f 6e 6e 65 63 74 69 6f 6e 73");
    // The TLS greeting with one extra zero byte after it; the target list expects this peer to
    // fail.
    auto trailing = sslGreeting;
    trailing.push_back(0);
    TcpPeer greets = speaksFirst(sslGreeting), refuses = speaksFirst(tooMany), garbled = speaksFirst(trailing),
            redis = speaksFirst(Hex("2b 50 4f 4e 47 0d 0a"));
    // Two peers must pass and two must fail, so a verdict taken from another run's shared state
    // shows up as a count above zero.
    std::vector<Target> targets{{&greets, true}, {&refuses, true}, {&garbled, false}, {&redis, false}};
    overlappingRuns(*c, targets, [m] {
        auto name = m->ServiceName();
        (void)m->Version();
        (void)m->IsSSL();
        (void)m->ErrMsg();
        // rfind at position 0 matches only at the start, so this asserts the name always begins
        // with MySQL while runs are writing to it.
        EXPECT_EQ(name.rfind("MySQL", 0), 0u);
    });
    // These hold whichever run finished last, so a run to another peer does not clear the error
    // text, version or TLS flag that earlier runs recorded.
    EXPECT_EQ(m->ServiceName(), "MySQL(Err-1040 : Too many connections)");
    EXPECT_EQ(m->Version(), "5.7.30");
    EXPECT_TRUE(m->IsSSL());
}

TEST(DbCrawlers, OverlappingSqlServerRuns) {
    engine::Engine eng{4, engine::Limits{2000ms, 2000ms, 2000ms, 2000ms}};
    auto c = health_crawler::NewMSSqlHeahthCrawler(eng);
    // The cast checks that the factory really built an MSSqlMatcher; a null result ends the test
    // before the reader uses it.
    auto* m = dynamic_cast<mssql::MSSqlMatcher*>(c->GetMatcher());
    ASSERT_NE(m, nullptr);
    // The same reply each time except its last byte: 0 and 3 are expected to pass, 7 to fail.
    auto response = [](std::uint8_t last) {
        auto b = Hex("04 01 00 26 00 00 01 00 00 00 15 00 06 01 00 1b 00 01 02 00 1c 00 01 04 00 1d 00 01 ff"
                     " 0f 00 07 d0 00 00 00 00");
        b.push_back(last);
        return b;
    };
    // 67 is the length the first test expects of the SQL Server matcher's only packet, so each
    // peer answers once the whole request has arrived.
    TcpPeer off = answers(67, response(0)), required = answers(67, response(3)), bad = answers(67, response(7)),
            other = answers(67, Hex("00 0c 00 00 04 00 00 00 22 00 00 00"));
    std::vector<Target> targets{{&off, true}, {&required, true}, {&bad, false}, {&other, false}};
    overlappingRuns(*c, targets, [m] {
        auto name = m->ServiceName();
        // While runs overlap, the name may be either form but nothing else.
        EXPECT_TRUE(name == "SQL Server" || name == "SQL Server (SSL)") << name;
    });
    // The SSL form remains after the runs, whichever peer the last run reached.
    EXPECT_EQ(m->ServiceName(), "SQL Server (SSL)");
}

}  // namespace
