// The directory, Windows and Java RMI crawlers driven in-process against the
// loopback stand-ins for Windows services: exchanges, verdicts, bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "crawler/health_crawler/activedirectory_protocol_crawler/activedirectory_crawler.h"
#include "crawler/health_crawler/ldap_protocol_crawler/ldap_crawler.h"
#include "crawler/health_crawler/netbios_protocol_crawler/netbios_crawler.h"
#include "crawler/health_crawler/wmi_protocol_crawler/wmi_crawler.h"
#include "tests/support/agent.h"
#include "tests/support/peer.h"
#include "tests/support/windows_fakes.h"

namespace {

using namespace std::chrono_literals;
using crawler::TraceEvent;
using testing_support::Hex;
using testing_support::PeerSocket;
using testing_support::RunCheck;
using testing_support::TcpPeer;

struct DirCrawlers : ::testing::Test {
    engine::Engine eng{1, engine::Limits{1000ms, 1000ms, 700ms, 1000ms}};
};

// Kind and index of each step of a run, as text: "S0 R J0+ S1 R N1 V+".
struct Steps {
    std::mutex mu;
    std::string text;
    crawler::Trace trace() {
        return [this](const TraceEvent& e) {
            std::lock_guard lock(mu);
            if (!text.empty()) text += ' ';
            switch (e.kind) {
                case TraceEvent::Kind::Dial: text += "D"; break;
                case TraceEvent::Kind::Sent: text += "S" + std::to_string(e.index); break;
                case TraceEvent::Kind::Received: text += "R"; break;
                case TraceEvent::Kind::NoResponse: text += "N" + std::to_string(e.index); break;
                case TraceEvent::Kind::Judged: text += "J" + std::to_string(e.index) + (e.ok ? "+" : "-"); break;
                case TraceEvent::Kind::Verdict: text += std::string("V") + (e.ok ? "+" : "-"); break;
            }
        };
    }
};

TEST_F(DirCrawlers, LdapAgainstDirectoryControllerBindsThenUnbinds) {
    testing_support::DirectoryControllerFake dc;
    auto c = health_crawler::NewLDAPHealthCrawler(eng);
    Steps steps;
    auto v = RunCheck(*c, "127.0.0.1", dc.port(), "tcp", false, steps.trace());
    EXPECT_TRUE(v.healthy);
    // Bind judged at 0; the unbind is sent, one read, no judgement.
    EXPECT_EQ(steps.text, "D S0 R J0+ S1 R N1 V+");
    EXPECT_EQ(dc.unbinds(), 1);
}

TEST_F(DirCrawlers, ActiveDirectoryAgainstDirectoryController) {
    testing_support::DirectoryControllerFake dc;
    auto c = health_crawler::NewActiveDirectoryHealthCrawler(eng);
    Steps steps;
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", dc.port(), "tcp", false, steps.trace()).healthy);
    EXPECT_EQ(steps.text, "D S0 R J0+ S1 R N1 V+");
    EXPECT_EQ(dc.unbinds(), 1);
}

TEST_F(DirCrawlers, UnbindReadIsBoundedWhenTheServerStaysOpen) {
    // Answers the bind, then keeps the connection open without a word.
    TcpPeer peer([](PeerSocket& s) {
        if (s.RecvExactly(14).size() != 14) return;
        s.Send(Hex("30 0c 02 01 99 61 07 0a 01 00 04 00 04 00"));
        if (s.RecvExactly(11).size() != 11) return;  // the unbind
        s.Recv(3s);                                   // until the client closes
    });
    auto c = health_crawler::NewLDAPHealthCrawler(eng);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", peer.port()).healthy);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 700ms + 1s);
}

TEST_F(DirCrawlers, RefusedBindEndsBeforeTheUnbind) {
    TcpPeer peer([](PeerSocket& s) {
        if (s.RecvExactly(14).size() != 14) return;
        s.Send(Hex("30 0c 02 01 99 61 07 0a 01 31 04 00 04 00"));  // invalidCredentials
        s.Recv(2s);
    });
    auto c = health_crawler::NewLDAPHealthCrawler(eng);
    Steps steps;
    EXPECT_FALSE(RunCheck(*c, "127.0.0.1", peer.port(), "tcp", false, steps.trace()).healthy);
    EXPECT_EQ(steps.text, "D S0 R J0- V-");
}

TEST_F(DirCrawlers, WmiBindAndServerAlive) {
    testing_support::ObjectExporterFake exporter;
    auto c = health_crawler::NewWMIHeahthCrawler(eng);
    Steps steps;
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", exporter.port(), "tcp", false, steps.trace()).healthy);
    EXPECT_EQ(steps.text, "D S0 R J0+ S1 R J1+ V+");
    EXPECT_EQ(exporter.alives(), 1);
}

TEST_F(DirCrawlers, NetBiosSessionAnswers) {
    auto c = health_crawler::NewNetbiosHeahthCrawler(eng);
    // A service that does not hold the called name refuses it: true.
    testing_support::NetBiosSessionFake refusing("DC1");
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", refusing.port()).healthy);
    // One that holds it accepts the session: also a session service.
    testing_support::NetBiosSessionFake accepting("QZ");
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", accepting.port()).healthy);
    // A retarget points elsewhere: not an answer for itself.
    TcpPeer retarget([](PeerSocket& s) {
        if (s.RecvExactly(72).size() != 72) return;
        s.Send(Hex("84 00 00 06 7f 00 00 01 00 8b"));
    });
    EXPECT_FALSE(RunCheck(*c, "127.0.0.1", retarget.port()).healthy);
}

}  // namespace
