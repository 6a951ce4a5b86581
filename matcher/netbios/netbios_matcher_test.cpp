#include "matcher/netbios/netbios_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

TEST(NetBiosMatcher, SessionRequestPacket) {
    auto m = netbios::NewNetBiosMatcher();
    ASSERT_EQ(m->PacketCount(), 1);
    EXPECT_EQ(m->Packet(0)->Buffer,
              Hex("81 00 00 44 20 46 42 46 4b 43 41 43 41 43 41 43 41 43 41 43 41 43 41 43 41 43 41 43 41 43 41 43 "
                  "41 43 41 43 41 00 20 46 42 46 4b 43 41 43 41 43 41 43 41 43 41 43 41 43 41 43 41 43 41 43 41 43 "
                  "41 43 41 43 41 43 41 00"));
    EXPECT_EQ(m->Packet(0)->Len, 72);
    // The byte-swapped length field and the low-byte-first name units.
    netbios::netBios r = netbios::SessionRequest();
    EXPECT_EQ(r.Length, 0x4400);
    EXPECT_EQ(r.CalledName[0], 0x4246);  // 'F' low, 'B' high
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    EXPECT_EQ(m->ServiceName(), "NBSS");
}

TEST(NetBiosMatcher, SessionResponses) {
    struct Case {
        const char* hex;
        bool want;
        const char* why;
    } cases[] = {
        {"83 00 00 01 82", true, "negative: called name not present"},
        {"83 00 00 01 8f", true, "negative: unspecified error"},
        {"83 00 00 01 80", true, "negative: not listening on called name"},
        {"82 00 00 00", true, "positive: a service that takes any called name"},
        {"84 00 00 06 7f 00 00 01 01 8b", false, "retarget"},
        {"85 00 00 00", false, "keep-alive"},
        {"00 00 00 85 ff 53 4d 42", false, "a session message"},
        {"", false, "nothing received"},
    };
    auto m = netbios::NewNetBiosMatcher();
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(Hex(c.hex));
        EXPECT_EQ(m->Match(0, &r, info), c.want) << c.why;
    }
    EXPECT_FALSE(m->Match(0, nullptr, info));
    auto small = Hex("83 00 00 01 82");
    packet::Packet p(small, 5);  // buffer shorter than the 72-byte layout
    EXPECT_FALSE(m->Match(0, &p, info));
}

}  // namespace
