#include "matcher/activedirectory/activedirectory_matcher.h"

#include "matcher/packet/byte_order.h"
#include "matcher/packet/record_writer.h"

namespace activedirectory {

std::vector<std::uint8_t> Serialize(const AD_SEND& r) {
    packet::RecordWriter w;
    w.U8(r.DefaultCode).U8(r.PackLenFlag).U32BE(r.PacketLen);
    w.U8(r.NextType1).U8(r.NextType1Len).U32BE(r.MessageId);
    w.U8(r.ProtocolOp).U8(r.PtPackLenFlag).U32BE(r.PtPacketLen);
    w.U8(r.NextType2).U8(r.NextType2Len);
    w.U8(r.NextType3).U8(r.NextType3Len).U8(r.Scope);
    w.U8(r.NextType4).U8(r.NextType4Len).U8(r.DerefAliases);
    w.U8(r.NextType5).U8(r.NextType5Len).U8(r.SizeLimit);
    w.U8(r.NextType6).U8(r.NextType6Len).U8(r.TimeLimit);
    w.U8(r.NextType7).U8(r.NextType7Len).U8(r.TypesOnly);
    w.U8(r.Filter1).U8(r.PresentLen).Text({r.Present.data(), r.Present.size()});
    w.U8(r.DefaultCode2).U8(r.Pack2LenFlag).U32BE(r.Packet2Len);
    w.U8(r.UnknwonCode8).U8(r.ItemLength).Text({r.AttributeDescription.data(), r.AttributeDescription.size()});
    return w.Take();
}

std::vector<std::uint8_t> Serialize(const AD_QUIT& r) {
    packet::RecordWriter w;
    w.U8(r.DefaultCode).U8(r.PackLenFlag).U32BE(r.PacketLength);
    w.U8(r.NextType1).U8(r.NextTypeLength1).U32BE(r.MessageId);
    w.U8(r.ProtocolOp).U8(r.PtLenFlag).U32BE(r.PtPacketLen);
    return w.Take();
}

AD_RECV ReadRecv(const std::vector<std::uint8_t>& b) {
    AD_RECV r;
    if (b.size() < kADRecvSize) return r;
    auto be16 = [&](std::size_t at) { return packet::BE16(b.data() + at); };
    auto be32 = [&](std::size_t at) { return packet::BE32(b.data() + at); };
    r.DefaultCode = b[0];
    r.PackLenFlag = b[1];
    r.PacketLength = be32(2);
    r.NextType1 = b[6];
    r.NextType1Len = b[7];
    r.MessageId = be16(8);
    r.ProtocolOp = b[10];
    r.PtPackLenFlag = b[11];
    r.PtPacketLen = be32(12);
    r.NextType2 = b[16];
    r.NextType2Len = b[17];
    for (std::size_t i = 0; i < r.UnknwonCode2.size(); ++i) r.UnknwonCode2[i] = b[18 + i];
    for (std::size_t i = 0; i < r.UnknwonCode3.size(); ++i) r.UnknwonCode3[i] = b[24 + i];
    r.TypeLength = b[31];
    return r;
}

std::unique_ptr<ActiveDirectoryMatcher> NewActiveDirectoryMatcher() {
    auto m = std::make_unique<ActiveDirectoryMatcher>();
    m->AddPacket(packet::Packet::Of(Serialize(AD_SEND{})));
    m->AddPacket(packet::Packet::Of(Serialize(AD_QUIT{})));
    return m;
}

// The directory answers the search with a SearchResultEntry first, echoing
// message id 153 in two octets (00 99) behind the four-octet message length.
bool ActiveDirectoryMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    AD_RECV r = ReadRecv(packet->Buffer);
    return r.MessageId == 153 && r.ProtocolOp == 0x64;
}

}  // namespace activedirectory
