#include "matcher/cassandra/cassandra_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

// A response frame header, then a body that starts with the 2-byte map
// count `count` (no entries follow: the matcher reads only the count).
std::vector<std::uint8_t> frame(std::uint8_t version, std::uint8_t flags, std::uint16_t stream, std::uint8_t op,
                                std::uint16_t count) {
    return {version, flags, static_cast<std::uint8_t>(stream >> 8), static_cast<std::uint8_t>(stream), op,
            0, 0, 0, 2, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

TEST(CassandraMatcher, OptionsFrame) {
    auto m = cassandra::NewCassandraMatcher();
    ASSERT_EQ(m->PacketCount(), 1);
    EXPECT_EQ(m->Packet(0)->Buffer, Hex("04 00 00 00 05 00 00 00 00"));
    EXPECT_EQ(m->Packet(0)->Len, 9);
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    EXPECT_EQ(m->ServiceName(), "Cassandra");
}

TEST(CassandraMatcher, Replies) {
    // SUPPORTED of a 3.0-3.9 node: CQL_VERSION ["3.4.4"], COMPRESSION
    // ["snappy", "lz4"].
    const auto node3 = Hex(
        "84 00 00 00 06 00 00 00 34 00 02 00 0b 43 51 4c 5f 56 45 52 53 49 4f 4e 00 01 00 05 33 2e 34 2e 34"
        " 00 0b 43 4f 4d 50 52 45 53 53 49 4f 4e 00 02 00 06 73 6e 61 70 70 79 00 03 6c 7a 34");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool want;
    } cases[] = {
        {"3.x node", node3, true},
        {"count 2", frame(0x84, 0, 0, 0x06, 2), true},
        {"count 3 (3.10 and later)", frame(0x84, 0, 0, 0x06, 3), true},
        {"count 0", frame(0x84, 0, 0, 0x06, 0), true},
        {"bare header", Hex("84 00 00 00 06 00 00 00 00"), true},
        {"count 1", frame(0x84, 0, 0, 0x06, 1), false},
        {"count 4", frame(0x84, 0, 0, 0x06, 4), false},
        {"count 256", frame(0x84, 0, 0, 0x06, 256), false},
        {"stream 1", frame(0x84, 0, 1, 0x06, 2), false},
        {"stream 0x100", frame(0x84, 0, 0x100, 0x06, 2), false},
        {"flags", frame(0x84, 0x08, 0, 0x06, 2), false},
        {"error frame", frame(0x84, 0, 0, 0x00, 2), false},
        {"version 3", frame(0x83, 0, 0, 0x06, 2), false},
        {"version 5", frame(0x85, 0, 0, 0x06, 2), false},
        {"request", frame(0x04, 0, 0, 0x06, 2), false},
        {"empty", {}, false},
    };
    auto m = cassandra::NewCassandraMatcher();
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(c.bytes);
        EXPECT_EQ(m->Match(0, &r, info), c.want) << c.name;
    }
}

TEST(CassandraMatcher, AbsentOrShortBuffers) {
    auto m = cassandra::NewCassandraMatcher();
    auto info = testing_support::Info();
    EXPECT_FALSE(m->Match(0, nullptr, info));
    auto header = Hex("84 00 00 00 06 00 00 00 00");
    packet::Packet p8(std::vector<std::uint8_t>(header.begin(), header.begin() + 8), 8);
    EXPECT_FALSE(m->Match(0, &p8, info));
    packet::Packet p9(header, 9);  // ends before the count
    EXPECT_FALSE(m->Match(0, &p9, info));
    header.push_back(0);
    header.push_back(2);
    packet::Packet p11(header, 11);
    EXPECT_TRUE(m->Match(0, &p11, info));
}

}  // namespace
