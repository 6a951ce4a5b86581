// Recognises a NetBIOS session service (RFC 1001/1002) by its answer to a
// SESSION REQUEST for a name the target is not expected to hold.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "matcher/matcher.h"

namespace netbios {

// A NetBIOS name in the first-level encoding: 32 characters, two per 16-bit
// unit, the first of each pair in the unit's low-order byte.
using EncodedName = std::array<std::uint16_t, 16>;

// SESSION REQUEST, written little-endian as a whole. The session header's
// length is big-endian on the wire, so `Length` holds it byte-swapped.
struct netBios {
    std::uint8_t MsgType = 0x81;            // SESSION REQUEST
    std::uint8_t Flags = 0x00;
    std::uint16_t Length = 0x4400;          // 68 on the wire: bytes 00 44
    std::uint8_t CalledNameLen = 0x20;
    EncodedName CalledName{};
    std::uint8_t CalledNameEnd = 0x00;      // zero-length label ends the name
    std::uint8_t CallingNameLen = 0x20;
    EncodedName CallingName{};
    std::uint8_t CallingNameEnd = 0x00;
};
inline constexpr std::size_t kNetBiosSize = 72;

// The called and calling name: "FBFK" (two letters), then "CA" (a blank) for
// the other fourteen positions, suffix included.
EncodedName ProbeName();
netBios SessionRequest();
std::vector<std::uint8_t> Serialize(const netBios& r);

class NetBiosMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "NBSS"; }
};

std::unique_ptr<NetBiosMatcher> NewNetBiosMatcher();

}  // namespace netbios
