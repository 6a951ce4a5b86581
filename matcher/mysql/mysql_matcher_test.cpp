#include "matcher/mysql/mysql_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

// A protocol 10 Initial Handshake of 78 bytes (payload 74): version "5.7.30",
// connection id 1, 8 bytes of scramble, filler, lower capability flags
// `capsLow` (little-endian), charset, status, upper flags, plugin data
// length 21, 10 reserved bytes, 13 more scramble bytes, the plugin name.
std::vector<std::uint8_t> greeting(const char* capsLow = "ff f7") {
    return Hex(std::string("4a 00 00 00 0a 35 2e 37 2e 33 30 00 01 00 00 00 41 42 43 44 45 46 47 48 00 ") +
               capsLow +
               " 21 02 00 ff 81 15 00 00 00 00 00 00 00 00 00 00 61 62 63 64 65 66 67 68 69 6a 6b 6c 00"
               " 6d 79 73 71 6c 5f 6e 61 74 69 76 65 5f 70 61 73 73 77 6f 72 64 00");
}

// An ERR packet sent in place of the greeting: marker, code, message.
std::vector<std::uint8_t> errPacket(std::uint16_t code, const std::string& msg) {
    const std::size_t payload = 3 + msg.size();
    std::string b;
    b += static_cast<char>(payload);
    b += static_cast<char>(payload >> 8);
    b += static_cast<char>(payload >> 16);
    b += '\0';    // sequence number
    b += '\xff';  // ERR marker
    b += static_cast<char>(code);
    b += static_cast<char>(code >> 8);
    b += msg;
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

TEST(MySqlMatcher, Contract) {
    mysql::MySqlMatcher m;
    EXPECT_TRUE(m.IsPrePacket());
    EXPECT_EQ(m.PacketCount(), 0);
    EXPECT_FALSE(m.IsNoResponse(0));
    EXPECT_FALSE(m.IsNoResponse(1));
    auto r = Reply(greeting());
    auto info = testing_support::Info();
    EXPECT_FALSE(m.IsError(0, &r, info));
    // Nothing seen yet: the plain form with an empty version.
    EXPECT_EQ(m.ServiceName(), "MySQL()");
}

TEST(MySqlMatcher, Replies) {
    auto g = greeting();
    ASSERT_EQ(g.size(), 78u);
    auto gExtra = g;
    gExtra.push_back(0x00);  // one byte more than the header declares
    auto gShort = g;
    gShort.resize(g.size() - 1);  // one byte fewer
    auto v11 = g;
    v11[4] = 11;
    // Protocol 9 (before 3.22): version, connection id, NUL-terminated scramble.
    auto v9 = Hex("16 00 00 00 09 33 2e 32 31 2e 33 33 00 07 00 00 00 61 62 63 64 65 66 67 68 00");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool want;
    } cases[] = {
        {"greeting v10", g, true},
        {"extra byte", gExtra, false},
        {"missing byte", gShort, false},
        {"protocol 11", v11, false},
        {"greeting v9", v9, true},
        {"too many connections", errPacket(1040, "Too many connections"), true},
        {"code 1000", errPacket(1000, "hashchk"), true},
        {"code 1727", errPacket(1727, "x"), true},
        {"code 999", errPacket(999, "x"), false},
        {"code 1728", errPacket(1728, "x"), false},
        {"code 0", errPacket(0, "x"), false},
        {"redis", std::vector<std::uint8_t>{'+', 'P', 'O', 'N', 'G', '\r', '\n'}, false},
        {"empty", {}, false},
    };
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        mysql::MySqlMatcher m;
        auto r = Reply(c.bytes);
        EXPECT_EQ(m.Match(0, &r, info), c.want) << c.name;
        // A rejected reply records nothing.
        if (!c.want) {
            EXPECT_EQ(m.ServiceName(), "MySQL()") << c.name;
        }
    }
}

TEST(MySqlMatcher, AbsentOrShortBuffers) {
    mysql::MySqlMatcher m;
    auto info = testing_support::Info();
    EXPECT_FALSE(m.Match(0, nullptr, info));
    packet::Packet empty;
    EXPECT_FALSE(m.Match(0, &empty, info));
    // The whole greeting, correctly sized, but in a buffer under 369 bytes.
    auto g = greeting();
    packet::Packet shortBuf(std::vector<std::uint8_t>(g.begin(), g.end()), static_cast<std::int64_t>(g.size()));
    EXPECT_FALSE(m.Match(0, &shortBuf, info));
    std::vector<std::uint8_t> b368(368, 0);
    std::copy(g.begin(), g.end(), b368.begin());
    packet::Packet at368(b368, 78);
    EXPECT_FALSE(m.Match(0, &at368, info));
    std::vector<std::uint8_t> b369(369, 0);
    std::copy(g.begin(), g.end(), b369.begin());
    packet::Packet at369(b369, 78);
    EXPECT_TRUE(m.Match(0, &at369, info));
    // Header only: the protocol byte is the zero fill.
    auto headerOnly = Reply(Hex("00 00 00 00"));
    EXPECT_FALSE(m.Match(0, &headerOnly, info));
    // Len larger than the buffer (not something the driver makes): the
    // length rule passes, but nothing is taken from beyond the buffer.
    std::vector<std::uint8_t> big(369, 0x41);
    big[0] = 0x6e;  // payload 366, so Len 370
    big[1] = 0x01;
    big[2] = 0x00;
    big[4] = 0x0a;
    packet::Packet overLong(big, 370);
    EXPECT_TRUE(m.Match(0, &overLong, info));
    EXPECT_EQ(m.Version(), "5.7.30");
}

