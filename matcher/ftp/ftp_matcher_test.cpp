#include "matcher/ftp/ftp_matcher.h"

#include <gtest/gtest.h>

#include "crawler/health_crawler/ftps_protocol_crawler/ftps_crawler.h"
#include "tests/support/agent.h"
#include "tests/support/ftp_fake.h"
#include "tests/support/matcher_util.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FtpFake;
using testing_support::Reply;

TEST(FTPMatcher, Packets) {
    auto m = ftp::NewFTPMatcher();
    ASSERT_EQ(m->PacketCount(), 3);
    EXPECT_EQ(m->Packet(0)->Buffer,
              (std::vector<std::uint8_t>{0x53, 0x59, 0x53, 0x54, 0x0d, 0x0a}));
    EXPECT_EQ(m->Packet(1)->Buffer,
              (std::vector<std::uint8_t>{0x50, 0x41, 0x53, 0x53, 0x20, 0x0d, 0x0a}));
    EXPECT_EQ(m->Packet(2)->Buffer,
              (std::vector<std::uint8_t>{0x51, 0x55, 0x49, 0x54, 0x0d, 0x0a}));
    EXPECT_EQ(m->Packet(0)->Len, 6);
    EXPECT_EQ(m->Packet(1)->Len, 7);
    EXPECT_EQ(m->Packet(2)->Len, 6);
    EXPECT_TRUE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(3));
    auto info = testing_support::Info();
    auto r = Reply("220 x\r\n");
    EXPECT_FALSE(m->IsError(0, &r, info));
    EXPECT_EQ(m->ServiceName(), "FTP");
    EXPECT_FALSE(m->IsFtps());
}

TEST(FTPMatcher, ReplyCodes) {
    struct Case {
        int index;
        std::string_view reply;
        bool want;
    } cases[] = {
        {0, "220 (ready)\r\n", true},
        {0, "220-multi\r\n220 line\r\n", true},
        {0, "120 soon\r\n", true},
        {0, "421 busy\r\n", false},
        {1, "215 UNIX Type: L8\r\n", true},
        {1, "500 x\r\n", true},
        {1, "501 x\r\n", true},
        {1, "502 x\r\n", true},
        // Servers that allow nothing before login answer SYST with 530.
        {1, "530 Please login with USER and PASS.\r\n", true},
        {1, "331 x\r\n", false},
        {2, "332 x\r\n", true},
        {2, "501 x\r\n", true},
        {2, "502 x\r\n", true},
        {2, "503 Login with USER first.\r\n", true},
        {2, "530 x\r\n", true},
        {2, "230 Logged in.\r\n", false},
        {3, "221 bye\r\n", true},
        {3, "500 x\r\n", true},
        {3, "421 x\r\n", false},
        {4, "221 bye\r\n", false},
    };
    auto m = ftp::NewFTPMatcher();
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(c.reply);
        EXPECT_EQ(m->Match(c.index, &r, info), c.want) << c.index << " " << c.reply;
    }
    // The plain Match never runs the FTPS check, so nothing was dialled.
    EXPECT_FALSE(m->IsFtps());
}

TEST(FTPMatcher, NothingReceivedLogsPacketNilAtErrorLevel) {
    auto m = ftp::NewFTPMatcher();
    auto info = testing_support::Info();
    auto empty = Reply("");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m->Match(0, &empty, info));
    EXPECT_FALSE(m->Match(3, nullptr, info));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[error] Packet nil\n"), std::string::npos) << err;
}

// The FTPS crawler end to end against loopback fakes: the dialogue decides
// the verdict, the FTPS check only the service name.
struct FTPSCrawler : ::testing::Test {
    engine::Engine eng{1};
    std::unique_ptr<health_crawler::FTPSHealthCrawler> crawler =
        health_crawler::NewFTPSHealthCrawler(eng);
    ftp::FTPMatcher& matcher() { return static_cast<ftp::FTPMatcher&>(*crawler->GetMatcher()); }
    bool run(const FtpFake& fake) {
        return testing_support::RunCheck(*crawler, "127.0.0.1", fake.port()).healthy;
    }
};

