#include "matcher/rmi/rmi_matcher.h"

#include <algorithm>

#include "matcher/packet/byte_order.h"
#include "matcher/packet/record_writer.h"

namespace rmi {

namespace {
constexpr std::uint8_t kProtocolAck = 0x4E;
}

std::vector<std::uint8_t> Serialize(const RMI_SEND_MESSAGE& r) {
    packet::RecordWriter w;
    w.U32BE(r.magic).U16BE(r.version).U8(r.protocol);
    return w.Take();
}

RMI_RECV_MESSAGE ReadRecv(const std::vector<std::uint8_t>& b, std::size_t received) {
    RMI_RECV_MESSAGE r;
    const std::size_t end = std::min(received, b.size());
    if (end < 1) return r;
    r.streamMessage = b[0];
    if (end < 3) return r;
    r.packetLen = packet::BE16(b.data() + 1);
    const std::size_t hostEnd = 3 + std::size_t{r.packetLen};
    if (hostEnd > end) return r;
    r.host.assign(b.begin() + 3, b.begin() + static_cast<std::ptrdiff_t>(hostEnd));
    if (hostEnd + 2 > end) return r;
    r.port = packet::BE16(b.data() + hostEnd);
    return r;
}

std::unique_ptr<RMIMatcher> NewRMIMatcher() {
    auto m = std::make_unique<RMIMatcher>();
    m->AddPacket(packet::Packet::Of(Serialize(RMI_SEND_MESSAGE{})));
    return m;
}

bool RMIMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr || packet->Buffer.empty() || packet->Len <= 0) return false;
    return ReadRecv(packet->Buffer, static_cast<std::size_t>(packet->Len)).streamMessage == kProtocolAck;
}

}  // namespace rmi
