#include "matcher/ldap/ldap_matcher.h"

#include <algorithm>
#include <optional>

#include "matcher/packet/record_writer.h"

namespace ldap {

std::vector<std::uint8_t> Serialize(const LDAP_SEND& r) {
    packet::RecordWriter w;
    w.U8(r.DefaultCode).U8(r.PacketLength).U8(r.NextType1).U8(r.NextTypeLength1).U8(r.MessageId);
    w.U8(r.ProtocolOp).U8(r.ProtocolOpLength).U8(r.NextType2).U8(r.NextTypeLength2).U8(r.Version);
    w.U8(r.NextType3).U8(r.NextTypeLength3).U8(r.Auth).U8(r.AuthLength);
    return w.Take();
}

std::vector<std::uint8_t> Serialize(const LDAP_QUIT& r) {
    packet::RecordWriter w;
    w.U8(r.DefaultCode).U8(r.UnknwonCode1).U32BE(r.PacketLength);
    w.U8(r.NextType1).U8(r.NextTypeLength1).U8(r.MessageId).U8(r.ProtocolOp).U8(r.protocolOpLength);
    return w.Take();
}

std::unique_ptr<LDAPMatcher> NewLDAPMatcher() {
    auto m = std::make_unique<LDAPMatcher>();
    m->AddPacket(packet::Packet::Of(Serialize(LDAP_SEND{})));
    m->AddPacket(packet::Packet::Of(Serialize(LDAP_QUIT{})));
    return m;
}

namespace {

// A BER reader over the received bytes. Each element read must lie wholly
// within the bytes received and within the element that contains it; the
// contents of the outermost elements may run past the end of what arrived,
// as long as the octets judged are there.
class BerReader {
public:
    BerReader(const std::uint8_t* data, std::size_t end) : data_(data), end_(end) {}

    // Tag and length of the element at the current position; afterwards the
    // position is the first contents octet. The contents end is clipped to
    // `limit`, the end of the enclosing element.
    struct Header {
        std::uint8_t tag;
        std::uint64_t length;
        std::uint64_t contentsEnd;  // declared end, not clipped
    };
    std::optional<Header> Next(std::uint64_t limit) {
        if (pos_ + 2 > std::min<std::uint64_t>(end_, limit)) return std::nullopt;
        std::uint8_t tag = data_[pos_++];
        std::uint8_t first = data_[pos_++];
        std::uint64_t length = first;
        if (first & 0x80) {
            // Long form: 0x81 to 0x84 give the count of length octets that
            // follow; 0x80 (indefinite) is not allowed in LDAP.
            int count = first & 0x7F;
            if (count < 1 || count > 4) return std::nullopt;
            if (pos_ + static_cast<std::uint64_t>(count) > std::min<std::uint64_t>(end_, limit)) {
                return std::nullopt;
            }
            length = 0;
            for (int i = 0; i < count; ++i) length = (length << 8) | data_[pos_++];
        }
        std::uint64_t contentsEnd = pos_ + length;
        if (contentsEnd > limit) return std::nullopt;
        return Header{tag, length, contentsEnd};
    }

    // The contents octets of a primitive element, all of which must have arrived.
    std::optional<std::pair<std::size_t, std::size_t>> Contents(const Header& h) {
        if (h.contentsEnd > end_) return std::nullopt;
        auto start = static_cast<std::size_t>(pos_);
        pos_ = h.contentsEnd;
        return std::make_pair(start, static_cast<std::size_t>(h.length));
    }

    const std::uint8_t* data() const { return data_; }

private:
    const std::uint8_t* data_;
    std::uint64_t end_;
    std::uint64_t pos_ = 0;
};

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kEnumerated = 0x0A;
constexpr std::uint8_t kBindResponse = 0x61;  // [APPLICATION 1], constructed
constexpr std::uint8_t kBindMessageId = 0x99;
constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

}  // namespace

// A BindResponse to our bind is LDAPMessage ::= SEQUENCE { messageID INTEGER,
// bindResponse [APPLICATION 1] SEQUENCE { resultCode ENUMERATED, ... } }.
// Servers choose between short and long-form lengths freely (some write every
// length with four octets), so the message is walked rather than read at
// fixed offsets.
bool LDAPMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr || packet->Len <= 0) return false;
    std::size_t received = std::min<std::size_t>(static_cast<std::size_t>(packet->Len), packet->Buffer.size());
    BerReader ber(packet->Buffer.data(), received);

    auto message = ber.Next(kNoLimit);
    if (!message || message->tag != kSequence) return false;
    const std::uint64_t messageEnd = message->contentsEnd;

    // The message id is echoed as we sent it: the one octet 0x99.
    auto id = ber.Next(messageEnd);
    if (!id || id->tag != kInteger || id->length != 1) return false;
    auto idOctets = ber.Contents(*id);
    if (!idOctets || ber.data()[idOctets->first] != kBindMessageId) return false;

    auto op = ber.Next(messageEnd);
    if (!op || op->tag != kBindResponse) return false;

    auto result = ber.Next(op->contentsEnd);
    if (!result || result->tag != kEnumerated || result->length < 1 || result->length > 4) return false;
    auto resultOctets = ber.Contents(*result);
    if (!resultOctets) return false;
    // resultCode success (0), in however many octets it was written.
    for (std::size_t i = 0; i < resultOctets->second; ++i) {
        if (ber.data()[resultOctets->first + i] != 0) return false;
    }
    return true;
}

}  // namespace ldap
