// DNS, SNMPv2c and SNMPv3 checks through gRPC over "udp" against the
// resolvers and the SNMP agent that tests/servers/start-dgram.sh starts on
// loopback, plus scripted peers for what no real server there does.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/agent.h"
#include "tests/support/check_suite.h"
#include "tests/support/peer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::RequirePort;
using testing_support::TempDir;

constexpr int HEALTH_DNS = 1, HEALTH_SNMPV2C = 18, HEALTH_SNMPV3 = 19;
constexpr auto kReadLimit = 2s;

// An authoritative-only name server for the root zone: it answers a query for
// the root's A record with no data, AA set, RD copied from the query and RA
// clear (it offers no recursion), the question repeated and the root SOA in
// the authority section.
std::vector<std::string> authoritativeOnly(const std::string& q) {
    if (q.size() < 17) return {};
    std::string r = q.substr(0, 17);
    r[2] = static_cast<char>(0x84 | (q[2] & 0x01));  // QR, AA, RD as asked
    r[3] = 0x00;                                      // RA clear, NOERROR
    r[8] = 0x00;
    r[9] = 0x01;  // one authority record
    auto soa = testing_support::Hex(
        "00 0006 0001 00015180 0045"
        " 01 61 0c 72 6f 6f 74 2d 73 65 72 76 65 72 73 03 6e 65 74 00"           // a.root-servers.net.
        " 0a 68 6f 73 74 6d 61 73 74 65 72 0c 72 6f 6f 74 2d 73 65 72 76 65 72 73 03 6e 65 74 00"  // hostmaster.
        " 78a1b2c3 00000708 00000384 00093a80 00015180");
    r.append(soa.begin(), soa.end());
    return {r};
}

struct DatagramChecks : testing_support::CheckSuite {
    // Adds a "udp" target for `name` to `a` and asks for its verdict.
    static std::string check(int name, const std::string& port, AgentProcess& a = *agent) {
        return CheckSuite::check(name, port, "udp", false, &a);
    }
};

TEST_F(DatagramChecks, RealServersAnswerTrue) {
    // unbound with the local root zone as upstream: NOERROR, no data, root SOA.
    EXPECT_EQ(check(HEALTH_DNS, RequirePort("HA_DNS_PORT")), "true");
    // unbound without any usable name server: SERVFAIL.
    EXPECT_EQ(check(HEALTH_DNS, RequirePort("HA_DNS_SERVFAIL_PORT")), "true");
    // snmpd with the community "vorpal": GetResponse (noSuchObject).
    EXPECT_EQ(check(HEALTH_SNMPV2C, RequirePort("HA_SNMP_PORT")), "true");
    // snmpd: Report with its engine id in reply to discovery.
    EXPECT_EQ(check(HEALTH_SNMPV3, RequirePort("HA_SNMP_PORT")), "true");
}

TEST_F(DatagramChecks, AuthoritativeAnswersAreFalse) {
    // unbound serving the root zone to clients: AA and RA set.
    EXPECT_EQ(check(HEALTH_DNS, RequirePort("HA_DNS_AUTH_PORT")), "false");
    // An authoritative-only server: AA set, RA clear.
    testing_support::UdpPeer authOnly(authoritativeOnly);
    EXPECT_EQ(check(HEALTH_DNS, authOnly.port()), "false");
    EXPECT_EQ(authOnly.received(), 1);
}

TEST_F(DatagramChecks, WrongCommunityIsSilenceAndFalse) {
    AgentProcess other({"-ReadTimeout", "2s", "-Community", "not-vorpal"});
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(check(HEALTH_SNMPV2C, RequirePort("HA_SNMP_PORT"), other), "false");
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, kReadLimit - 100ms);  // snmpd dropped it; the read ran to its limit
    EXPECT_LT(took, kReadLimit + 1s);
    // The other checks of that agent are unaffected by the setting.
    EXPECT_EQ(check(HEALTH_SNMPV3, RequirePort("HA_SNMP_PORT"), other), "true");
}

TEST_F(DatagramChecks, ClosedSilentAndWrongProtocolAreFalseWithinTheReadLimit) {
    const std::string closed = testing_support::ClosedUdpPort();
    testing_support::UdpPeer silent([](const std::string&) { return std::vector<std::string>{}; });
    struct Case {
        const char* what;
        int name;
        std::string port;
    } cases[] = {
        {"dns, closed port", HEALTH_DNS, closed},
        {"snmpv2c, closed port", HEALTH_SNMPV2C, closed},
        {"snmpv3, closed port", HEALTH_SNMPV3, closed},
        {"dns, silent", HEALTH_DNS, silent.port()},
        {"snmpv2c, silent", HEALTH_SNMPV2C, silent.port()},
        {"snmpv3, silent", HEALTH_SNMPV3, silent.port()},
        {"dns to snmpd", HEALTH_DNS, RequirePort("HA_SNMP_PORT")},
        {"snmpv2c to unbound", HEALTH_SNMPV2C, RequirePort("HA_DNS_PORT")},
        {"snmpv3 to unbound", HEALTH_SNMPV3, RequirePort("HA_DNS_PORT")},
    };
    for (const auto& c : cases) {
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(check(c.name, c.port), "false") << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, kReadLimit + 1s) << c.what;
    }
}

TEST_F(DatagramChecks, OverlongCommunityIsRefusedAtStartUp) {
    auto r = testing_support::RunAgent({"-Community", std::string(96, 'c')}, 10s);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("-Community"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("95 bytes"), std::string::npos) << r.err;
    // 95 bytes still fit.
    AgentProcess ok({"-Community", std::string(95, 'c')});
    EXPECT_TRUE(ok.Status());
}

}  // namespace
