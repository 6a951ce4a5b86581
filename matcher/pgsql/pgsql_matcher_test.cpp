#include "matcher/pgsql/pgsql_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

// An ErrorResponse: 'E', the length (itself included, type byte not), the
// fields (code byte, text, zero byte) and the closing zero byte.
std::string errorResponse(const std::vector<std::string>& fields) {
    std::string body;
    for (const auto& f : fields) body += f + '\0';
    body += '\0';
    const std::uint32_t len = static_cast<std::uint32_t>(body.size() + 4);
    std::string m = "E";
    for (int s = 24; s >= 0; s -= 8) m += static_cast<char>(len >> s);
    return m + body;
}

// The refusal a server sends for a startup without a user name.
std::string refusal() {
    return errorResponse({"SFATAL", "VFATAL", "C28000", "Mno PostgreSQL user name specified in startup packet",
                          "Fpostmaster.c", "L2239", "RProcessStartupPacket"});
}

TEST(PostgreSQLMatcher, StartupMessage) {
    auto m = pgsql::NewPostgreSQLMatcher();
    ASSERT_EQ(m->PacketCount(), 1);
    const auto want = Hex(
        "00 00 00 65 00 03 00 00 75 73 65 72 00 00 64 61 74 61 62 61 73 65 00 00 63 6c 69 65 6e 74 5f 65 6e 63 6f"
        " 64 69 6e 67 00 55 54 46 38 00 44 61 74 65 53 74 79 6c 65 00 49 53 4f 00 54 69 6d 65 5a 6f 6e 65 00 41"
        " 73 69 61 2f 53 65 6f 75 6c 00 65 78 74 72 61 5f 66 6c 6f 61 74 5f 64 69 67 69 74 73 00 32 00 00");
    ASSERT_EQ(want.size(), 101u);
    EXPECT_EQ(m->Packet(0)->Buffer, want);
    EXPECT_EQ(m->Packet(0)->Len, 101);
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    EXPECT_EQ(m->ServiceName(), "PostgreSQL");
    auto r = Reply(refusal());
    auto info = testing_support::Info();
    EXPECT_FALSE(m->IsError(0, &r, info));
}

TEST(PostgreSQLMatcher, Replies) {
    // The severity or code only after the first 128 bytes of the body.
    const std::string late =
        errorResponse({"M" + std::string(130, 'x'), "SFATAL", "VFATAL", "C28000"});
    struct Case {
        const char* name;
        std::string bytes;
        bool want;
    } cases[] = {
        {"refusal", refusal(), true},
        {"short refusal", errorResponse({"SFATAL", "C28000", "Mno user"}), true},
        {"refusal and more", refusal() + "Z", false},
        {"two messages", refusal() + refusal(), false},
        {"partial", refusal().substr(0, 40), false},
        {"bad password", errorResponse({"SFATAL", "VFATAL", "C28P01", "Mpassword authentication failed"}), false},
        {"no database", errorResponse({"SFATAL", "VFATAL", "C3D000", "Mdatabase does not exist"}), false},
        {"not fatal", errorResponse({"SERROR", "VERROR", "C28000", "Minvalid authorization"}), false},
        {"late fields", late, false},
        {"md5 request", std::string("R\0\0\0\x0c\0\0\0\x05" "abcd", 13), false},
        {"mysql greeting", std::string("\x4a\0\0\0\x0a" "5.7.30", 11), false},
        {"empty", "", false},
    };
    auto m = pgsql::NewPostgreSQLMatcher();
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(c.bytes);
        EXPECT_EQ(m->Match(0, &r, info), c.want) << c.name;
    }
}

TEST(PostgreSQLMatcher, AbsentOrShortBuffers) {
    auto m = pgsql::NewPostgreSQLMatcher();
    auto info = testing_support::Info();
    EXPECT_FALSE(m->Match(0, nullptr, info));
    const std::string s = refusal();
    std::vector<std::uint8_t> b(s.begin(), s.end());
    b.resize(132, 0);
    packet::Packet p132(b, static_cast<std::int64_t>(s.size()));
    EXPECT_FALSE(m->Match(0, &p132, info));
    b.resize(133, 0);
    packet::Packet p133(b, static_cast<std::int64_t>(s.size()));
    EXPECT_TRUE(m->Match(0, &p133, info));
}

}  // namespace
