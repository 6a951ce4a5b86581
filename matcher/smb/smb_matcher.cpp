#include "matcher/smb/smb_matcher.h"

#include "matcher/packet/byte_order.h"
#include "matcher/packet/record_writer.h"

namespace smb {

namespace {

template <std::size_t N>
void writeDialect(packet::RecordWriter& w, const Dialect<N>& d) {
    w.U8(d.Bf).Text({d.Name.data(), d.Name.size()});
}

}  // namespace

std::vector<std::uint8_t> Serialize(const smb& r) {
    packet::RecordWriter w;
    w.U8(r.NetBios.MsgType).Bytes(r.NetBios.MsgLength);
    w.Bytes(r.Component).U8(r.SmbCommand).Bytes(r.NtStatus).U8(r.Flags).U16LE(r.Flags2);
    w.U16LE(r.ProcessId).U64LE(r.Signature).U16LE(r.Reserved).U16LE(r.Tid).U16LE(r.Pid);
    w.U16LE(r.Uid).U16LE(r.Mid).U8(r.Wct).U16LE(r.Bcc);
    writeDialect(w, r.D1);
    writeDialect(w, r.D2);
    writeDialect(w, r.D3);
    writeDialect(w, r.D4);
    writeDialect(w, r.D5);
    writeDialect(w, r.D6);
    return w.Take();
}

std::unique_ptr<SMBMatcher> NewSMBMatcher() {
    auto m = std::make_unique<SMBMatcher>();
    m->AddPacket(packet::Packet::Of(Serialize(smb{})));
    return m;
}

// The read must hold exactly one session message (4 header bytes plus the
// 24-bit length it declares), and its protocol id must read "SMB" after the
// 0xFF of SMB1 or the 0xFE of SMB2.
bool SMBMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    const auto& b = packet->Buffer;
    if (b.size() < kSmbSize) return false;
    const std::int64_t length = packet::BE24(b.data() + 1);
    if (length + 4 != packet->Len) return false;
    auto smbAt = [&](std::size_t at) { return b[at] == 'S' && b[at + 1] == 'M' && b[at + 2] == 'B'; };
    return smbAt(4) || smbAt(5);
}

}  // namespace smb
