// Recognises an SNMPv2c agent by its answer to a GetRequest carrying a
// community string: any message whose version field says SNMPv2c.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "matcher/matcher.h"

namespace snmp {

// The binding list of the GetRequest: one object name with a NULL value.
// Every length is one BER short-form byte; wider fields go out least
// significant byte first.
struct snmpv2VarBinding {
    std::uint8_t VarBindindStart = 0x30;  // SEQUENCE: the binding list
    std::uint8_t VarBindLen = 0;
    std::uint8_t ObjectStart = 0x30;  // SEQUENCE: the one binding
    std::uint8_t ObjectLen = 0;
    std::uint8_t ValueType = 0x06;  // OBJECT IDENTIFIER
    std::uint8_t ValueLen = 0x08;
    std::uint64_t ObjectValue = 0;  // the eight encoded arcs, first arc in the low byte
    std::uint8_t NullValue = 0x05;  // NULL
    std::uint8_t EndIndicator = 0x00;
};

// The GetRequest-PDU.
struct snmpv2Data {
    std::uint8_t DataType = 0xA0;  // GetRequest-PDU
    std::uint8_t DataLen = 0;
    std::uint8_t RequestIdType = 0x02;
    std::uint8_t RequestIdLen = 0x01;
    std::uint8_t RequestId = 0x01;
    std::uint8_t ErrorStatusType = 0x02;
    std::uint8_t ErrorStatusLen = 0x01;
    std::uint8_t ErrorStatus = 0x00;
    std::uint8_t ErrorIndexType = 0x02;
    std::uint8_t ErrorIndexLen = 0x01;
    std::uint8_t ErrorIndex = 0x00;
    snmpv2VarBinding VarBinding;
};

// The whole message: version, community, PDU.
struct snmpv2 {
    std::uint8_t StartSeq = 0x30;  // SEQUENCE
    std::uint8_t SeqLen = 0;
    std::uint8_t SNMPVersionType = 0x02;  // INTEGER
    std::uint8_t SNMPVersionLen = 0x01;
    std::uint8_t SNMPVersion = 0x01;  // 1 = SNMPv2c
    std::uint8_t CommunityVersionType = 0x04;  // OCTET STRING
    std::uint8_t CommunityVersionLen = 0;
    std::string Community;
    snmpv2Data Data;
};

inline constexpr std::size_t kVarBindingSize = 16;
inline constexpr std::size_t kDataSize = 11 + kVarBindingSize;
// Longest community whose message length still fits one short-form byte (127).
inline constexpr std::size_t kMaxCommunityLen = 127 - 32;
inline constexpr std::size_t kSNMPv2MinReply = 40;

class SNMPv2Matcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "SNMP"; }
    // Whether the port is the well-known SNMP agent port.
    bool IsSend(int port) const { return port == 161; }
};

// The matcher with its one GetRequest for 1.3.6.1.2.1.1.0.0 carrying
// `community`. Throws std::length_error for a community longer than
// kMaxCommunityLen bytes, which the one-byte lengths cannot carry; the
// command line refuses such a value before any matcher is made.
std::unique_ptr<SNMPv2Matcher> NewSNMPv2Matcher(const std::string& community = "vorpal");

// The message with its lengths filled in from the record sizes.
snmpv2 MakeSNMPv2Request(const std::string& community);
std::vector<std::uint8_t> Encode(const snmpv2& msg);

}  // namespace snmp
