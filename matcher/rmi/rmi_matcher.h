// Recognises a Java RMI transport (JRMP) endpoint by its ProtocolAck to the
// stream protocol header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "matcher/matcher.h"

namespace rmi {

// The header a JRMP client opens with. Integers big-endian.
struct RMI_SEND_MESSAGE {
    std::uint32_t magic = 0x4A524D49;       // "JRMI"
    std::uint16_t version = 2;
    std::uint8_t protocol = 0x4B;           // StreamProtocol
};

// The server's answer: ProtocolAck (0x4E) or ProtocolNack (0x4F); an
// acknowledgement goes on with the client's host name as the server sees it
// (16-bit length, then the bytes) and its port.
struct RMI_RECV_MESSAGE {
    std::uint8_t streamMessage = 0;
    std::uint16_t packetLen = 0;
    std::string host;
    std::uint16_t port = 0;
};

std::vector<std::uint8_t> Serialize(const RMI_SEND_MESSAGE& r);
// Fields that would run past the end of the received bytes stay empty or zero.
RMI_RECV_MESSAGE ReadRecv(const std::vector<std::uint8_t>& buffer, std::size_t received);

class RMIMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "RMI"; }
};

std::unique_ptr<RMIMatcher> NewRMIMatcher();

}  // namespace rmi
