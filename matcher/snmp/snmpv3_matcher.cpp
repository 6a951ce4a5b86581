#include "matcher/snmp/snmpv3_matcher.h"

namespace snmp {
namespace {

constexpr std::size_t kGlobalDataSize = 19;
constexpr std::size_t kSecurityParamsSize = 18;  // the OCTET STRING wrapper and what it holds
constexpr std::size_t kMsgDataSize = 22;

// Fields wider than a byte go out least significant byte first.
template <typename T>
void putLE(std::vector<std::uint8_t>& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

snmpv3 MakeSNMPv3Discovery() {
    snmpv3 msg;
    auto& g = msg.MsgGlobalData;
    g.GlobalDataLen = static_cast<std::uint8_t>(kGlobalDataSize - 2);
    g.MsgId = 0xffffff7f;           // 7f ff ff ff: 2147483647
    g.MsgMaxSize = {0x00, 0xff, 0xe3};  // 65507, the largest UDP payload over IPv4
    g.MsgFlags = 0x04;              // reportable; no authentication, no privacy
    g.MsgSecurityModel = 0x03;      // user-based security model
    msg.Unk1 = 0x1004;              // 04 10: OCTET STRING of 16 bytes
    msg.Unk2 = 0x0e30;              // 30 0e: SEQUENCE of 14 bytes
    msg.MsgData.MsgDataLen = static_cast<std::uint8_t>(kMsgDataSize - 2);
    msg.MsgData.Len = 14;  // request id, error status, error index, empty bindings
    msg.SeqLen = static_cast<std::uint8_t>(3 + kGlobalDataSize + kSecurityParamsSize + kMsgDataSize);
    return msg;
}

std::vector<std::uint8_t> Encode(const snmpv3& msg) {
    std::vector<std::uint8_t> out;
    out.reserve(kSNMPv3Size);
    out.insert(out.end(), {msg.StartSeq, msg.SeqLen, msg.SNMPVersionType, msg.SNMPVersionLen, msg.SNMPVersion});
    const auto& g = msg.MsgGlobalData;
    out.insert(out.end(), {g.GlobalDataStartSeq, g.GlobalDataLen, g.MsgIdType, g.MsgIdLen});
    putLE(out, g.MsgId);
    out.insert(out.end(), {g.MsgMaxSizeType, g.MsgMaxSizeLen});
    out.insert(out.end(), g.MsgMaxSize.begin(), g.MsgMaxSize.end());
    out.insert(out.end(), {g.MsgFlagsType, g.MsgFlagsTypeLen, g.MsgFlags, g.MsgSecurityModelType,
                           g.MsgSecurityModelLen, g.MsgSecurityModel});
    putLE(out, msg.Unk1);
    putLE(out, msg.Unk2);
    putLE(out, msg.MsgAuthoritativeEngineId);
    out.insert(out.end(), {msg.MsgAuthoritativeEngineBootsType, msg.MsgAuthoritativeEngineBootsLen,
                           msg.MsgAuthoritativeEngineBoots, msg.MsgAuthoritativeEngineTimeType,
                           msg.MsgAuthoritativeEngineTimeLen, msg.MsgAuthoritativeEngineTime});
    putLE(out, msg.MsgUserName);
    putLE(out, msg.MsgAuthenticationParam);
    putLE(out, msg.MsgPrivacyParam);
    const auto& d = msg.MsgData;
    out.insert(out.end(), {d.MsgDataStartSeq, d.MsgDataLen});
    putLE(out, d.ContextEngineId);
    putLE(out, d.ContextEngineName);
    out.insert(out.end(), {d.SnmpType, d.Len, d.RequestIdType, d.RequestIdLen});
    putLE(out, d.RequestId);
    out.insert(out.end(), {d.ErrorStatusType, d.ErrorStatusLen, d.ErrorStatus, d.ErrorIndexType, d.ErrorIndexLen,
                           d.ErrorIndex, d.EndSeq, d.EndSeqLen});
    return out;
}

std::unique_ptr<SNMPv3Matcher> NewSNMPv3Matcher() {
    auto m = std::make_unique<SNMPv3Matcher>();
    m->AddPacket(packet::Packet::Of(Encode(MakeSNMPv3Discovery())));
    return m;
}

bool SNMPv3Matcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    const auto& b = packet->Buffer;
    if (b.size() < kSNMPv3Size || b[0] != 0x30) return false;
    // The first INTEGER tag after the message's SEQUENCE header is the
    // version: at position 2 with a short-form length, 3 or 4 with 81 nn or
    // 82 nn nn.
    std::size_t k = 0;
    while (k < b.size() && b[k] != 0x02) ++k;
    if (k + 2 >= b.size()) return false;
    // Length 1, value 3: SNMPv3.
    return b[k + 1] == 0x01 && b[k + 2] == 0x03;
}

}  // namespace snmp
