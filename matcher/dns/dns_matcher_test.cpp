#include "matcher/dns/dns_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

// The question as our query asks it: root name, type A, class IN.
constexpr std::string_view kQuestion = "00 0001 0001";
// The root's SOA record as an authority record: name ".", type SOA, class IN,
// TTL 86400, 22 bytes of data (MNAME ".", RNAME ".", five 32-bit counters).
constexpr std::string_view kRootSoa =
    "00 0006 0001 00015180 0016 00 00 78a1b2c3 00000708 00000384 00093a80 00015180";
// An EDNS OPT pseudo-record as an additional record.
constexpr std::string_view kOpt = "00 0029 04d0 00000000 0000";

std::vector<std::uint8_t> msg(std::string_view header, std::initializer_list<std::string_view> rest = {kQuestion}) {
    auto out = Hex(header);
    for (auto part : rest) {
        auto b = Hex(part);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST(DNSMatcher, QueryPacket) {
    auto m = dns::NewDnsMatcher();
    ASSERT_EQ(m->PacketCount(), 1);
    const auto* p = m->Packet(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Buffer, Hex("2a 88 01 00 00 01 00 00 00 00 00 00 00 00 01 00 01"));
    EXPECT_EQ(p->Len, 17);
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    EXPECT_FALSE(m->IsNoResponse(1));
    auto info = testing_support::Info();
    auto r = Reply(std::string_view("x"));
    EXPECT_FALSE(m->IsError(0, &r, info));
    EXPECT_EQ(m->ServiceName(), "DNS");
}

TEST(DNSMatcher, IsSend) {
    auto m = dns::NewDnsMatcher();
    EXPECT_TRUE(m->IsSend(53));
    EXPECT_FALSE(m->IsSend(54));
    EXPECT_FALSE(m->IsSend(0));
    EXPECT_FALSE(m->IsSend(5353));
}

TEST(DNSMatcher, Replies) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> reply;
        bool want;
    } cases[] = {
        {"no data, root SOA in authority", msg("2a88 8180 0001 0000 0001 0000", {kQuestion, kRootSoa}), true},
        {"server failure, question only", msg("2a88 8182 0001 0000 0000 0000"), true},
        {"no data with SOA and OPT", msg("2a88 8180 0001 0000 0001 0001", {kQuestion, kRootSoa, kOpt}), true},
        {"authoritative answer bit", msg("2a88 8580 0001 0000 0001 0000", {kQuestion, kRootSoa}), false},
        {"authoritative only, no recursion", msg("2a88 8500 0001 0000 0001 0000", {kQuestion, kRootSoa}), false},
        {"recursion not available", msg("2a88 8100 0001 0000 0001 0000", {kQuestion, kRootSoa}), false},
        {"refused", msg("2a88 8185 0001 0000 0000 0000"), false},
        {"name error", msg("2a88 8183 0001 0000 0001 0000", {kQuestion, kRootSoa}), false},
        {"truncated", msg("2a88 8380 0001 0000 0000 0000"), false},
        {"authentic data bit", msg("2a88 81a0 0001 0000 0001 0000", {kQuestion, kRootSoa}), false},
        {"query echoed, not a response", msg("2a88 0100 0001 0000 0000 0000"), false},
        {"one answer record", msg("2a88 8180 0001 0001 0000 0000"), false},
        {"two authority records", msg("2a88 8180 0001 0000 0002 0000", {kQuestion, kRootSoa, kRootSoa}), false},
        {"two additional records", msg("2a88 8180 0001 0000 0000 0002", {kQuestion, kOpt, kOpt}), false},
        {"no question", msg("2a88 8182 0000 0000 0000 0000", {}), false},
        {"two questions", msg("2a88 8182 0002 0000 0000 0000", {kQuestion, kQuestion}), false},
        {"other identifier", msg("2a89 8180 0001 0000 0001 0000", {kQuestion, kRootSoa}), false},
        {"question not the root", msg("2a88 8182 0001 0000 0000 0000", {"03 636f6d 00 0001 0001"}), false},
        {"question type NS", msg("2a88 8182 0001 0000 0000 0000", {"00 0002 0001"}), false},
        {"question class CH", msg("2a88 8182 0001 0000 0000 0000", {"00 0001 0003"}), false},
        {"header only: question reads as zero fill", msg("2a88 8182 0001 0000 0000 0000", {}), false},
        {"SSH banner", std::vector<std::uint8_t>{'S', 'S', 'H', '-', '2', '.', '0', '\r', '\n'}, false},
        {"nothing", {}, false},
    };
    auto m = dns::NewDnsMatcher();
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(c.reply);
        EXPECT_EQ(m->Match(0, &r, info), c.want) << c.what;
    }
    EXPECT_FALSE(m->Match(0, nullptr, info));
}

TEST(DNSMatcher, ShortBuffersAreNotOverread) {
    auto m = dns::NewDnsMatcher();
    auto info = testing_support::Info();
    auto full = msg("2a88 8182 0001 0000 0000 0000");
    ASSERT_EQ(full.size(), 17u);
    // Buffers exactly as long as their bytes, not zero-filled to 1024.
    for (std::size_t n = 1; n < full.size(); ++n) {
        packet::Packet p(std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<long>(n)),
                         static_cast<std::int64_t>(n));
        EXPECT_FALSE(m->Match(0, &p, info)) << n;
    }
    packet::Packet exact(full, 17);
    EXPECT_TRUE(m->Match(0, &exact, info));
    packet::Packet negative(full, -1);
    EXPECT_FALSE(m->Match(0, &negative, info));
    packet::Packet empty({}, 5);
    EXPECT_FALSE(m->Match(0, &empty, info));
}

}  // namespace
