#include "matcher/rmi/rmi_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

TEST(RMIMatcher, Packet) {
    auto m = rmi::NewRMIMatcher();
    ASSERT_EQ(m->PacketCount(), 1);
    EXPECT_EQ(m->Packet(0)->Buffer, Hex("4a 52 4d 49 00 02 4b"));
    EXPECT_EQ(m->Packet(0)->Len, 7);
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    EXPECT_EQ(m->ServiceName(), "RMI");
}

TEST(RMIMatcher, Replies) {
    struct Case {
        const char* hex;
        bool want;
        const char* why;
    } cases[] = {
        {"4e 00 04 70 65 65 72 00 00 d4 31", true, "ack with host and port"},
        {"4e", true, "ack alone"},
        {"4e ff ff 70", true, "ack declaring a host longer than the buffer"},
        {"4f", false, "ProtocolNack"},
        {"4a 52 4d 49", false, "something else"},
        {"", false, "nothing received"},
    };
    auto m = rmi::NewRMIMatcher();
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(Hex(c.hex));
        EXPECT_EQ(m->Match(0, &r, info), c.want) << c.why;
    }
    EXPECT_FALSE(m->Match(0, nullptr, info));
    packet::Packet empty;
    empty.Len = 1;
    EXPECT_FALSE(m->Match(0, &empty, info));
}

TEST(RMIMatcher, ReadRecvStaysInsideTheReply) {
    auto full = Hex("4e 00 04 70 65 65 72 d4 31");
    auto v = rmi::ReadRecv(full, full.size());
    EXPECT_EQ(v.host, "peer");
    EXPECT_EQ(v.port, 0xd431);
    auto longHost = Hex("4e ff ff 70");
    v = rmi::ReadRecv(longHost, longHost.size());
    EXPECT_EQ(v.streamMessage, 0x4e);
    EXPECT_EQ(v.packetLen, 0xffff);
    EXPECT_TRUE(v.host.empty());
    EXPECT_EQ(v.port, 0);
}

}  // namespace
