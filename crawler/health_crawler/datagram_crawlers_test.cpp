// The DNS, SNMPv2c and SNMPv3 crawlers over "udp" against scripted loopback
// peers: what goes out on the wire, one datagram per read, the 1024-byte
// cut, and the quiet ends (ICMP port-unreachable, silence) within the limit.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "crawler/health_crawler/dns_protocol_crawler/dns_crawler.h"
#include "crawler/health_crawler/snmpv2c_protocol_crawler/snmpv2c_crawler.h"
#include "crawler/health_crawler/snmpv3_protocol_crawler/snmpv3_crawler.h"
#include "tests/support/agent.h"
#include "tests/support/peer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Hex;
using testing_support::RunCheck;
using testing_support::UdpPeer;

// The read limit is kept short so the closed-port and silent cases finish quickly; each must end
// within it plus one second.
constexpr auto kReadLimit = 700ms;

// Copies each byte of a Hex result into a string, the form that peers and the expected probes use.
std::string bytes(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A resolver's SERVFAIL answer to a query: the query's id and question, QR,
// RD and RA set, response code 2.
std::string servfailFor(const std::string& query) {
    // A query shorter than the 12-byte header gives an empty string instead of a reply.
    if (query.size() < 12) return {};
    std::string r = query;
    r[2] = static_cast<char>(0x81);
    r[3] = static_cast<char>(0x82);
    return r;
}

// An agent's SNMPv2c GetResponse with noSuchInstance for 1.3.6.1.2.1.1.0.0.
const std::string kV2cResponse = bytes(Hex(
    "30 26 02 01 01 04 06 76 6f 72 70 61 6c a2 19 02 01 01 02 01 00 02 01 00 30 0e 30 0c 06 08 2b 06 01 02 01 01 "
    "00 00 81 00"));
// An agent's Report to a discovery request (usmStatsUnknownEngineIDs.0 = 1).
const std::string kV3Report = bytes(Hex(
    "30 6a 02 01 03 30 11 02 04 7f ff ff ff 02 03 00 ff e3 04 01 00 02 01 03 04 1e 30 1c 04 0d 80 00 1f 88 80 5e 3a "
    "1b 2c 4d 6e 7f 00 02 01 02 02 02 01 2c 04 00 04 00 04 00 30 32 04 0d 80 00 1f 88 80 5e 3a 1b 2c 4d 6e 7f 00 04 "
    "00 a8 1f 02 04 00 00 00 00 02 01 00 02 01 00 30 11 30 0f 06 0a 2b 06 01 06 03 0f 01 01 04 00 41 01 01"));

struct DatagramCrawlers : ::testing::Test {
    // Three of the limits are one second; the third is kReadLimit.
    engine::Engine eng{1, engine::Limits{1000ms, 1000ms, kReadLimit, 1000ms}};
    std::unique_ptr<crawler::SocketHeahthCrawler> dnsC = health_crawler::NewDNSHealthCrawler(eng);
    // Built with the community "vorpal". Another test builds a crawler with a different community
    // to check that the community reaches the wire.
    std::unique_ptr<crawler::SocketHeahthCrawler> v2C = health_crawler::NewSNMPV2CHeahthCrawler(eng, "vorpal");
    std::unique_ptr<crawler::SocketHeahthCrawler> v3C = health_crawler::NewSNMPV3HeahthCrawler(eng);

    // Every datagram a peer received, in order.
    std::mutex mu;
    std::vector<std::string> seen;
    // The handler records each datagram under mu before producing the scripted answer, and the
    // tests read seen under the same lock after the check.
    UdpPeer recordingPeer(std::function<std::vector<std::string>(const std::string&)> answer) {
        return UdpPeer([this, answer](const std::string& d) {
            {
                std::lock_guard lock(mu);
                seen.push_back(d);
            }
            return answer(d);
        });
    }
};

// Each crawler sends its probe to a peer that replies with that protocol's genuine answer, and the
// check must come out healthy.
TEST_F(DatagramCrawlers, ProbesOnTheWireAndGenuineAnswers) {
    struct Case {
        const char* what;
        crawler::SocketHeahthCrawler* c;
        std::string sent;
        std::function<std::vector<std::string>(const std::string&)> answer;
    } cases[] = {
        {"dns", dnsC.get(), bytes(Hex("2a 88 01 00 00 01 00 00 00 00 00 00 00 00 01 00 01")),
         [](const std::string& q) { return std::vector<std::string>{servfailFor(q)}; }},
        {"snmpv2c", v2C.get(),
         bytes(Hex("30 26 02 01 01 04 06 76 6f 72 70 61 6c a0 19 02 01 01 02 01 00 02 01 00 30 0e 30 0c 06 08 2b 06 "
                   "01 02 01 01 00 00 05 00")),
         [](const std::string&) { return std::vector<std::string>{kV2cResponse}; }},
        {"snmpv3", v3C.get(),
         bytes(Hex("30 3e 02 01 03 30 11 02 04 7f ff ff ff 02 03 00 ff e3 04 01 04 02 01 03 04 10 30 0e 04 00 02 01 "
                   "00 02 01 00 04 00 04 00 04 00 30 14 04 00 04 00 a0 0e 02 04 00 00 00 00 02 01 00 02 01 00 30 00")),
         [](const std::string&) { return std::vector<std::string>{kV3Report}; }},
    };
    for (auto& c : cases) {
        // seen is cleared and a new peer is made for each case, so exactly one entry means the
        // crawler sent one datagram for its check.
        seen.clear();
        auto peer = recordingPeer(c.answer);
        auto v = RunCheck(*c.c, "127.0.0.1", peer.port(), "udp");
        EXPECT_TRUE(v.healthy) << c.what;
        std::lock_guard lock(mu);
        ASSERT_EQ(seen.size(), 1u) << c.what;
        // The probe must match byte for byte.
        EXPECT_EQ(seen[0], c.sent) << c.what;
    }
}

TEST_F(DatagramCrawlers, NonDefaultCommunityOnTheWire) {
    auto c = health_crawler::NewSNMPV2CHeahthCrawler(eng, "n0t-the-default");
    auto peer = recordingPeer([](const std::string&) { return std::vector<std::string>{kV2cResponse}; });
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", peer.port(), "udp").healthy);
    std::lock_guard lock(mu);
    ASSERT_EQ(seen.size(), 1u);
    // The community is sent verbatim within the probe.
    EXPECT_EQ(seen[0], bytes(Hex("30 2f 02 01 01 04 0f")) + "n0t-the-default" +
                           bytes(Hex("a0 19 02 01 01 02 01 00 02 01 00 30 0e 30 0c 06 08 2b 06 01 02 01 01 00 00 05 00")));
}

TEST_F(DatagramCrawlers, OneDatagramPerRead) {
    // The answer split over two datagrams: the read takes the 12-byte header
    // alone, and the question, zero fill in its place, does not match.
    std::vector<std::size_t> received;
    auto trace = [&](const crawler::TraceEvent& e) {
        // Records the size of each Received event, so the test sees how many reads happened and
        // how much each returned.
        if (e.kind == crawler::TraceEvent::Kind::Received) received.push_back(e.bytes.size());
    };
    UdpPeer split([](const std::string& q) {
        std::string r = servfailFor(q);
        return std::vector<std::string>{r.substr(0, 12), r.substr(12)};
    });
    EXPECT_FALSE(RunCheck(*dnsC, "127.0.0.1", split.port(), "udp", false, trace).healthy);
    // Only one read happens; the second datagram is never taken.
    EXPECT_EQ(received, std::vector<std::size_t>{12});

    // A 2000-byte answer: the first 1024 bytes are read and judged, the rest is lost.
    received.clear();
    UdpPeer large([](const std::string& q) {
        std::string r = servfailFor(q);
        r[11] = 1;  // one additional record
        // Pads the reply with 0x7f bytes to exactly 2000 bytes.
        r += std::string(2000 - r.size(), '\x7f');
        return std::vector<std::string>{r};
    });
    EXPECT_TRUE(RunCheck(*dnsC, "127.0.0.1", large.port(), "udp", false, trace).healthy);
    EXPECT_EQ(received, std::vector<std::size_t>{1024});
}

TEST_F(DatagramCrawlers, ClosedPortSilenceAndWrongProtocolGiveFalseWithinTheReadLimit) {
    // The silent peer receives but never replies.
    UdpPeer silent([](const std::string&) { return std::vector<std::string>{}; });
    UdpPeer dnsPeer([](const std::string& q) { return std::vector<std::string>{servfailFor(q)}; });
    UdpPeer v2Peer([](const std::string&) { return std::vector<std::string>{kV2cResponse}; });
    UdpPeer v3Peer([](const std::string&) { return std::vector<std::string>{kV3Report}; });
    // A UDP port with no listener, so the probe gets no answer from a peer, only an ICMP
    // port-unreachable if anything.
    const std::string closed = testing_support::ClosedUdpPort();
    // The wrong-protocol cases send each crawler's probe to a peer that answers with another
    // protocol's genuine reply, and that reply must not count as healthy.
    struct Case {
        const char* what;
        crawler::SocketHeahthCrawler* c;
        std::string port;
    } cases[] = {
        {"dns, closed", dnsC.get(), closed},       {"snmpv2c, closed", v2C.get(), closed},
        {"snmpv3, closed", v3C.get(), closed},     {"dns, silent", dnsC.get(), silent.port()},
        {"snmpv2c, silent", v2C.get(), silent.port()}, {"snmpv3, silent", v3C.get(), silent.port()},
        {"dns to snmp", dnsC.get(), v2Peer.port()},   {"snmpv2c to snmpv3", v2C.get(), v3Peer.port()},
        {"snmpv3 to snmpv2c", v3C.get(), v2Peer.port()}, {"snmpv2c to dns", v2C.get(), dnsPeer.port()},
        {"snmpv3 to dns", v3C.get(), dnsPeer.port()},
    };
    for (auto& c : cases) {
        std::vector<std::size_t> received;
        auto trace = [&](const crawler::TraceEvent& e) {
            if (e.kind == crawler::TraceEvent::Kind::Received) received.push_back(e.bytes.size());
        };
        auto t0 = std::chrono::steady_clock::now();
        auto v = RunCheck(*c.c, "127.0.0.1", c.port, "udp", false, trace);
        EXPECT_FALSE(v.healthy) << c.what;
        EXPECT_TRUE(v.error.empty()) << c.what << ": " << v.error;  // a datagram "connection" always opens
        // Every case shows exactly one Received event, even the closed and silent ones, whose
        // single event has zero bytes.
        EXPECT_EQ(received.size(), 1u) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, kReadLimit + 1s) << c.what;
        // ends_with picks out the closed and silent cases by their labels.
        if (std::string_view(c.what).ends_with("closed") || std::string_view(c.what).ends_with("silent")) {
            EXPECT_EQ(received, std::vector<std::size_t>{0}) << c.what;
        }
    }
}

}  // namespace
