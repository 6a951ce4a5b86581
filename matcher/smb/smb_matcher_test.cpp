#include "matcher/smb/smb_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

TEST(SMBMatcher, NegotiatePacket) {
    auto m = smb::NewSMBMatcher();
    ASSERT_EQ(m->PacketCount(), 1);
    EXPECT_EQ(m->Packet(0)->Buffer,
              Hex("00 00 00 85 ff 53 4d 42 72 00 00 00 00 18 53 c8 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ff fe "
                  "00 00 00 00 00 62 00 02 50 43 20 4e 45 54 57 4f 52 4b 20 50 52 4f 47 52 41 4d 20 31 2e 30 00 02 "
                  "4c 41 4e 4d 41 4e 31 2e 30 00 02 57 69 6e 64 6f 77 73 20 66 6f 72 20 57 6f 72 6b 67 72 6f 75 70 "
                  "73 20 33 2e 31 61 00 02 4c 4d 31 2e 32 58 30 30 32 00 02 4c 41 4e 4d 41 4e 32 2e 31 00 02 4e 54 "
                  "20 4c 4d 20 30 2e 31 32 00"));
    EXPECT_EQ(m->Packet(0)->Len, 137);
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    EXPECT_EQ(m->ServiceName(), "SMB");
}

// A session message of 4 + n bytes: header declaring `declared`, then the
// protocol id, then filler up to n bytes of data.
std::vector<std::uint8_t> message(std::uint32_t declared, std::size_t n, std::vector<std::uint8_t> id) {
    std::vector<std::uint8_t> b(4 + n, 0x11);
    b[0] = 0x00;
    b[1] = static_cast<std::uint8_t>(declared >> 16);
    b[2] = static_cast<std::uint8_t>(declared >> 8);
    b[3] = static_cast<std::uint8_t>(declared);
    for (std::size_t i = 0; i < id.size() && 4 + i < b.size(); ++i) b[4 + i] = id[i];
    return b;
}

TEST(SMBMatcher, Replies) {
    const std::vector<std::uint8_t> smb1{0xff, 'S', 'M', 'B'}, smb2{0xfe, 'S', 'M', 'B'};
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool want;
        const char* why;
    } cases[] = {
        {message(81, 81, smb1), true, "SMB1 NEGOTIATE response, whole"},
        {message(0x41, 0x41, smb2), true, "SMB2 NEGOTIATE response, whole"},
        {message(1020, 1020, smb2), true, "largest message one read holds"},
        {message(1021, 1020, smb2), false, "declared more than a read holds"},
        {message(200, 100, smb2), false, "only part of the message arrived"},
        {message(100, 120, smb2), false, "a second message behind the first"},
        {message(81, 81, {0xff, 'S', 'M', 'X'}), false, "no SMB in the protocol id"},
        {message(81, 81, {'S', 'M', 'B', 0x00}), true, "SMB at offsets 4 to 6"},
        {Hex("83 00 00 01 82"), false, "negative session response"},
        {Hex("85 00 00 00"), false, "keep-alive"},
        {{}, false, "nothing received"},
    };
    auto m = smb::NewSMBMatcher();
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(c.bytes);
        EXPECT_EQ(m->Match(0, &r, info), c.want) << c.why;
    }
    EXPECT_FALSE(m->Match(0, nullptr, info));
    // A buffer shorter than the 137-byte layout is not read at all.
    auto small = message(8, 8, smb2);
    packet::Packet p(small, static_cast<std::int64_t>(small.size()));
    EXPECT_FALSE(m->Match(0, &p, info));
}

}  // namespace
