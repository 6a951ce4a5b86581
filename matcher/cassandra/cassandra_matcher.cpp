#include "matcher/cassandra/cassandra_matcher.h"

#include "matcher/packet/byte_order.h"
#include "matcher/packet/record_writer.h"

namespace cassandra {
namespace {

constexpr std::uint8_t kRequestV4 = 0x04;
constexpr std::uint8_t kResponseV4 = 0x84;  // direction bit set on a response
constexpr std::uint8_t kOpOptions = 0x05;
constexpr std::uint8_t kOpSupported = 0x06;

}  // namespace

void cassandra::Write(std::vector<std::uint8_t>& out) const {
    packet::PutU8(out, Version);
    packet::PutU8(out, Flags);
    packet::PutLE16(out, Stream);
    packet::PutU8(out, Opcode);
    packet::PutLE32(out, Length);
}

std::optional<cassandra> cassandra::Read(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < Size) return std::nullopt;
    cassandra r;
    r.Version = bytes[0];
    r.Flags = bytes[1];
    r.Stream = packet::BE16(bytes.data() + 2);
    r.Opcode = bytes[4];
    r.Length = packet::BE32(bytes.data() + 5);
    return r;
}

std::unique_ptr<CassandraMatcher> NewCassandraMatcher() {
    cassandra options;
    options.Version = kRequestV4;
    options.Opcode = kOpOptions;  // no body: Length 0
    std::vector<std::uint8_t> bytes;
    options.Write(bytes);
    auto m = std::make_unique<CassandraMatcher>();
    m->AddPacket(packet::Packet::Of(std::move(bytes)));
    return m;
}

bool CassandraMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    std::optional<cassandra> h = cassandra::Read(packet->Buffer);
    if (!h) return false;
    if (h->Version != kResponseV4 || h->Flags != 0 || h->Stream != 0 || h->Opcode != kOpSupported) return false;

    // The SUPPORTED body is a string multimap; its first two bytes count the
    // entries. Nodes before 3.10 list CQL_VERSION and COMPRESSION; later
    // ones add PROTOCOL_VERSIONS. A bare header reads as an empty map.
    if (packet->Buffer.size() < cassandra::Size + 2) return false;
    const unsigned count = packet::BE16(packet->Buffer.data() + 9);
    return count == 0 || count == 2 || count == 3;
}

}  // namespace cassandra
