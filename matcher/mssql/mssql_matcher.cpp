#include "matcher/mssql/mssql_matcher.h"

#include "matcher/packet/byte_order.h"
#include "matcher/packet/record_writer.h"

#include <algorithm>

namespace mssql {
namespace {

constexpr std::uint8_t kTypePrelogin = 0x12;
constexpr std::uint8_t kTypeResponse = 0x04;  // tabular result: the server's answer
constexpr std::uint8_t kStatusEOM = 0x01;
constexpr std::size_t kHeaderSize = 8;

// PRELOGIN option tokens.
constexpr std::uint8_t kTokenVersion = 0x00;
constexpr std::uint8_t kTokenEncryption = 0x01;
constexpr std::uint8_t kTokenTraceId = 0x05;
constexpr std::uint8_t kTokenTerminator = 0xFF;

// Values of the ENCRYPTION option.
constexpr std::uint8_t kEncryptOff = 0;
constexpr std::uint8_t kEncryptOn = 1;
constexpr std::uint8_t kEncryptNotSup = 2;
constexpr std::uint8_t kEncryptReq = 3;

}  // namespace

void PreloginMsg::Write(std::vector<std::uint8_t>& out) const {
    packet::PutU8(out, VersionToken);
    packet::PutBE16(out, VersionOffset);
    packet::PutBE16(out, VersionLength);
    packet::PutU8(out, EncryptionToken);
    packet::PutBE16(out, EncryptionOffset);
    packet::PutBE16(out, EncryptionLength);
    packet::PutU8(out, TraceIdToken);
    packet::PutBE16(out, TraceIdOffset);
    packet::PutBE16(out, TraceIdLength);
    packet::PutU8(out, Terminator);
    out.insert(out.end(), Options.begin(), Options.end());
    out.insert(out.end(), TraceId.begin(), TraceId.end());
}

void mssql::Write(std::vector<std::uint8_t>& out) const {
    packet::PutU8(out, Type_);
    packet::PutU8(out, Status);
    packet::PutBE16(out, Length);
    packet::PutBE16(out, Channel);
    packet::PutU8(out, PacketNum);
    packet::PutU8(out, Window);
    Prelogin.Write(out);
}

std::optional<mssqlResponse> mssqlResponse::Read(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < Size) return std::nullopt;
    mssqlResponse r;
    r.Type_ = bytes[0];
    r.Status = bytes[1];
    r.Length = packet::BE16(bytes.data() + 2);
    r.Channel = packet::BE16(bytes.data() + 4);
    r.PacketNum = bytes[6];
    r.Window = bytes[7];
    std::copy_n(bytes.begin() + kHeaderSize, r.PreLoginResp.Msg.size(), r.PreLoginResp.Msg.begin());
    return r;
}

std::unique_ptr<MSSqlMatcher> NewMSSqlMatcher() {
    mssql p;
    p.Type_ = kTypePrelogin;
    p.Status = kStatusEOM;
    // Option table of three entries and its terminator: 16 bytes, so the
    // version data starts at 16, the encryption byte at 22, the trace id at
    // 23. Version 0.0.0.0, encryption off, trace id zero.
    p.Prelogin.VersionToken = kTokenVersion;
    p.Prelogin.VersionOffset = 16;
    p.Prelogin.VersionLength = 6;
    p.Prelogin.EncryptionToken = kTokenEncryption;
    p.Prelogin.EncryptionOffset = 22;
    p.Prelogin.EncryptionLength = 1;
    p.Prelogin.TraceIdToken = kTokenTraceId;
    p.Prelogin.TraceIdOffset = 23;
    p.Prelogin.TraceIdLength = 36;
    p.Prelogin.Terminator = kTokenTerminator;

    // The header's length covers the whole packet, header included.
    p.Length = static_cast<std::uint16_t>(packet::Written(mssql{}).size());

    auto m = std::make_unique<MSSqlMatcher>();
    m->AddPacket(packet::Packet::Of(packet::Written(p)));
    return m;
}

bool MSSqlMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    std::optional<mssqlResponse> r = mssqlResponse::Read(packet->Buffer);
    if (!r) return false;
    if (r->Type_ != kTypeResponse) return false;
    // Exactly one whole packet was received.
    if (r->Length != static_cast<std::uint16_t>(packet->Len)) return false;
    // A packet no longer than its header has no payload and so no last
    // payload byte. A longer one than the 256 payload bytes read above is
    // still judged by its last byte, as long as that byte was received.
    if (r->Length <= kHeaderSize) return false;
    const std::size_t last = r->Length - 1u;
    if (last >= packet->Buffer.size() || static_cast<std::int64_t>(last) >= packet->Len) return false;

    // The last byte of the response, taken as an ENCRYPTION option value.
    const std::uint8_t enc =
        last < mssqlResponse::Size ? r->PreLoginResp.Msg[last - kHeaderSize] : packet->Buffer[last];
    switch (enc) {
        case kEncryptOff:
        case kEncryptNotSup:
            return true;
        case kEncryptOn:
        case kEncryptReq: {
            std::lock_guard lock(mu);
            isSSL = true;
            return true;
        }
        default:
            return false;
    }
}

std::string MSSqlMatcher::ServiceName() {
    std::lock_guard lock(mu);
    return isSSL ? "SQL Server (SSL)" : "SQL Server";
}

bool MSSqlMatcher::IsSSL() {
    std::lock_guard lock(mu);
    return isSSL;
}

}  // namespace mssql
