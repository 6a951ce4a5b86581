#include "matcher/mysql/mysql_matcher.h"

#include "matcher/packet/byte_order.h"

#include <algorithm>
#include <string_view>

namespace mysql {
namespace {

// Protocol byte of an Initial Handshake (10, or 9 before 3.22) and the marker
// of an ERR packet.
constexpr std::uint8_t kHandshakeV10 = 10;
constexpr std::uint8_t kHandshakeV9 = 9;
constexpr std::uint8_t kErrMarker = 0xFF;

// The range of server error codes (ER_*) that a refusal is taken from,
// 1040 "Too many connections" and 1130 "Host ... is not allowed" among them.
constexpr std::uint16_t kMinErrCode = 1000;
constexpr std::uint16_t kMaxErrCode = 1727;

// CLIENT_SSL in the lower capability flags.
constexpr std::uint16_t kCapabilitySSL = 0x0800;

}  // namespace

std::optional<mySql> mySql::Read(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < Size) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    mySql r;
    r.Payload.PacketLength = packet::LE24(p);
    r.Payload.PacketNumber = p[3];
    r.Protocol = p[4];
    std::copy_n(p + 5, sizeof r.Version, r.Version);
    r.TreadId = packet::LE32(p + 261);
    std::copy_n(p + 265, sizeof r.Salt1, r.Salt1);
    r.ServerCapa = packet::LE16(p + 274);
    r.ServerLang = p[276];
    r.ServerStat = packet::LE16(p + 277);
    r.ExtServerCapa = packet::LE16(p + 279);
    r.AuthPlugLen = p[281];
    // 282..291: reserved, ten bytes
    std::copy_n(p + 292, sizeof r.Salt2, r.Salt2);
    std::copy_n(p + 305, sizeof r.AuthPlugName, r.AuthPlugName);
    return r;
}

bool MySqlMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr || packet->Buffer.empty()) return false;
    std::optional<mySql> r = mySql::Read(packet->Buffer);
    if (!r) return false;
    // Exactly one whole packet, header included.
    if (packet->Len != static_cast<std::int64_t>(r->Payload.PacketLength) + 4) return false;

    switch (r->Protocol) {
        case kHandshakeV10:
        case kHandshakeV9: {
            std::lock_guard lock(mu);
            checkSSL(*packet);
            return true;
        }
        case kErrMarker: {
            // ERR packet: 2-byte error code, then (protocol 4.1) '#' and a
            // five-character SQL state, then the message.
            const std::uint16_t code = packet::LE16(r->Version);
            if (code < kMinErrCode || code > kMaxErrCode) return false;
            std::string_view msg(reinterpret_cast<const char*>(r->Version + 2), sizeof r->Version - 2);
            const auto first = msg.find_first_not_of('\0');
            msg = first == std::string_view::npos ? std::string_view() : msg.substr(first);
            msg = msg.substr(0, msg.find_last_not_of('\0') + 1);
            std::lock_guard lock(mu);
            isErrResp = true;
            errCode = code;
            errMsg.assign(msg);
            return true;
        }
        default:
            return false;
    }
}

void MySqlMatcher::checkSSL(const packet::Packet& packet) {
    if (packet.Len < 0 || packet.Buffer.size() < static_cast<std::size_t>(packet.Len)) return;
    std::span<const std::uint8_t> got(packet.Buffer.data(), static_cast<std::size_t>(packet.Len));

    // Handshake: protocol byte at 4, NUL-terminated server version from 5.
    constexpr std::size_t versionAt = 5;
    std::size_t end = versionAt;
    while (end < got.size() && got[end] != 0) ++end;
    version = got.size() > versionAt ? std::string(got.begin() + versionAt, got.begin() + end) : std::string();

    // Behind the version's NUL: 4-byte connection id, 8 bytes of auth data,
    // 1 filler byte, then the lower 2 bytes of the capability flags. A
    // greeting that ends before them says nothing about SSL.
    const std::size_t v = version.size();
    if (v + 21 > got.size()) return;
    if (packet::LE16(got.data() + v + 19) & kCapabilitySSL) isSSL = true;
}

std::string MySqlMatcher::ServiceName() {
    std::lock_guard lock(mu);
    if (isErrResp) return "MySQL(Err-" + std::to_string(errCode) + " : " + errMsg + ")";
    if (isSSL) return "MySQL-" + version + "(SSL)";
    return "MySQL(" + version + ")";
}

std::string MySqlMatcher::Version() {
    std::lock_guard lock(mu);
    return version;
}
bool MySqlMatcher::IsSSL() {
    std::lock_guard lock(mu);
    return isSSL;
}
bool MySqlMatcher::IsErrResp() {
    std::lock_guard lock(mu);
    return isErrResp;
}
std::int64_t MySqlMatcher::ErrCode() {
    std::lock_guard lock(mu);
    return errCode;
}
std::string MySqlMatcher::ErrMsg() {
    std::lock_guard lock(mu);
    return errMsg;
}

}  // namespace mysql
