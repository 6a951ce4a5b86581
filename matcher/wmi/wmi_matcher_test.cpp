/*
 * Checks the exact bytes and lengths of both probes built by NewWMIMatcher, then the verdict on
 * canned replies at each index, on a null packet and on a header one byte short.
 */
#include "matcher/wmi/wmi_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

TEST(WMIMatcher, Packets) {
    auto m = wmi::NewWMIMatcher();
    ASSERT_EQ(m->PacketCount(), 2);
    // d0 16 is 5840 little-endian for both fragment limits, 48 00 is the length 72 and 95 00 00 00
    // is call id 149.
    EXPECT_EQ(m->Packet(0)->Buffer,
              Hex("05 00 0b 03 10 00 00 00 48 00 00 00 95 00 00 00 d0 16 d0 16 00 00 00 00 01 00 00 00 00 00 01 00 "
                  "c4 fe fc 99 60 52 1b 10 bb cb 00 aa 00 21 34 7a 00 00 00 00 04 5d 88 8a eb 1c c9 11 9f e8 08 00 "
                  "2b 10 48 60 02 00 00 00"));
    EXPECT_EQ(m->Packet(0)->Len, 72);
    // 18 00 is the length 24, 96 00 00 00 is call id 150 and the final 03 00 is the ServerAlive
    // operation number.
    EXPECT_EQ(m->Packet(1)->Buffer, Hex("05 00 00 03 10 00 00 00 18 00 00 00 96 00 00 00 00 00 00 00 00 00 03 00"));
    EXPECT_EQ(m->Packet(1)->Len, 24);
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    EXPECT_FALSE(m->IsNoResponse(1));
    EXPECT_EQ(m->ServiceName(), "WMI");
}

TEST(WMIMatcher, Replies) {
    struct Case {
        int index;
        const char* hex;
        bool want;
        const char* why;
    } cases[] = {
        {0, "05 00 0c 03 10 00 00 00 44 00 00 00 95 00 00 00", true, "bind_ack, call 149"},
        {0, "05 00 0c 03 10 00 00 00 44 00 00 00 96 00 00 00", false, "bind_ack, call 150"},
        {0, "05 00 0d 03 10 00 00 00 1a 00 00 00 95 00 00 00", false, "bind_nak"},
        {0, "05 00 0c 03 10 00 00 00 44 00 00 00 00 00 00 95", false, "call id big-endian"},
        {1, "05 00 02 03 10 00 00 00 20 00 00 00 96 00 00 00", true, "response, call 150"},
        {1, "05 00 03 03 10 00 00 00 20 00 00 00 96 00 00 00", false, "fault"},
        {1, "05 00 02 03 10 00 00 00 20 00 00 00 95 00 00 00", false, "response, call 149"},
        {1, "05 00 0c 03 10 00 00 00 44 00 00 00 95 00 00 00", false, "bind_ack to the request"},
        {2, "05 00 02 03 10 00 00 00 20 00 00 00 96 00 00 00", false, "no third reply"},
        {0, "", false, "nothing received"},
        {1, "", false, "nothing received"},
    };
    auto m = wmi::NewWMIMatcher();
    auto info = testing_support::Info();
    // The big-endian case reads as 0x95000000, not 149; an empty reply decodes as type 0, which
    // matches neither index; index 2 is refused outright.
    for (const auto& c : cases) {
        auto r = Reply(Hex(c.hex));
        EXPECT_EQ(m->Match(c.index, &r, info), c.want) << c.why;
    }
    EXPECT_FALSE(m->Match(0, nullptr, info));
    // Fifteen bytes is one short of kHeaderSize, so ReadHeader returns the all-zero header even
    // though the bytes present would otherwise match.
    auto small = Hex("05 00 0c 03 10 00 00 00 44 00 00 00 95 00 00");  // 15 bytes
    packet::Packet p(small, 15);
    EXPECT_FALSE(m->Match(0, &p, info));
}

}  // namespace
