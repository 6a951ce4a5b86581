/*
 * Tests for the MongoDB matcher: the exact bytes of its single query, a new request id drawn on
 * each build, and which replies Match accepts. The expected query is built around the current
 * MONGO_REQUEST_ID, so each test reads the id right after building its matcher. Replies are
 * assembled with opReply so that one field at a time can be varied against a known good message.
 */
#include "matcher/mongodb/mongodb_matcher.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;
using testing_support::Reply;

// Writes least-significant byte first; for example, 0x37 gives 37 00 00 00.
void putLE32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An OP_REPLY: header (length, request id, responseTo, opCode), response
// flags, cursor id, starting from, number returned, then `doc`.
std::vector<std::uint8_t> opReply(std::uint32_t responseTo, std::uint32_t opCode,
                                  const std::vector<std::uint8_t>& doc) {
    std::vector<std::uint8_t> b;
    // 36 is the fixed part: a 16-byte header, 4 flag bytes, an 8-byte cursor id, 4 bytes of
    // starting-from and 4 of number-returned. A 5-byte body gives 41.
    putLE32(b, static_cast<std::uint32_t>(36 + doc.size()));
    putLE32(b, 4242);
    putLE32(b, responseTo);
    putLE32(b, opCode);
    putLE32(b, 8);  // AwaitCapable
    for (int i = 0; i < 8; ++i) b.push_back(0);
    putLE32(b, 0);
    putLE32(b, 1);
    b.insert(b.end(), doc.begin(), doc.end());
    return b;
}

// {ismaster: true, ok: 1.0}
const std::vector<std::uint8_t> kDoc = Hex(
    "1d 00 00 00 08 69 73 6d 61 73 74 65 72 00 01 01 6f 6b 00 00 00 00 00 00 00 f0 3f 00");

TEST(MongoDBMatcher, QueryPacket) {
    auto m = mongodb::NewMongoDBMatcher();
    ASSERT_EQ(m->PacketCount(), 1);
    // Read only after building, because each NewMongoDBMatcher call replaces the id.
    const std::uint32_t id = mongodb::MONGO_REQUEST_ID.load();
    std::vector<std::uint8_t> want = Hex("37 00 00 00");
    putLE32(want, id);
    auto rest = Hex(
        "00 00 00 00 d4 07 00 00 00 00 00 00 61 64 6d 69 6e 2e 24 63 6d 64 00 00 00 00 00 ff ff ff ff 10 00 00 00"
        " 08 69 73 6d 61 73 74 65 72 00 01 00");
    want.insert(want.end(), rest.begin(), rest.end());
    ASSERT_EQ(want.size(), 55u);
    EXPECT_EQ(m->Packet(0)->Buffer, want);
    EXPECT_EQ(m->Packet(0)->Len, 55);
    EXPECT_FALSE(m->IsPrePacket());
    EXPECT_FALSE(m->IsNoResponse(0));
    EXPECT_EQ(m->ServiceName(), "MongoDB");
}

// Four draws must include at least two distinct values, and none may be zero.
TEST(MongoDBMatcher, RequestIdsAreDrawn) {
    std::set<std::uint32_t> ids;
    for (int i = 0; i < 4; ++i) {
        auto m = mongodb::NewMongoDBMatcher();
        ids.insert(mongodb::MONGO_REQUEST_ID.load());
        EXPECT_NE(mongodb::MONGO_REQUEST_ID.load(), 0u);
    }
    EXPECT_GT(ids.size(), 1u);
}

// These cases pin down Match: responseTo must equal the current id and opCode must be 1. The
// body's content is not checked, and the bytes must form exactly one whole message.
TEST(MongoDBMatcher, Replies) {
    auto m = mongodb::NewMongoDBMatcher();
    const std::uint32_t id = mongodb::MONGO_REQUEST_ID.load();
    auto good = opReply(id, 1, kDoc);
    auto partial = good;
    partial.resize(good.size() - 5);
    auto twice = good;
    twice.insert(twice.end(), good.begin(), good.end());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool want;
    } cases[] = {
        {"reply", good, true},
        {"reply with any body", opReply(id, 1, Hex("05 00 00 00 00")), true},
        {"other request", opReply(id + 1, 1, kDoc), false},
        {"not a response", opReply(0, 1, kDoc), false},
        {"OP_MSG", opReply(id, 2013, kDoc), false},
        {"partial", partial, false},
        {"two messages", twice, false},
        {"empty", {}, false},
    };
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = Reply(c.bytes);
        EXPECT_EQ(m->Match(0, &r, info), c.want) << c.name;
    }
}

TEST(MongoDBMatcher, AbsentOrShortBuffers) {
    auto m = mongodb::NewMongoDBMatcher();
    auto info = testing_support::Info();
    EXPECT_FALSE(m->Match(0, nullptr, info));
    auto good = opReply(mongodb::MONGO_REQUEST_ID.load(), 1, kDoc);
    // The first 54 bytes are correct and Len claims the full size, yet this buffer must still be
    // rejected.
    std::vector<std::uint8_t> b(good.begin(), good.begin() + 54);
    packet::Packet p54(b, static_cast<std::int64_t>(good.size()));
    EXPECT_FALSE(m->Match(0, &p54, info));
    packet::Packet whole(good, static_cast<std::int64_t>(good.size()));
    EXPECT_TRUE(m->Match(0, &whole, info));
}

}  // namespace
