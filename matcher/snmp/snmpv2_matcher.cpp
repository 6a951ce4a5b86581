#include "matcher/snmp/snmpv2_matcher.h"

#include <stdexcept>

namespace snmp {

snmpv2 MakeSNMPv2Request(const std::string& community) {
    if (community.size() > kMaxCommunityLen) {
        throw std::length_error("SNMPv2c community longer than " + std::to_string(kMaxCommunityLen) + " bytes");
    }
    snmpv2 msg;
    // 1.3.6.1.2.1.1.0.0: 2b (1.3) 06 01 02 01 01 00 00, first byte lowest.
    msg.Data.VarBinding.ObjectValue = 0x000001010201062bULL;
    msg.Data.VarBinding.VarBindLen = static_cast<std::uint8_t>(kVarBindingSize - 2);
    msg.Data.VarBinding.ObjectLen = static_cast<std::uint8_t>(kVarBindingSize - 4);
    msg.Data.DataLen = static_cast<std::uint8_t>(kDataSize - 2);
    msg.Community = community;
    msg.CommunityVersionLen = static_cast<std::uint8_t>(community.size());
    msg.SeqLen = static_cast<std::uint8_t>(7 + community.size() + kDataSize - 2);
    return msg;
}

std::vector<std::uint8_t> Encode(const snmpv2& msg) {
    std::vector<std::uint8_t> out;
    out.reserve(7 + msg.Community.size() + kDataSize);
    out.insert(out.end(), {msg.StartSeq, msg.SeqLen, msg.SNMPVersionType, msg.SNMPVersionLen, msg.SNMPVersion,
                           msg.CommunityVersionType, msg.CommunityVersionLen});
    out.insert(out.end(), msg.Community.begin(), msg.Community.end());
    const auto& d = msg.Data;
    out.insert(out.end(), {d.DataType, d.DataLen, d.RequestIdType, d.RequestIdLen, d.RequestId, d.ErrorStatusType,
                           d.ErrorStatusLen, d.ErrorStatus, d.ErrorIndexType, d.ErrorIndexLen, d.ErrorIndex});
    const auto& v = d.VarBinding;
    out.insert(out.end(), {v.VarBindindStart, v.VarBindLen, v.ObjectStart, v.ObjectLen, v.ValueType, v.ValueLen});
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v.ObjectValue >> (8 * i)));
    out.insert(out.end(), {v.NullValue, v.EndIndicator});
    return out;
}

std::unique_ptr<SNMPv2Matcher> NewSNMPv2Matcher(const std::string& community) {
    auto m = std::make_unique<SNMPv2Matcher>();
    m->AddPacket(packet::Packet::Of(Encode(MakeSNMPv2Request(community))));
    return m;
}

bool SNMPv2Matcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    const auto& b = packet->Buffer;
    if (b.size() < kSNMPv2MinReply || b[0] != 0x30) return false;
    // The version INTEGER follows the message's SEQUENCE tag and its length,
    // which takes one byte in short form and up to three in the long forms
    // 81 nn and 82 nn nn; the tag is looked for among the first five bytes.
    // Without it the scan stops at position 4 and the bytes after that stand
    // in for length and value.
    std::size_t last = 0;
    while (last < 4 && b[last] != 0x02) ++last;
    // Length 1, value 1: SNMPv2c.
    return b[last + 1] == 0x01 && b[last + 2] == 0x01;
}

}  // namespace snmp
