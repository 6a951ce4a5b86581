#include "matcher/mssql/mssql_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

// A 38-byte PRELOGIN response: TDS header (type 0x04, length 38), an option
// table of VERSION, ENCRYPTION, INSTOPT and MARS, then their data; `last` is
// the last byte (the MARS value).
std::vector<std::uint8_t> response(std::uint8_t last) {
    auto b = Hex(
        "04 01 00 26 00 00 01 00"
        " 00 00 15 00 06 01 00 1b 00 01 02 00 1c 00 01 04 00 1d 00 01 ff"
        " 0f 00 07 d0 00 00 00 00");
    b.push_back(last);
    return b;
}

// A response of `n` bytes whose header says `n` and whose last byte is `last`.
// Responses shorter than the header keep only the header bytes that fit.
std::vector<std::uint8_t> sized(std::size_t n, std::uint8_t last) {
    std::vector<std::uint8_t> b(std::max<std::size_t>(n, 4), 0);
    b[0] = 0x04;
    b[1] = 0x01;
    b[2] = static_cast<std::uint8_t>(n >> 8);
    b[3] = static_cast<std::uint8_t>(n);
    if (n > 0) b[n - 1] = last;
    b.resize(n);
    return b;
}

TEST(MSSqlMatcher, PreloginPacket) {
    auto m = mssql::NewMSSqlMatcher();
    ASSERT_EQ(m->PacketCount(), 1);
    const auto want = Hex(
        "12 01 00 43 00 00 00 00 00 00 10 00 06 01 00 16 00 01 05 00 17 00 24 ff 00 00 00 00 00 00 00 00 00 00"
        " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    ASSERT_EQ(want.size(), 67u);
    EXPECT_EQ(m->Packet(0)->Buffer, want);
    EXPECT_EQ(m->Packet(0)->Len, 67);
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    EXPECT_FALSE(m->IsSSL());
    EXPECT_EQ(m->ServiceName(), "SQL Server");
    auto r = Reply(response(0));
    auto info = testing_support::Info();
    EXPECT_FALSE(m->IsError(0, &r, info));
}

TEST(MSSqlMatcher, Replies) {
    ASSERT_EQ(response(0).size(), 38u);
    auto extra = response(0);
    extra.push_back(0);
    auto notResponse = response(0);
    notResponse[0] = 0x12;
    auto partial = response(0);
    partial.resize(20);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool want;
        bool ssl;
    } cases[] = {
        {"encryption off", response(0), true, false},
        {"not supported", response(2), true, false},
        {"encryption on", response(1), true, true},
        {"required", response(3), true, true},
        {"value 4", response(4), false, false},
        {"value 0xff", response(0xff), false, false},
        {"two packets' worth", extra, false, false},
        {"partial", partial, false, false},
        {"type 0x12", notResponse, false, false},
        {"empty", {}, false, false},
        // Lengths outside the 256 payload bytes of the reply layout.
        {"header only", sized(8, 0), false, false},
        {"length 1", sized(1, 0), false, false},
        {"length 9", sized(9, 0), true, false},
        {"length 264", sized(264, 3), true, true},
        {"length 300", sized(300, 0), true, false},
        {"length 300, required", sized(300, 3), true, true},
        {"length 300, value 7", sized(300, 7), false, false},
    };
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto m = mssql::NewMSSqlMatcher();
        auto r = Reply(c.bytes);
        EXPECT_EQ(m->Match(0, &r, info), c.want) << c.name;
        EXPECT_EQ(m->IsSSL(), c.ssl) << c.name;
        EXPECT_EQ(m->ServiceName(), c.ssl ? "SQL Server (SSL)" : "SQL Server") << c.name;
    }
}

TEST(MSSqlMatcher, SSLStaysAndShortBuffers) {
    auto m = mssql::NewMSSqlMatcher();
    auto info = testing_support::Info();
    EXPECT_FALSE(m->Match(0, nullptr, info));
    auto on = Reply(response(1));
    ASSERT_TRUE(m->Match(0, &on, info));
    auto off = Reply(response(0));
    ASSERT_TRUE(m->Match(0, &off, info));
    EXPECT_EQ(m->ServiceName(), "SQL Server (SSL)");

    auto r = response(0);
    std::vector<std::uint8_t> b(r.begin(), r.end());
    b.resize(263, 0);
    packet::Packet p263(b, 38);
    EXPECT_FALSE(m->Match(0, &p263, info));
    b.resize(264, 0);
    packet::Packet p264(b, 38);
    EXPECT_TRUE(m->Match(0, &p264, info));
    // Length and Len agree as 16-bit values, but the last byte would lie
    // past the buffer.
    auto big = sized(300, 0);
    packet::Packet wrapped(std::vector<std::uint8_t>(big.begin(), big.begin() + 264), 300 + 65536);
    EXPECT_FALSE(m->Match(0, &wrapped, info));
}

}  // namespace
