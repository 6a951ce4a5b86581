// Recognises an SNMPv3 agent by its answer to an engine discovery request
// (no user, no engine identifier, no authentication or privacy, reportable):
// any message whose version field says SNMPv3, normally a Report.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "matcher/matcher.h"

namespace snmp {

// msgGlobalData: message id, largest message size, flags, security model.
// Every length is one BER short-form byte; wider fields go out least
// significant byte first.
struct snmpv3GlobalData {
    std::uint8_t GlobalDataStartSeq = 0x30;  // SEQUENCE
    std::uint8_t GlobalDataLen = 0;
    std::uint8_t MsgIdType = 0x02;  // INTEGER
    std::uint8_t MsgIdLen = 0x04;
    std::uint32_t MsgId = 0;
    std::uint8_t MsgMaxSizeType = 0x02;
    std::uint8_t MsgMaxSizeLen = 0x03;
    std::array<std::uint8_t, 3> MsgMaxSize{};
    std::uint8_t MsgFlagsType = 0x04;  // OCTET STRING
    std::uint8_t MsgFlagsTypeLen = 0x01;
    std::uint8_t MsgFlags = 0x00;
    std::uint8_t MsgSecurityModelType = 0x02;
    std::uint8_t MsgSecurityModelLen = 0x01;
    std::uint8_t MsgSecurityModel = 0x00;
};

// The scoped PDU: empty context, a GetRequest with an empty binding list.
struct snmpv3MsgData {
    std::uint8_t MsgDataStartSeq = 0x30;  // SEQUENCE
    std::uint8_t MsgDataLen = 0;
    std::uint16_t ContextEngineId = 0x0004;    // 04 00: empty OCTET STRING
    std::uint16_t ContextEngineName = 0x0004;  // 04 00: empty OCTET STRING
    std::uint8_t SnmpType = 0xA0;              // GetRequest-PDU
    std::uint8_t Len = 0;
    std::uint8_t RequestIdType = 0x02;
    std::uint8_t RequestIdLen = 0x04;
    std::uint32_t RequestId = 0;
    std::uint8_t ErrorStatusType = 0x02;
    std::uint8_t ErrorStatusLen = 0x01;
    std::uint8_t ErrorStatus = 0x00;
    std::uint8_t ErrorIndexType = 0x02;
    std::uint8_t ErrorIndexLen = 0x01;
    std::uint8_t ErrorIndex = 0x00;
    std::uint8_t EndSeq = 0x30;  // SEQUENCE: the binding list
    std::uint8_t EndSeqLen = 0x00;
};

// The whole message, with the user-based security parameters inline.
struct snmpv3 {
    std::uint8_t StartSeq = 0x30;  // SEQUENCE
    std::uint8_t SeqLen = 0;
    std::uint8_t SNMPVersionType = 0x02;  // INTEGER
    std::uint8_t SNMPVersionLen = 0x01;
    std::uint8_t SNMPVersion = 0x03;  // SNMPv3
    snmpv3GlobalData MsgGlobalData;
    std::uint16_t Unk1 = 0;  // OCTET STRING tag and length of the security parameters
    std::uint16_t Unk2 = 0;  // SEQUENCE tag and length of the user-based parameters
    std::uint16_t MsgAuthoritativeEngineId = 0x0004;  // 04 00: empty
    std::uint8_t MsgAuthoritativeEngineBootsType = 0x02;
    std::uint8_t MsgAuthoritativeEngineBootsLen = 0x01;
    std::uint8_t MsgAuthoritativeEngineBoots = 0x00;
    std::uint8_t MsgAuthoritativeEngineTimeType = 0x02;
    std::uint8_t MsgAuthoritativeEngineTimeLen = 0x01;
    std::uint8_t MsgAuthoritativeEngineTime = 0x00;
    std::uint16_t MsgUserName = 0x0004;             // 04 00: empty
    std::uint16_t MsgAuthenticationParam = 0x0004;  // 04 00: empty
    std::uint16_t MsgPrivacyParam = 0x0004;         // 04 00: empty
    snmpv3MsgData MsgData;
};

inline constexpr std::size_t kSNMPv3Size = 64;

class SNMPv3Matcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "SNMP"; }
    // Whether the port is the well-known SNMP agent port.
    bool IsSend(int port) const { return port == 161; }
};

// The matcher with its one discovery request.
std::unique_ptr<SNMPv3Matcher> NewSNMPv3Matcher();

snmpv3 MakeSNMPv3Discovery();
std::vector<std::uint8_t> Encode(const snmpv3& msg);

}  // namespace snmp
