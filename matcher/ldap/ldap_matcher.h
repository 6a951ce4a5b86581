// Recognises an LDAPv3 directory server (RFC 4511, BER) by its answer to an
// anonymous simple bind, then says goodbye with an unbind.
#pragma once

#include <cstdint>
#include <memory>

#include "matcher/matcher.h"

namespace ldap {

// BindRequest: version 3, empty name, simple authentication with an empty
// password. Every length fits in one octet.
struct LDAP_SEND {
    std::uint8_t DefaultCode = 0x30;       // SEQUENCE: LDAPMessage
    std::uint8_t PacketLength = 0x0C;
    std::uint8_t NextType1 = 0x02;         // INTEGER: messageID
    std::uint8_t NextTypeLength1 = 0x01;
    std::uint8_t MessageId = 0x99;
    std::uint8_t ProtocolOp = 0x60;        // [APPLICATION 0] BindRequest
    std::uint8_t ProtocolOpLength = 0x07;
    std::uint8_t NextType2 = 0x02;         // INTEGER: version
    std::uint8_t NextTypeLength2 = 0x01;
    std::uint8_t Version = 0x03;
    std::uint8_t NextType3 = 0x04;         // OCTET STRING: name, empty
    std::uint8_t NextTypeLength3 = 0x00;
    std::uint8_t Auth = 0x80;              // [0] simple, empty password
    std::uint8_t AuthLength = 0x00;
};

// UnbindRequest with a four-octet long-form message length (big-endian).
struct LDAP_QUIT {
    std::uint8_t DefaultCode = 0x30;       // SEQUENCE
    std::uint8_t UnknwonCode1 = 0x84;      // long form: four length octets follow
    std::uint32_t PacketLength = 5;
    std::uint8_t NextType1 = 0x02;         // INTEGER: messageID
    std::uint8_t NextTypeLength1 = 0x01;
    std::uint8_t MessageId = 0x89;
    std::uint8_t ProtocolOp = 0x42;        // [APPLICATION 2] UnbindRequest, primitive
    std::uint8_t protocolOpLength = 0x00;
};

std::vector<std::uint8_t> Serialize(const LDAP_SEND& r);
std::vector<std::uint8_t> Serialize(const LDAP_QUIT& r);

class LDAPMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    // The unbind gets no answer: its read ends the run with true.
    bool IsNoResponse(int index) override { return index == 1; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "LDAP"; }
};

// Packet 0 the bind, packet 1 the unbind.
std::unique_ptr<LDAPMatcher> NewLDAPMatcher();

}  // namespace ldap
