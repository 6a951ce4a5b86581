#include "matcher/netbios/netbios_matcher.h"

#include "matcher/packet/record_writer.h"

namespace netbios {

namespace {

std::uint16_t unit(char first, char second) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(second) << 8 | static_cast<std::uint8_t>(first));
}

constexpr std::uint8_t kPositiveSessionResponse = 0x82;
constexpr std::uint8_t kNegativeSessionResponse = 0x83;

}  // namespace

EncodedName ProbeName() {
    EncodedName n{};
    n[0] = unit('F', 'B');
    n[1] = unit('F', 'K');
    for (std::size_t i = 2; i < n.size(); ++i) n[i] = unit('C', 'A');
    return n;
}

netBios SessionRequest() {
    netBios r;
    r.CalledName = ProbeName();
    r.CallingName = ProbeName();
    return r;
}

std::vector<std::uint8_t> Serialize(const netBios& r) {
    packet::RecordWriter w;
    w.U8(r.MsgType).U8(r.Flags).U16LE(r.Length).U8(r.CalledNameLen);
    for (auto u : r.CalledName) w.U16LE(u);
    w.U8(r.CalledNameEnd).U8(r.CallingNameLen);
    for (auto u : r.CallingName) w.U16LE(u);
    w.U8(r.CallingNameEnd);
    return w.Take();
}

std::unique_ptr<NetBiosMatcher> NewNetBiosMatcher() {
    auto m = std::make_unique<NetBiosMatcher>();
    m->AddPacket(packet::Packet::Of(Serialize(SessionRequest())));
    return m;
}

// A session service answers a SESSION REQUEST with a NEGATIVE SESSION
// RESPONSE when it does not hold the called name, or with a POSITIVE SESSION
// RESPONSE when it holds it or accepts any called name (many file servers
// do). A RETARGET response, a keep-alive or anything else is not a session
// service answering for itself.
bool NetBiosMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr || packet->Buffer.size() < kNetBiosSize) return false;
    std::uint8_t type = packet->Buffer[0];
    return type == kNegativeSessionResponse || type == kPositiveSessionResponse;
}

}  // namespace netbios