const std::map<std::string, std::string> kPreLogin = {
    {"SYST", "530 Please login with USER and PASS.\r\n"},
    {"PASS ", "503 Login with USER first.\r\n"}};

TEST_F(FTPSCrawler, AuthTlsRefusedKeepsVerdictAndName) {
    auto replies = kPreLogin;
    replies["AUTH TLS"] = "500 AUTH not understood\r\n";
    FtpFake fake(testing_support::FtpFakeOptions().Replies(replies));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run(fake));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[warning] FTPS Check Error : 500 AUTH not understood\r\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(fake.accepted(), 2);  // the dialogue, then the FTPS check
    EXPECT_EQ(matcher().ServiceName(), "FTP");
}

TEST_F(FTPSCrawler, UpgradeNamesTheServiceFTPS) {
    auto replies = kPreLogin;
    replies["AUTH TLS"] = "234 AUTH command ok; starting TLS\r\n";
    replies["PBSZ 0"] = "200 PBSZ=0\r\n";
    replies["PROT P"] = "200 Protection level set to P\r\n";
    FtpFake fake(testing_support::FtpFakeOptions().Replies(replies));
    EXPECT_TRUE(run(fake));
    EXPECT_TRUE(matcher().IsFtps());
    EXPECT_EQ(matcher().ServiceName(), "FTPS");
    EXPECT_TRUE(fake.handshakeDone());

    // The flag belongs to the matcher: a later target without TLS leaves it.
    FtpFake plain(testing_support::FtpFakeOptions().Replies(kPreLogin));
    EXPECT_TRUE(run(plain));
    EXPECT_EQ(matcher().ServiceName(), "FTPS");
}

TEST_F(FTPSCrawler, FailedDialogueRunsNoCheck) {
    struct Case {
        std::map<std::string, std::string> replies;
        std::string greeting;
    } cases[] = {
        {{{"SYST", "215 UNIX Type: L8\r\n"}, {"PASS ", "230 Logged in.\r\n"}}, "220 ready\r\n"},
        {kPreLogin, "421 Too many users\r\n"},
        {{{"SYST", "215 UNIX\r\n"}, {"PASS ", "503 x\r\n"}, {"QUIT", "200 no\r\n"}},
         "220 ready\r\n"},
    };
    for (const auto& c : cases) {
        FtpFake fake(testing_support::FtpFakeOptions().Greeting(c.greeting).Replies(c.replies));
        EXPECT_FALSE(run(fake)) << c.greeting;
        EXPECT_EQ(fake.accepted(), 1) << c.greeting;
    }
    EXPECT_EQ(matcher().ServiceName(), "FTP");
}

TEST_F(FTPSCrawler, SilentFtpsConnectionEndsAtItsDeadline) {
    // The dialogue passes on the first connection; the second one gets its
    // greeting only after the 3-second deadline.
    std::atomic<int> n{0};
    testing_support::TcpPeer peer([&](testing_support::PeerSocket& s) {
        if (n.fetch_add(1) == 0) {
            s.Send("220 ready\r\n");
            for (std::string_view reply :
                 {"530 Please login.\r\n", "503 USER first.\r\n", "221 Bye.\r\n"}) {
                if (s.Recv(5s).empty()) return;
                s.Send(reply);
            }
            return;
        }
        std::this_thread::sleep_for(3500ms);
        s.Send("220 late\r\n");
    });
    testing::internal::CaptureStderr();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(testing_support::RunCheck(*crawler, "127.0.0.1", peer.port()).healthy);
    auto took = std::chrono::steady_clock::now() - t0;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(took, 4s);  // deadline 3 s, plus 1 s
    // Nothing was read before the deadline, so the error is the empty greeting.
    EXPECT_NE(err.find("[warning] FTPS Check Error : \n"), std::string::npos) << err;
    EXPECT_EQ(matcher().ServiceName(), "FTP");
}

}  // namespace
