#include "matcher/redis/redis_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"

namespace {

using testing_support::Reply;

TEST(RedisMatcher, PingPacket) {
    auto p = redis::PingPacket();
    const std::vector<std::uint8_t> want{0x2a, 0x31, 0x0d, 0x0a, 0x24, 0x34, 0x0d, 0x0a,
                                         0x70, 0x69, 0x6e, 0x67, 0x0d, 0x0a};
    EXPECT_EQ(p.Buffer, want);
    EXPECT_EQ(p.Len, 14);
    redis::RedisMatcher m;
    m.AddPacket(redis::PingPacket());
    EXPECT_FALSE(m.IsPrePacket());
    EXPECT_EQ(m.PacketCount(), 1);
    EXPECT_FALSE(m.IsNoResponse(0));
    EXPECT_EQ(m.ServiceName(), "Redis");
}

TEST(RedisMatcher, Replies) {
    struct Case {
        std::string_view reply;
        bool want;
    } cases[] = {
        {"+PONG\r\n", true},
        {"+OK\r\n", true},
        {"-NOAUTH\r\n", true},
        {"-ERR\r\n", true},
        // A password-protected server answers with the code and a message.
        {"-NOAUTH Authentication required.\r\n", true},
        {"-ERR unknown command\r\n", true},
        {"+PONG", false},  // no CR LF: the line runs into the zero fill
        {"+pong\r\n", false},
        {"\r\n+PONG\r\n", false},
        {"-NOAUTHX\r\n", false},
        {"-ERRx y\r\n", false},
        {"+PONG extra\r\n", false},
        {"SSH-2.0-OpenSSH\r\n", false},
        {"", false},
    };
    redis::RedisMatcher m;
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(c.reply);
        EXPECT_EQ(m.Match(0, &r, info), c.want) << c.reply;
    }
    EXPECT_FALSE(m.Match(0, nullptr, info));
    packet::Packet longReply = Reply(std::string("+PONG\r\n") + std::string(2000, 'x'));
    EXPECT_TRUE(m.Match(0, &longReply, info));
}

}  // namespace