TEST(MySqlMatcher, RecordsVersionAndSSL) {
    mysql::MySqlMatcher m;
    auto info = testing_support::Info();
    auto plain = Reply(greeting("ff f7"));
    ASSERT_TRUE(m.Match(0, &plain, info));
    EXPECT_EQ(m.Version(), "5.7.30");
    EXPECT_FALSE(m.IsSSL());
    EXPECT_EQ(m.ServiceName(), "MySQL(5.7.30)");

    auto ssl = Reply(greeting("ff ff"));  // CLIENT_SSL (0x0800) set
    ASSERT_TRUE(m.Match(0, &ssl, info));
    EXPECT_TRUE(m.IsSSL());
    EXPECT_EQ(m.ServiceName(), "MySQL-5.7.30(SSL)");

    // A later greeting without the flag leaves it set; the version follows
    // the last accepted greeting.
    auto v9 = Reply(Hex("16 00 00 00 09 33 2e 32 31 2e 33 33 00 07 00 00 00 61 62 63 64 65 66 67 68 00"));
    ASSERT_TRUE(m.Match(0, &v9, info));
    EXPECT_TRUE(m.IsSSL());
    EXPECT_EQ(m.Version(), "3.21.33");
    EXPECT_EQ(m.ServiceName(), "MySQL-3.21.33(SSL)");
}

TEST(MySqlMatcher, GreetingEndingBeforeCapabilities) {
    // Passes the length check but ends right after the scramble filler: the
    // greeting is accepted, the version recorded, and no flags are read.
    mysql::MySqlMatcher m;
    auto info = testing_support::Info();
    auto r = Reply(Hex("12 00 00 00 0a 35 2e 37 00 01 00 00 00 41 42 43 44 45 46 47 48 00"));
    ASSERT_EQ(r.Len, 22);
    EXPECT_TRUE(m.Match(0, &r, info));
    EXPECT_EQ(m.Version(), "5.7");
    EXPECT_FALSE(m.IsSSL());
    // One byte of the flags received; the buffer holds 0xff past the
    // received bytes, which must not be taken for the second flag byte.
    auto oneFlagByte = Reply(Hex("13 00 00 00 0a 35 2e 37 00 01 00 00 00 41 42 43 44 45 46 47 48 00 ff ff"));
    oneFlagByte.Len = 23;
    EXPECT_TRUE(m.Match(0, &oneFlagByte, info));
    EXPECT_FALSE(m.IsSSL());
    // A version that runs to the end of the packet without its zero byte.
    auto unterminated = Reply(Hex("04 00 00 00 0a 35 2e 37"));
    EXPECT_TRUE(m.Match(0, &unterminated, info));
    EXPECT_EQ(m.Version(), "5.7");
}

TEST(MySqlMatcher, RecordsRefusal) {
    mysql::MySqlMatcher m;
    auto info = testing_support::Info();
    auto tooMany = Reply(errPacket(1040, "Too many connections"));
    ASSERT_TRUE(m.Match(0, &tooMany, info));
    EXPECT_TRUE(m.IsErrResp());
    EXPECT_EQ(m.ErrCode(), 1040);
    EXPECT_EQ(m.ErrMsg(), "Too many connections");
    EXPECT_EQ(m.ServiceName(), "MySQL(Err-1040 : Too many connections)");

    // A later greeting changes the version, but the refusal stays in the name.
    auto g = Reply(greeting("ff ff"));
    ASSERT_TRUE(m.Match(0, &g, info));
    EXPECT_EQ(m.Version(), "5.7.30");
    EXPECT_EQ(m.ServiceName(), "MySQL(Err-1040 : Too many connections)");

    // The SQL state marker stays at the front of the message, as sent.
    auto withState = Reply(errPacket(1045, "#28000Access denied"));
    ASSERT_TRUE(m.Match(0, &withState, info));
    EXPECT_EQ(m.ErrMsg(), "#28000Access denied");

    // Leading and trailing zero bytes go, inner ones stay.
    std::string inner("\0\0a\0b\0", 6);
    auto zeros = Reply(errPacket(1130, inner));
    ASSERT_TRUE(m.Match(0, &zeros, info));
    EXPECT_EQ(m.ErrMsg(), std::string("a\0b", 3));

    // A 300-byte message is cut to its first 254 bytes.
    std::string longMsg;
    for (int i = 0; i < 300; ++i) longMsg += static_cast<char>('a' + i % 26);
    auto longErr = Reply(errPacket(1203, longMsg));
    ASSERT_TRUE(m.Match(0, &longErr, info));
    EXPECT_EQ(m.ErrCode(), 1203);
    EXPECT_EQ(m.ErrMsg(), longMsg.substr(0, 254));

    // Rejected codes change nothing.
    auto bad = Reply(errPacket(1728, "x"));
    EXPECT_FALSE(m.Match(0, &bad, info));
    EXPECT_EQ(m.ErrCode(), 1203);
}

}  // namespace
