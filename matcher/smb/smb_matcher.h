// Recognises an SMB file server by its answer to an SMB1 NEGOTIATE request in
// a NetBIOS session message: one whole session message carrying an SMB1
// (FF 'SMB') or SMB2 (FE 'SMB') header.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "matcher/matcher.h"

namespace smb {

// Session message header: type, then a 24-bit big-endian length of what follows.
struct netBIOS {
    std::uint8_t MsgType = 0x00;                 // session message
    std::array<std::uint8_t, 3> MsgLength{0x00, 0x00, 0x85};
};

// A dialect string with its buffer format byte (0x02) and terminating zero.
template <std::size_t N>
struct Dialect {
    std::uint8_t Bf = 0x02;
    std::array<char, N> Name{};
};

// SMB1 NEGOTIATE request offering six dialects. Integers little-endian.
struct smb {
    netBIOS NetBios;
    std::array<std::uint8_t, 4> Component{0xFF, 'S', 'M', 'B'};
    std::uint8_t SmbCommand = 0x72;              // NEGOTIATE
    std::array<std::uint8_t, 4> NtStatus{};
    std::uint8_t Flags = 0x18;                   // case-insensitive, canonicalised paths
    std::uint16_t Flags2 = 0xC853;
    std::uint16_t ProcessId = 0;                 // high half of the process id
    std::uint64_t Signature = 0;
    std::uint16_t Reserved = 0;
    std::uint16_t Tid = 0;
    std::uint16_t Pid = 0xFEFF;
    std::uint16_t Uid = 0;
    std::uint16_t Mid = 0;
    std::uint8_t Wct = 0;
    std::uint16_t Bcc = 98;                      // bytes of the dialect list
    Dialect<23> D1{0x02, {"PC NETWORK PROGRAM 1.0"}};
    Dialect<10> D2{0x02, {"LANMAN1.0"}};
    Dialect<28> D3{0x02, {"Windows for Workgroups 3.1a"}};
    Dialect<10> D4{0x02, {"LM1.2X002"}};
    Dialect<10> D5{0x02, {"LANMAN2.1"}};
    Dialect<11> D6{0x02, {"NT LM 0.12"}};
};
inline constexpr std::size_t kSmbSize = 137;

std::vector<std::uint8_t> Serialize(const smb& r);

class SMBMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "SMB"; }
};

std::unique_ptr<SMBMatcher> NewSMBMatcher();

}  // namespace smb
