// Recognises a MongoDB server by its wire protocol: an OP_QUERY running the
// ismaster command against "admin.$cmd" draws an OP_REPLY answering that
// very request.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "matcher/matcher.h"

namespace mongodb {

// Request id of the query; drawn anew each time a matcher is built, and what
// replies are matched against.
extern std::atomic<std::uint32_t> MONGO_REQUEST_ID;

// OP_QUERY: the standard message header, the query fields and a one-element
// BSON document {ismaster: true}. Little-endian, 55 bytes when written.
struct mongo {
    static constexpr std::size_t Size = 55;

    std::uint32_t MessageLength = 0;
    std::uint32_t RequestId = 0;
    std::uint32_t ResponseTo = 0;
    std::uint32_t OpCode = 0;
    std::uint32_t Flags = 0;
    std::array<char, 11> FullCollectionName{};
    std::uint32_t NumberToSkip = 0;
    std::int32_t NumberToReturn = 0;
    std::uint32_t DocumentLength = 0;
    std::uint8_t Type_ = 0;
    std::array<char, 9> Element{};
    std::uint8_t Value = 0;
    std::uint8_t End = 0;

    void Write(std::vector<std::uint8_t>& out) const;
    static std::optional<mongo> Read(std::span<const std::uint8_t> bytes);
};

class MongoDBMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "MongoDB"; }
};

// Draws a new MONGO_REQUEST_ID and returns a matcher holding the query.
std::unique_ptr<MongoDBMatcher> NewMongoDBMatcher();

}  // namespace mongodb
