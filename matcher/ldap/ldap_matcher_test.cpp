/*
 * Tests the LDAP matcher: the exact bind and unbind octets it sends, and a table of BER replies
 * covering short and long-form lengths, wrong tags, elements that overrun their parent, and
 * replies cut short. A last test checks that judging reads only the octets actually received,
 * whatever Len claims.
 */
#include "matcher/ldap/ldap_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

TEST(LDAPMatcher, Packets) {
    auto m = ldap::NewLDAPMatcher();
    ASSERT_EQ(m->PacketCount(), 2);
    // 14 octets; the outer length 0x0c counts the 12 octets after the tag and length.
    EXPECT_EQ(m->Packet(0)->Buffer, Hex("30 0c 02 01 99 60 07 02 01 03 04 00 80 00"));
    EXPECT_EQ(m->Packet(0)->Len, 14);
    // 0x84 says four length octets follow; their value 5 counts the last five octets, 2 + 4 + 5 =
    // 11 in all.
    EXPECT_EQ(m->Packet(1)->Buffer, Hex("30 84 00 00 00 05 02 01 89 42 00"));
    EXPECT_EQ(m->Packet(1)->Len, 11);
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    // The unbind at index 1 expects no answer; index 2, past the list, gets the false default.
    EXPECT_TRUE(m->IsNoResponse(1));
    EXPECT_FALSE(m->IsNoResponse(2));
    EXPECT_EQ(m->ServiceName(), "LDAP");
    auto info = testing_support::Info();
    EXPECT_FALSE(m->IsError(0, m->Packet(0), info));
}

TEST(LDAPMatcher, BindResponses) {
    struct Case {
        const char* hex;
        bool want;
        const char* why;
    } cases[] = {
        {"30 0c 02 01 99 61 07 0a 01 00 04 00 04 00", true, "short-form success"},
        {"30 0c 02 01 99 61 07 0a 01 00", true, "cut after resultCode"},
        {"30 84 00 00 00 10 02 01 99 61 84 00 00 00 07 0a 01 00 04 00 04 00", true,
         "four-octet lengths on constructed elements"},
        {"30 81 0d 02 01 99 61 81 07 0a 01 00 04 00 04 00", true, "one-octet long form"},
        {"30 82 00 14 02 84 00 00 00 01 99 61 0b 0a 84 00 00 00 01 00 04 00 04 00", true,
         "long-form lengths on the primitives too"},
        {"30 0c 02 01 99 61 07 0a 01 30 04 00 04 00", false, "inappropriateAuthentication"},
        {"30 0c 02 01 99 61 07 0a 01 31 04 00 04 00", false, "invalidCredentials"},
        {"30 0c 02 01 98 61 07 0a 01 00 04 00 04 00", false, "other message id"},
        {"30 0d 02 02 00 99 61 07 0a 01 00 04 00 04 00", false, "message id in two octets"},
        {"30 0c 02 01 99 65 07 0a 01 00 04 00 04 00", false, "SearchResultDone, not BindResponse"},
        {"31 0c 02 01 99 61 07 0a 01 00 04 00 04 00", false, "not a SEQUENCE"},
        {"30 0c 04 01 99 61 07 0a 01 00 04 00 04 00", false, "message id not an INTEGER"},
        {"30 0c 02 01 99 61 07 02 01 00 04 00 04 00", false, "resultCode not ENUMERATED"},
        {"30 80 02 01 99 61 07 0a 01 00 04 00 04 00", false, "indefinite length"},
        {"30 85 00 00 00 00 0c 02 01 99 61 07 0a 01 00", false, "five length octets"},
        {"30 05 02 01 99 61 07 0a 01 00 04 00 04 00", false, "op runs past the message"},
        {"30 0c 02 01 99 61 01 0a 01 00 04 00 04 00", false, "resultCode runs past the op"},
        {"30 0c 02 01 99 61 07 0a", false, "cut inside resultCode header"},
        {"30 0c 02 01 99 61 07 0a 01", false, "cut before resultCode octet"},
        {"30 84 00 00", false, "cut inside a long-form length"},
        {"30", false, "one byte"},
        {"", false, "nothing received"},
        {"53 53 48 2d 32 2e 30 2d", false, "an SSH banner"},
    };
    auto m = ldap::NewLDAPMatcher();
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(Hex(c.hex));
        // Every case is judged at index 0. In "cut after resultCode" the SEQUENCE claims 12 octets
        // but only 10 arrived, which passes because only the resultCode octet at offset 9 must be
        // present. In "op runs past the message" the op's contents would end at 14, beyond the
        // message end at 7, so the reader rejects it.
        EXPECT_EQ(m->Match(0, &r, info), c.want) << c.why;
    }
    EXPECT_FALSE(m->Match(0, nullptr, info));
}

TEST(LDAPMatcher, ReadsOnlyReceivedBytes) {
    auto info = testing_support::Info();
    auto m = ldap::NewLDAPMatcher();
    // A buffer exactly as long as the reply, and a cut one: nothing is read
    // behind the last byte.
    auto whole = Hex("30 0c 02 01 99 61 07 0a 01 00 04 00 04 00");
    packet::Packet exact(whole, static_cast<std::int64_t>(whole.size()));
    // With Len equal to the buffer size, all 14 octets are in range and the success reply matches.
    EXPECT_TRUE(m->Match(0, &exact, info));
    std::vector<std::uint8_t> nine(whole.begin(), whole.begin() + 9);
    packet::Packet cut(nine, 9);
    // Nine octets end just after the resultCode header; its one contents octet would end at 10,
    // past the 9 received, so the contents read fails.
    EXPECT_FALSE(m->Match(0, &cut, info));
    // Len larger than the buffer is clipped to the buffer.
    packet::Packet lying(nine, 5000);
    // Len 5000 is cut to the buffer's 9 octets, so this fails just as the cut packet does.
    EXPECT_FALSE(m->Match(0, &lying, info));
    // Zero bytes after the received ones do not count as a resultCode.
    auto r = Reply(Hex("30 0c 02 01 99 61 07 0a 01"));
    EXPECT_FALSE(m->Match(0, &r, info));
}

}  // namespace
