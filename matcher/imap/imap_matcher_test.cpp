/*
 * Tests the IMAP matcher: the LOGOUT probe's octets, the defaults it inherits from the packet-list
 * base, and which greetings and LOGOUT replies it accepts at each index.
 */
#include "matcher/imap/imap_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"

namespace {

using testing_support::Reply;

TEST(IMAPMatcher, Packet) {
    EXPECT_EQ(imap::LogoutPacket().Buffer,
              (std::vector<std::uint8_t>{0x41, 0x30, 0x30, 0x30, 0x31, 0x20, 0x4c, 0x4f, 0x47, 0x4f,
                                         0x55, 0x54, 0x0d, 0x0a}));
    // Len 14 is the count of octets in the buffer above.
    EXPECT_EQ(imap::LogoutPacket().Len, 14);
    imap::IMAPMatcher m;
    m.AddPacket(imap::LogoutPacket());
    // The server speaks first, so index 0 is the greeting and index 1 is the answer to the single
    // LOGOUT packet.
    EXPECT_TRUE(m.IsPrePacket());
    EXPECT_EQ(m.PacketCount(), 1);
    // The inherited default is false for every index, including index 1, one past the single
    // packet.
    EXPECT_FALSE(m.IsNoResponse(0));
    EXPECT_FALSE(m.IsNoResponse(1));
    auto info = testing_support::Info();
    auto r = Reply("* OK\r\n");
    EXPECT_FALSE(m.IsError(0, &r, info));
    EXPECT_EQ(m.ServiceName(), "IMAP");
}

TEST(IMAPMatcher, Replies) {
    struct Case {
        int index;
        std::string_view reply;
        bool want;
    } cases[] = {
        {0, "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready.\r\n", true},
        {0, "* OK", true},
        {0, "* PREAUTH IMAP4rev1 server logged in as Smith\r\n", false},
        {0, "* BYE Autologout; idle for too long\r\n", false},
        {0, "* ok\r\n", false},
        {0, "*OK\r\n", false},
        {1, "* BYE IMAP4rev1 Server logging out\r\nA0001 OK LOGOUT completed\r\n", true},
        // The tagged completion without the untagged BYE first.
        {1, "A0001 OK LOGOUT completed\r\n", false},
        {1, "* OK still here\r\n", false},
        {2, "* BYE\r\n", false},
        {-1, "* OK\r\n", false},
        {0, "", false},
        {1, "", false},
        {0, "+OK POP3 ready\r\n", false},
    };
    imap::IMAPMatcher m;
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(c.reply);
        // Indexes 2 and -1 reach the switch default and fail whatever the text; the prefixes are
        // compared case-sensitively and need the space after the asterisk.
        EXPECT_EQ(m.Match(c.index, &r, info), c.want) << c.index << " " << c.reply;
    }
    EXPECT_FALSE(m.Match(0, nullptr, info));
    // Three octets are fewer than the four of "* OK", so the length check rejects them before any
    // comparison.
    packet::Packet shortBuf(std::vector<std::uint8_t>{'*', ' ', 'O'}, 3);
    EXPECT_FALSE(m.Match(0, &shortBuf, info));
    packet::Packet bye4(std::vector<std::uint8_t>{'*', ' ', 'B', 'Y'}, 4);
    EXPECT_FALSE(m.Match(1, &bye4, info));
}

}  // namespace
