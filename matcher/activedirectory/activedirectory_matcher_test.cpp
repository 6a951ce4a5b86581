#include "matcher/activedirectory/activedirectory_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

TEST(ActiveDirectoryMatcher, Packets) {
    auto m = activedirectory::NewActiveDirectoryMatcher();
    ASSERT_EQ(m->PacketCount(), 2);
    EXPECT_EQ(m->Packet(0)->Buffer,
              Hex("30 84 00 00 00 47 02 04 00 00 00 99 63 84 00 00 00 3b 04 00 0a 01 00 0a 01 00 02 01 00 02 01 78 "
                  "01 01 00 87 0b 6f 62 6a 65 63 74 63 6c 61 73 73 30 84 00 00 00 17 04 15 73 75 70 70 6f 72 74 65 "
                  "64 43 61 70 61 62 69 6c 69 74 69 65 73"));
    EXPECT_EQ(m->Packet(0)->Len, 77);
    EXPECT_EQ(m->Packet(1)->Buffer, Hex("30 84 00 00 00 0c 02 04 00 00 00 89 42 84 00 00 00 00"));
    EXPECT_EQ(m->Packet(1)->Len, 18);
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    EXPECT_TRUE(m->IsNoResponse(1));
    EXPECT_EQ(m->ServiceName(), "ActiveDirectory");
}

TEST(ActiveDirectoryMatcher, SearchReplies) {
    struct Case {
        const char* hex;
        bool want;
        const char* why;
    } cases[] = {
        {"30 84 00 00 00 5a 02 02 00 99 64 84 00 00 00 50 04 00", true, "entry, four-octet lengths"},
        {"30 84 00 00 00 5a 02 02 00 99 64", true, "only offsets 8 to 10 count"},
        {"30 5a 02 02 00 99 64 84 00 00 00 50 04 00", false, "short-form outer length"},
        {"30 84 00 00 00 59 02 01 99 64 84 00 00 00 50 04 00", false, "one-octet message id"},
        {"30 84 00 00 00 10 02 02 00 99 65 84 00 00 00 07 0a 01 00", false, "SearchResultDone"},
        {"30 84 00 00 00 5a 02 02 00 89 64 84 00 00 00 50 04 00", false, "message id 137"},
        {"30 84 00 00 00 5a 02 02 01 99 64 84 00 00 00 50 04 00", false, "message id 409"},
        {"30 0c 02 01 99 61 07 0a 01 00 04 00 04 00", false, "a BindResponse"},
        {"", false, "nothing received"},
    };
    auto m = activedirectory::NewActiveDirectoryMatcher();
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(Hex(c.hex));
        EXPECT_EQ(m->Match(0, &r, info), c.want) << c.why;
    }
    EXPECT_FALSE(m->Match(0, nullptr, info));
    // Fewer than 32 bytes in the buffer: every field reads as zero.
    auto shortBuf = Hex("30 84 00 00 00 5a 02 02 00 99 64");
    packet::Packet p(shortBuf, static_cast<std::int64_t>(shortBuf.size()));
    EXPECT_FALSE(m->Match(0, &p, info));
}

TEST(ActiveDirectoryMatcher, ReadRecvFields) {
    auto r = Reply(Hex("30 84 00 00 00 5a 02 02 00 99 64 84 00 00 00 50 04 00 30 84 00 00 00 48 30 84 00 00 00 42 04 15"));
    auto v = activedirectory::ReadRecv(r.Buffer);
    EXPECT_EQ(v.PacketLength, 0x5au);
    EXPECT_EQ(v.MessageId, 153);
    EXPECT_EQ(v.ProtocolOp, 0x64);
    EXPECT_EQ(v.PtPacketLen, 0x50u);
    EXPECT_EQ(v.UnknwonCode2[0], 0x30);
    EXPECT_EQ(v.UnknwonCode3[6], 0x04);
    EXPECT_EQ(v.TypeLength, 0x15);
}

}  // namespace
