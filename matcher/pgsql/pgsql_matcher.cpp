#include "matcher/pgsql/pgsql_matcher.h"

#include "matcher/packet/byte_order.h"
#include "matcher/packet/record_writer.h"

#include <algorithm>
#include <string_view>

namespace pgsql {
namespace {

// ErrorResponse.
constexpr std::uint8_t kErrorResponse = 'E';

}  // namespace

void pgsql::Write(std::vector<std::uint8_t>& out) const {
    packet::PutBE32(out, Len);
    packet::PutBE16(out, MessageType);
    packet::PutBE16(out, 0);  // reserved: the minor protocol version, 0
    packet::PutAll(out, Name);
    packet::PutU8(out, NameValue);
    packet::PutAll(out, Db);
    packet::PutU8(out, DBValue);
    packet::PutAll(out, Encoding);
    packet::PutAll(out, EncodingValue);
    packet::PutAll(out, DateStyle);
    packet::PutAll(out, DateStyleValue);
    packet::PutAll(out, TimeZone);
    packet::PutAll(out, TimeZoneValue);
    packet::PutAll(out, ExtraDigits);
    packet::PutBE16(out, ExtraDigitsValue);
    packet::PutU8(out, End);
}

std::optional<pgsqlErrResponse2> pgsqlErrResponse2::Read(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < Size) return std::nullopt;
    pgsqlErrResponse2 r;
    r.ResponseType = bytes[0];
    r.Len = packet::BE32(bytes.data() + 1);
    std::copy_n(bytes.begin() + 5, r.Data.size(), r.Data.begin());
    return r;
}

std::unique_ptr<PostgreSQLMatcher> NewPostgreSQLMatcher() {
    // user and database empty: the server refuses the startup before it
    // looks for credentials.
    pgsql msg;
    msg.MessageType = 3;
    msg.Name = packet::FixedText<5>("user");
    msg.Db = packet::FixedText<9>("database");
    msg.Encoding = packet::FixedText<16>("client_encoding");
    msg.EncodingValue = packet::FixedText<5>("UTF8");
    msg.DateStyle = packet::FixedText<10>("DateStyle");
    msg.DateStyleValue = packet::FixedText<4>("ISO");
    msg.TimeZone = packet::FixedText<9>("TimeZone");
    msg.TimeZoneValue = packet::FixedText<11>("Asia/Seoul");
    msg.ExtraDigits = packet::FixedText<19>("extra_float_digits");
    msg.ExtraDigitsValue = 0x3200;  // "2" and its terminator

    // The length field counts the whole message, itself included.
    msg.Len = static_cast<std::uint32_t>(packet::Written(msg).size());

    auto m = std::make_unique<PostgreSQLMatcher>();
    m->AddPacket(packet::Packet::Of(packet::Written(msg)));
    return m;
}

bool PostgreSQLMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    std::optional<pgsqlErrResponse2> r = pgsqlErrResponse2::Read(packet->Buffer);
    if (!r) return false;
    if (r->ResponseType != kErrorResponse) return false;
    // The length counts itself but not the type byte: exactly one message.
    if (static_cast<std::uint32_t>(r->Len + 1) != static_cast<std::uint32_t>(packet->Len)) return false;

    // Fields are a code byte, a text and a zero byte: SFATAL, VFATAL, C28000,
    // M<message>, ... Look at the zero-separated pieces of the first 128
    // bytes of the body.
    std::string_view body(reinterpret_cast<const char*>(r->Data.data()), r->Data.size());
    bool fatal = false, invalidAuthorization = false;
    while (!body.empty()) {
        const std::size_t cut = body.find('\0');
        std::string_view piece = body.substr(0, cut);
        if (piece.find("FATAL") != std::string_view::npos) fatal = true;
        if (piece.find("28000") != std::string_view::npos) invalidAuthorization = true;
        if (cut == std::string_view::npos) break;
        body.remove_prefix(cut + 1);
    }
    return fatal && invalidAuthorization;
}

}  // namespace pgsql
