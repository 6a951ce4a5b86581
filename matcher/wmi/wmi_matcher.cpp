/*
 * Builds two DCE/RPC probes, a bind to the IOXIDResolver interface and a ServerAlive request, each
 * as the 16-byte common header followed by its body with little-endian integers. A reply is judged
 * by its header alone: ReadHeader decodes the first 16 bytes and Match compares packet type and
 * call id with the pair expected for that reply's index.
 */
#include "matcher/wmi/wmi_matcher.h"

#include "matcher/packet/byte_order.h"
#include "matcher/packet/record_writer.h"

namespace wmi {

namespace {

constexpr std::uint8_t kBind = 0x0B, kBindAck = 0x0C, kRequest = 0x00, kResponse = 0x02;
// Distinct call ids tie each reply to its request; on the wire 149 is 95 00 00 00 and 150 is 96 00
// 00 00.
constexpr std::uint32_t kBindCallId = 149, kAliveCallId = 150;

void writeHeader(packet::RecordWriter& w, const DCERPC_DEFAULT& h) {
    w.U8(h.Rpc_ver).U8(h.Rpc_ver_minor).U8(h.Ptype).U8(h.Flags).U32LE(h.Drep);
    w.U16LE(h.Frag_len).U16LE(h.Auth_len).U32LE(h.Call_id);
}

}  // namespace

std::vector<std::uint8_t> Serialize(const DCERPC_DEFAULT& h, const DCERPC_IOXIDResolver& b) {
    packet::RecordWriter w;
    writeHeader(w, h);
    w.U16LE(b.MaxXmitFrag).U16LE(b.MaxRecvFrag).U32LE(b.AssocGroup);
    w.U8(b.NumCtxItem).Bytes(b.UnknownCode).U16LE(b.ContextId).U8(b.NumTransItem).U8(b.UnknownCode2);
    w.Bytes(b.Interfaces).U16LE(b.InterfaceVer).U16LE(b.InterfaceVerMinor);
    w.Bytes(b.TransSyntax).U32LE(b.TransSyntaxVer);
    return w.Take();
}

std::vector<std::uint8_t> Serialize(const DCERPC_DEFAULT& h, const DCERPC_ALIVE& b) {
    packet::RecordWriter w;
    writeHeader(w, h);
    w.U32LE(b.AllocHint).U16LE(b.ContextId).U16LE(b.OpNum);
    return w.Take();
}

DCERPC_DEFAULT ReadHeader(const std::vector<std::uint8_t>& b) {
    // The braces zero every field, overriding the member defaults, so a buffer under 16 bytes
    // yields type 0 and call id 0, which neither expected pair has.
    DCERPC_DEFAULT h{0, 0, 0, 0, 0, 0, 0, 0};
    if (b.size() < kHeaderSize) return h;
    auto le16 = [&](std::size_t at) { return packet::LE16(b.data() + at); };
    auto le32 = [&](std::size_t at) { return packet::LE32(b.data() + at); };
    h.Rpc_ver = b[0];
    h.Rpc_ver_minor = b[1];
    h.Ptype = b[2];
    h.Flags = b[3];
    h.Drep = le32(4);
    h.Frag_len = le16(8);
    h.Auth_len = le16(10);
    // The call id is read little-endian whatever byte order Drep announces.
    h.Call_id = le32(12);
    return h;
}

std::unique_ptr<WMIMatcher> NewWMIMatcher() {
    auto m = std::make_unique<WMIMatcher>();
    DCERPC_DEFAULT bind;
    bind.Ptype = kBind;
    // 16 header bytes plus 56 bytes of bind body; set by hand, so any change to
    // DCERPC_IOXIDResolver must change this too.
    bind.Frag_len = 72;
    bind.Call_id = kBindCallId;
    m->AddPacket(packet::Packet::Of(Serialize(bind, DCERPC_IOXIDResolver{})));
    DCERPC_DEFAULT request;
    request.Ptype = kRequest;
    // 16 header bytes plus 8 bytes of request body.
    request.Frag_len = 24;
    request.Call_id = kAliveCallId;
    m->AddPacket(packet::Packet::Of(Serialize(request, DCERPC_ALIVE{})));
    return m;
}

// Index 0 judges the answer to the bind (bind_ack), index 1 the answer to
// ServerAlive (response); each must carry its request's call id.
bool WMIMatcher::Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    std::uint8_t wantType = 0;
    std::uint32_t wantCallId = 0;
    switch (index) {
        case 0:
            wantType = kBindAck;
            wantCallId = kBindCallId;
            break;
        case 1:
            wantType = kResponse;
            wantCallId = kAliveCallId;
            break;
        default:
            return false;
    }
    DCERPC_DEFAULT h = ReadHeader(packet->Buffer);
    return h.Ptype == wantType && h.Call_id == wantCallId;
}

}  // namespace wmi
