// Recognises a Cassandra node by the CQL native protocol, version 4: an
// OPTIONS request draws a SUPPORTED response listing the node's options.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "matcher/matcher.h"

namespace cassandra {

// CQL frame header, 9 bytes.
struct cassandra {
    static constexpr std::size_t Size = 9;

    std::uint8_t Version = 0;
    std::uint8_t Flags = 0;
    std::uint16_t Stream = 0;
    std::uint8_t Opcode = 0;
    std::uint32_t Length = 0;

    // Requests are written little-endian (the OPTIONS frame's multi-byte
    // fields are zero, so the order does not show); replies are read
    // big-endian, the protocol's order.
    void Write(std::vector<std::uint8_t>& out) const;
    static std::optional<cassandra> Read(std::span<const std::uint8_t> bytes);
};

class CassandraMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "Cassandra"; }
};

// A matcher holding the OPTIONS frame.
std::unique_ptr<CassandraMatcher> NewCassandraMatcher();

}  // namespace cassandra
