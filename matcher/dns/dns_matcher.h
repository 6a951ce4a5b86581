// Recognises a recursive DNS server by its answer to a query for the A record
// of the root name with recursion desired, sent as one bare DNS message.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "matcher/matcher.h"

namespace dns {

// The fixed DNS message header; big-endian on the wire, 12 bytes.
struct Dns_frame_header {
    std::uint16_t Transaction_id = 0;
    std::uint16_t Flags = 0;
    std::uint16_t Questions = 0;
    std::uint16_t Answer_rrs = 0;
    std::uint16_t Authority_rrs = 0;
    std::uint16_t Additional_rrs = 0;
};

// One question whose name is the root (a single zero-length label); big-endian
// on the wire, 5 bytes.
struct Dns_query_section {
    std::uint8_t Name = 0;
    std::uint16_t Query_type = 0;
    std::uint16_t Class_type = 0;
};

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kQuerySectionSize = 5;
inline constexpr std::uint16_t kTransactionId = 0x2A88;

class DNSMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "DNS"; }
    // Whether the port is the well-known DNS port.
    bool IsSend(int port) const { return port == 53; }
};

// The matcher with its one query: id 0x2A88, RD set, root name, type A, class IN.
std::unique_ptr<DNSMatcher> NewDnsMatcher();

// Wire form of a header and a question, field by field.
std::vector<std::uint8_t> Encode(const Dns_frame_header& h, const Dns_query_section& q);

}  // namespace dns
