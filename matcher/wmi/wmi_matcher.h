// Recognises a DCE/RPC endpoint offering the DCOM object exporter
// (IOXIDResolver): a bind to that interface, then its ServerAlive call,
// each answered with the call id of its request.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "matcher/matcher.h"

namespace wmi {

// Common header of a connection-oriented PDU. Integers little-endian, as the
// data representation 0x10 announces.
struct DCERPC_DEFAULT {
    std::uint8_t Rpc_ver = 5;
    std::uint8_t Rpc_ver_minor = 0;
    std::uint8_t Ptype = 0;                 // 0x0B bind, 0x00 request; 0x0C bind_ack, 0x02 response
    std::uint8_t Flags = 0x03;              // first and last fragment
    std::uint32_t Drep = 0x10;              // little-endian, ASCII, IEEE
    std::uint16_t Frag_len = 0;
    std::uint16_t Auth_len = 0;
    std::uint32_t Call_id = 0;
};
inline constexpr std::size_t kHeaderSize = 16;

// Bind body: one presentation context for IOXIDResolver 0.0 over NDR 2.
struct DCERPC_IOXIDResolver {
    std::uint16_t MaxXmitFrag = 5840;
    std::uint16_t MaxRecvFrag = 5840;
    std::uint32_t AssocGroup = 0;
    std::uint8_t NumCtxItem = 1;
    std::array<std::uint8_t, 3> UnknownCode{};
    std::uint16_t ContextId = 0;
    std::uint8_t NumTransItem = 1;
    std::uint8_t UnknownCode2 = 0;
    // 99fcfec4-5260-101b-bbcb-00aa0021347a in DCE byte order.
    std::array<std::uint8_t, 16> Interfaces{0xc4, 0xfe, 0xfc, 0x99, 0x60, 0x52, 0x1b, 0x10,
                                            0xbb, 0xcb, 0x00, 0xaa, 0x00, 0x21, 0x34, 0x7a};
    std::uint16_t InterfaceVer = 0;
    std::uint16_t InterfaceVerMinor = 0;
    // NDR: 8a885d04-1ceb-11c9-9fe8-08002b104860.
    std::array<std::uint8_t, 16> TransSyntax{0x04, 0x5d, 0x88, 0x8a, 0xeb, 0x1c, 0xc9, 0x11,
                                             0x9f, 0xe8, 0x08, 0x00, 0x2b, 0x10, 0x48, 0x60};
    std::uint32_t TransSyntaxVer = 2;
};

// Request body: operation 3 (ServerAlive) on the bound context, no stub data.
struct DCERPC_ALIVE {
    std::uint32_t AllocHint = 0;
    std::uint16_t ContextId = 0;
    std::uint16_t OpNum = 3;
};

std::vector<std::uint8_t> Serialize(const DCERPC_DEFAULT& h, const DCERPC_IOXIDResolver& body);
std::vector<std::uint8_t> Serialize(const DCERPC_DEFAULT& h, const DCERPC_ALIVE& body);
// All fields zero when fewer than 16 bytes are given.
DCERPC_DEFAULT ReadHeader(const std::vector<std::uint8_t>& buffer);

class WMIMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "WMI"; }
};

// Packet 0 the bind (call id 149), packet 1 the ServerAlive request (call id 150).
std::unique_ptr<WMIMatcher> NewWMIMatcher();

}  // namespace wmi
