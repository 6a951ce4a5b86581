#include "matcher/dns/dns_matcher.h"

#include "matcher/packet/byte_order.h"
#include "matcher/packet/record_writer.h"

#include <span>

namespace dns {
namespace {

// Flag words a recursive resolver answers our query with: QR (0x8000), RD
// echoed (0x0100) and RA (0x0080), opcode QUERY, AA/TC/Z/AD/CD clear; the
// low four bits are the response code.
constexpr std::uint16_t kNoError = 0x8180;
constexpr std::uint16_t kServFail = 0x8182;

}  // namespace

std::vector<std::uint8_t> Encode(const Dns_frame_header& h, const Dns_query_section& q) {
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + kQuerySectionSize);
    packet::PutBE16(out, h.Transaction_id);
    packet::PutBE16(out, h.Flags);
    packet::PutBE16(out, h.Questions);
    packet::PutBE16(out, h.Answer_rrs);
    packet::PutBE16(out, h.Authority_rrs);
    packet::PutBE16(out, h.Additional_rrs);
    out.push_back(q.Name);
    packet::PutBE16(out, q.Query_type);
    packet::PutBE16(out, q.Class_type);
    return out;
}

std::unique_ptr<DNSMatcher> NewDnsMatcher() {
    Dns_frame_header h;
    h.Transaction_id = kTransactionId;
    h.Flags = 0x0100;  // standard query, recursion desired
    h.Questions = 1;
    Dns_query_section q;
    q.Name = 0;        // the root
    q.Query_type = 1;  // A
    q.Class_type = 1;  // IN
    auto m = std::make_unique<DNSMatcher>();
    m->AddPacket(packet::Packet::Of(Encode(h, q)));
    return m;
}

bool DNSMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr || packet->Len <= 0) return false;
    std::span<const std::uint8_t> b(packet->Buffer);
    if (b.size() < kHeaderSize) return false;
    Dns_frame_header h;
    h.Transaction_id = packet::BE16(b.data() + 0);
    h.Flags = packet::BE16(b.data() + 2);
    h.Questions = packet::BE16(b.data() + 4);
    h.Answer_rrs = packet::BE16(b.data() + 6);
    h.Authority_rrs = packet::BE16(b.data() + 8);
    h.Additional_rrs = packet::BE16(b.data() + 10);
    if (h.Transaction_id != kTransactionId) return false;
    if (h.Flags != kNoError && h.Flags != kServFail) return false;
    if (h.Questions != 1 || h.Answer_rrs != 0) return false;
    if (h.Authority_rrs > 1 || h.Additional_rrs > 1) return false;

    if (b.size() < kHeaderSize + kQuerySectionSize) return false;
    Dns_query_section q;
    q.Name = b[12];
    q.Query_type = packet::BE16(b.data() + 13);
    q.Class_type = packet::BE16(b.data() + 15);
    return q.Name == 0 && q.Query_type == 1 && q.Class_type == 1;
}

}  // namespace dns
