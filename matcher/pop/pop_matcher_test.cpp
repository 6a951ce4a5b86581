#include "matcher/pop/pop_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"

namespace {

using testing_support::Reply;

TEST(POPMatcher, Packet) {
    EXPECT_EQ(pop::QuitPacket().Buffer,
              (std::vector<std::uint8_t>{0x51, 0x55, 0x49, 0x54, 0x0d, 0x0a}));
    EXPECT_EQ(pop::QuitPacket().Len, 6);
    pop::POPMatcher m;
    m.AddPacket(pop::QuitPacket());
    EXPECT_TRUE(m.IsPrePacket());
    EXPECT_EQ(m.PacketCount(), 1);
    EXPECT_FALSE(m.IsNoResponse(0));
    EXPECT_FALSE(m.IsNoResponse(1));
    auto info = testing_support::Info();
    auto r = Reply("+OK\r\n");
    EXPECT_FALSE(m.IsError(0, &r, info));
    EXPECT_EQ(m.ServiceName(), "POPMatcher");
}

TEST(POPMatcher, Replies) {
    struct Case {
        int index;
        std::string_view reply;
        bool want;
    } cases[] = {
        {0, "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n", true},
        {1, "+OK dewey POP3 server signing off\r\n", true},
        {0, "+OK", true},
        {1, "+OKAY", true},  // only the first three bytes count
        {0, "-ERR too many connections\r\n", false},
        {1, "-ERR\r\n", false},
        {0, "+ok\r\n", false},
        {0, " +OK\r\n", false},
        {2, "+OK\r\n", false},
        {-1, "+OK\r\n", false},
        {0, "", false},
        {1, "", false},
        {0, "* OK IMAP4rev1\r\n", false},
    };
    pop::POPMatcher m;
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(c.reply);
        EXPECT_EQ(m.Match(c.index, &r, info), c.want) << c.index << " " << c.reply;
    }
    EXPECT_FALSE(m.Match(0, nullptr, info));
    packet::Packet twoBytes(std::vector<std::uint8_t>{'+', 'O'}, 2);
    EXPECT_FALSE(m.Match(0, &twoBytes, info));
}

}  // namespace
