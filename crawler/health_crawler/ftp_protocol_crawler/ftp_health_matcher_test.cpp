/*
 * Checks the FTP health matcher at three levels: the packets it sends, the reply codes it accepts
 * at each step of the dialogue, and how it handles a missing or empty reply. A last test runs the
 * FTP crawler against a fake server and checks the command order and that only one connection is
 * made. Match indices run one ahead of the packet list, because index 0 is the greeting, read
 * before anything is sent.
 */
#include "crawler/health_crawler/ftp_protocol_crawler/ftp_health_matcher.h"

#include <gtest/gtest.h>

#include "crawler/health_crawler/ftp_protocol_crawler/ftp_crawler.h"
#include "tests/support/agent.h"
#include "tests/support/ftp_fake.h"
#include "tests/support/matcher_util.h"

namespace {

using testing_support::Reply;

TEST(CrawlerFTPMatcher, Packets) {
    auto m = ftp_protocol_crawler::NewFTPMatcher();
    // Three packets, compared byte for byte, with each Len equal to its Buffer size (6, 7, 6).
    ASSERT_EQ(m->PacketCount(), 3);
    EXPECT_EQ(m->Packet(0)->Buffer,
              (std::vector<std::uint8_t>{0x53, 0x59, 0x53, 0x54, 0x0d, 0x0a}));
    EXPECT_EQ(m->Packet(0)->Len, 6);
    EXPECT_EQ(m->Packet(1)->Buffer,
              (std::vector<std::uint8_t>{0x50, 0x41, 0x53, 0x53, 0x20, 0x0d, 0x0a}));
    EXPECT_EQ(m->Packet(1)->Len, 7);
    EXPECT_EQ(m->Packet(2)->Buffer,
              (std::vector<std::uint8_t>{0x51, 0x55, 0x49, 0x54, 0x0d, 0x0a}));
    EXPECT_EQ(m->Packet(2)->Len, 6);
    EXPECT_TRUE(m->IsPrePacket());
    auto info = testing_support::Info();
    auto r = Reply("220 ready\r\n");
    // Four steps, the greeting plus three replies; none may be treated as needing no response or
    // as an error, even for a plain 220 reply.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(m->IsNoResponse(i));
        EXPECT_FALSE(m->IsError(i, &r, info));
    }
    EXPECT_EQ(m->ServiceName(), "FTP");
    EXPECT_FALSE(m->IsFtps());
}

TEST(CrawlerFTPMatcher, ReplyCodes) {
    struct Case {
        int index;
        std::string_view reply;
        bool want;
    } cases[] = {
        {0, "220 Service ready\r\n", true},
        {0, "220-Welcome\r\n220 ready\r\n", true},  // first line of a multi-line banner
        {0, "120 Ready in 5 minutes\r\n", true},
        {0, "421 Too many connections\r\n", false},
        {0, "22", false},  // the zero fill makes the code "22\0"
        {1, "215 UNIX Type: L8\r\n", true},
        {1, "500 Unknown command\r\n", true},
        {1, "501 x\r\n", true},
        {1, "502 x\r\n", true},
        {1, "530 Please login with USER and PASS.\r\n", true},
        {1, "220 again\r\n", false},
        {2, "332 Need account\r\n", true},
        {2, "501 x\r\n", true},
        {2, "502 x\r\n", true},
        {2, "503 Login with USER first.\r\n", true},
        {2, "530 Not logged in\r\n", true},
        {2, "230 Logged in\r\n", false},  // logged in without a password
        {2, "500 x\r\n", false},
        {3, "221 Goodbye.\r\n", true},
        {3, "500 x\r\n", true},
        {3, "200 x\r\n", false},
        {4, "221 Goodbye.\r\n", false},
        {-1, "220 x\r\n", false},
    };
    auto m = ftp_protocol_crawler::NewFTPMatcher();
    auto info = testing_support::Info();
    // Each case builds its reply with Reply, so short replies are zero-filled, which the "22" case
    // relies on.
    for (const auto& c : cases) {
        auto r = Reply(c.reply);
        EXPECT_EQ(m->Match(c.index, &r, info), c.want) << c.index << " " << c.reply;
    }
    // Built by hand without the zero fill, a two-byte reply must still fail at the greeting step.
    packet::Packet twoBytes(std::vector<std::uint8_t>{'2', '2'}, 2);
    EXPECT_FALSE(m->Match(0, &twoBytes, info));
}

TEST(CrawlerFTPMatcher, NothingReceivedLogsPacketNil) {
    auto m = ftp_protocol_crawler::NewFTPMatcher();
    auto info = testing_support::Info();
    auto empty = Reply("");
    packet::Packet noBuffer;
    // Three inputs, all expected to take the guard at the top of Match: null, an empty reply and a
    // default-built Packet.
    const packet::Packet* nothing[] = {nullptr, &empty, &noBuffer};
    for (const packet::Packet* p : nothing) {
        // Stderr is captured around each call on its own, so every case must log its own line.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m->Match(0, p, info));
        std::string err = testing::internal::GetCapturedStderr();
        // A process-log line: date, time, the text; no level.
        EXPECT_NE(err.find(" Packet nil\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("[error]"), std::string::npos) << err;
    }
}

TEST(CrawlerFTPMatcher, DialogueWithoutFtpsCheck) {
    engine::Engine eng(1);
    auto c = health_crawler::NewFTPHealthCrawler(eng);
    testing_support::FtpFake fake(testing_support::FtpFakeOptions()
                                      .Reply("SYST", "530 Please login with USER and PASS.\r\n")
                                      .Reply("PASS ", "503 Login with USER first.\r\n"));
    EXPECT_TRUE(testing_support::RunCheck(*c, "127.0.0.1", fake.port()).healthy);
    // The matcher makes no TLS check, so the crawler opens no extra connection for one.
    EXPECT_EQ(fake.accepted(), 1);  // no second connection
    std::vector<std::string> cmds;
    for (const auto& s : fake.seen()) cmds.push_back(s.command);
    // Commands arrive in AddPacket order; 530 to SYST and 503 to PASS are both in the accepted
    // sets, so the dialogue runs on to QUIT.
    EXPECT_EQ(cmds, (std::vector<std::string>{"SYST", "PASS ", "QUIT"}));
}

}  // namespace
