#include "matcher/oracle/oracle_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

// A REFUSE packet: header (length, zero checksums, type 4), the user and
// system reasons, the text length `dataLen` and the text, padded or cut so
// that the packet has `total` bytes.
std::vector<std::uint8_t> refuse(std::size_t total, std::uint16_t dataLen, std::uint8_t type = 4,
                                 std::uint8_t reasonUser = 0x22, std::uint8_t reasonSystem = 0) {
    std::vector<std::uint8_t> b{static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total), 0, 0,
                                type, 0, 0, 0, reasonUser, reasonSystem,
                                static_cast<std::uint8_t>(dataLen >> 8), static_cast<std::uint8_t>(dataLen)};
    const std::string text = "(DESCRIPTION=(TMP=)(VSNNUM=318767104)(ERR=12514)(ERROR_STACK=(ERROR=(CODE=12514)(EMFI=4))))";
    for (std::size_t i = 0; b.size() < total; ++i) b.push_back(static_cast<std::uint8_t>(text[i % text.size()]));
    b.resize(total);
    return b;
}

TEST(OracleMatcher, ConnectPacket) {
    // The three descriptor values have the lengths of the reference packet.
    ASSERT_EQ(oracle::kDescriptorHost.size(), 12u);
    ASSERT_EQ(oracle::kDescriptorUser.size(), 12u);
    ASSERT_EQ(oracle::kDescriptorService.size(), 18u);
    auto m = oracle::NewOracleMatcher();
    ASSERT_EQ(m->PacketCount(), 1);
    const auto& p = *m->Packet(0);
    const std::string descriptor =
        "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=198.51.100.7)(PORT=1521))(CONNECT_DATA=(CID=(PROGRAM=JDBC Thin "
        "Client)(HOST=__jdbc__)(USER=health_probe))(SERVICE_NAME=probe-only.invalid)))";
    ASSERT_EQ(descriptor.size(), 182u);
    auto want = Hex(
        "00 fc 00 00 01 00 00 00 01 3b 01 2c 0c 41 20 00 ff ff 4f 98 00 00 00 01 00 b6 00 46 00 00 00 00 81 81 00"
        " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 00 00 20 00 00 00 00 00"
        " 00");
    ASSERT_EQ(want.size(), 70u);
    want.insert(want.end(), descriptor.begin(), descriptor.end());
    EXPECT_EQ(p.Buffer, want);
    EXPECT_EQ(p.Len, 252);
    EXPECT_EQ(oracle::ConnectDescriptor(oracle::kDescriptorHost, oracle::kDescriptorUser,
                                        oracle::kDescriptorService),
              descriptor);
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    EXPECT_EQ(m->ServiceName(), "OracleMatcher");
    auto r = Reply(refuse(100, 88));
    auto info = testing_support::Info();
    EXPECT_FALSE(m->IsError(0, &r, info));
}

TEST(OracleMatcher, Replies) {
    auto checksum = refuse(100, 88);
    checksum[3] = 0x01;
    auto headerSum = refuse(100, 88);
    headerSum[6] = 0x01;
    auto reserved = refuse(100, 88);
    reserved[5] = 0x01;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool want;
    } cases[] = {
        {"refuse, text fills the rest", refuse(100, 88), true},
        {"refuse, ten bytes short", refuse(100, 78), true},
        {"refuse, other text length", refuse(100, 87), false},
        {"refuse, text length 89", refuse(100, 89), false},
        {"refuse without text", refuse(12, 0), true},
        {"packet checksum", checksum, false},
        {"header checksum", headerSum, false},
        {"reserved byte", reserved, false},
        {"user reason 0x04", refuse(100, 88, 4, 0x04), false},
        {"system reason 0x01", refuse(100, 88, 4, 0x22, 0x01), false},
        {"accept", refuse(100, 88, 2), false},
        {"redirect", refuse(100, 88, 5), false},
        {"resend", refuse(100, 88, 11), false},
        {"eleven bytes", refuse(11, 0), false},
        {"empty", {}, false},
        {"ssh", std::vector<std::uint8_t>{'S', 'S', 'H', '-', '2', '.', '0', '-', 'x', '\r', '\n'}, false},
    };
    auto m = oracle::NewOracleMatcher();
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(c.bytes);
        EXPECT_EQ(m->Match(0, &r, info), c.want) << c.name;
    }
}

TEST(OracleMatcher, AbsentOrShortBuffers) {
    auto m = oracle::NewOracleMatcher();
    auto info = testing_support::Info();
    EXPECT_FALSE(m->Match(0, nullptr, info));
    // Buffers too short for the records: those stay zero, so no REFUSE.
    auto r = refuse(12, 0);
    for (std::size_t n : {0u, 5u, 8u, 11u}) {
        packet::Packet p(std::vector<std::uint8_t>(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n)),
                         static_cast<std::int64_t>(n));
        EXPECT_FALSE(m->Match(0, &p, info)) << n;
    }
    packet::Packet exact(r, 12);
    EXPECT_TRUE(m->Match(0, &exact, info));
}

}  // namespace
