/*
 * Three TCP protocol fakes, each a per-connection function run as a TcpPeer script: an LDAP
 * directory answering binds and root DSE searches, a DCE/RPC object exporter answering binds and
 * ServerAlive requests, and a NetBIOS session service that accepts or refuses a called name. Each
 * handler loops reading one framed message at a time from the PeerSocket, parses it with small BER
 * or little-endian readers, sends a reply built by matching encoders, and returns, which closes
 * the connection, on malformed or unexpected input. State for one connection lives in locals;
 * counters over all connections are atomics the fake classes share with their scripts through
 * shared_ptr.
 */
#include "tests/support/windows_fakes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace testing_support {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- BER (LDAP)

struct Tlv {
    std::uint8_t tag;
    std::string_view value;
    std::size_t next;  // offset after the element
};

// Reads one BER element at pos: lengths below 0x80 directly, long form 0x81..0x84 as that many
// big-endian octets, so "04 82 01 00" gives length 256. A 0x80 length octet or a length running
// past the data gives nullopt; value is a view into data.
std::optional<Tlv> parseTlv(std::string_view data, std::size_t pos) {
    if (pos + 2 > data.size()) return std::nullopt;
    auto tag = static_cast<std::uint8_t>(data[pos++]);
    std::size_t length = static_cast<std::uint8_t>(data[pos++]);
    if (length & 0x80) {
        std::size_t count = length & 0x7F;
        if (count < 1 || count > 4 || pos + count > data.size()) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = length << 8 | static_cast<std::uint8_t>(data[pos++]);
    }
    if (pos + length > data.size()) return std::nullopt;
    return Tlv{tag, data.substr(pos, length), pos + length};
}

// Sign-extends the first octet, then shifts in the rest big-endian: "ff 01" gives -1*256+1 = -255.
// Empty contents or more than eight octets read as 0.
std::int64_t berInteger(std::string_view v) {
    if (v.empty() || v.size() > 8) return 0;
    std::int64_t x = static_cast<std::int8_t>(v[0]);  // sign of the first octet
    for (std::size_t i = 1; i < v.size(); ++i) x = x * 256 + static_cast<std::uint8_t>(v[i]);
    return x;
}

// Minimal two's-complement contents of an INTEGER.
std::string berIntegerContents(std::int64_t x) {
    // Writes all eight octets big-endian, then drops a leading 0x00 or 0xFF while the next octet
    // carries the same sign bit: 5 ends as "05", 128 as "00 80" and -1 as "ff".
    std::string out;
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(static_cast<std::uint64_t>(x) >> (8 * i)));
    while (out.size() > 1) {
        auto a = static_cast<std::uint8_t>(out[0]), b = static_cast<std::uint8_t>(out[1]);
        if ((a == 0x00 && !(b & 0x80)) || (a == 0xFF && (b & 0x80))) out.erase(0, 1);
        else break;
    }
    return out;
}

// The directory writes the length of every constructed element in the long
// form with four octets, and primitive lengths in the shortest form.
std::string tlv(std::uint8_t tag, std::string_view contents) {
    std::string out(1, static_cast<char>(tag));
    std::size_t n = contents.size();
    // Bit 0x20 marks a constructed tag in BER, so sequences, sets and the op elements holding
    // others take 0x84 and four length octets; primitive ones use short form or 0x81/0x82 with one
    // or two octets.
    if (tag & 0x20) {
        out.push_back('\x84');
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>(n >> (8 * i)));
    } else if (n < 0x80) {
        out.push_back(static_cast<char>(n));
    } else if (n < 0x100) {
        out += {'\x81', static_cast<char>(n)};
    } else {
        out += {'\x82', static_cast<char>(n >> 8), static_cast<char>(n)};
    }
    out.append(contents);
    return out;
}

// Wraps the message id INTEGER and the op element in the outer SEQUENCE, so each call yields one
// complete LDAPMessage.
std::string ldapMessage(std::int64_t id, std::uint8_t op, std::string_view contents) {
    return tlv(0x30, tlv(0x02, berIntegerContents(id)) + tlv(op, contents));
}

// LDAPResult contents: an ENUMERATED result code, an empty matched DN and the diagnostic text;
// callers wrap it in the response op tag.
std::string ldapResult(int code, std::string_view diagnostic) {
    return tlv(0x0A, berIntegerContents(code)) + tlv(0x04, "") + tlv(0x04, diagnostic);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Built once as a function-local static; its order is the order attributes appear in the search
// entry, and types keep their case while matching uses lowercased copies.
const std::vector<std::pair<std::string, std::vector<std::string>>>& rootDse() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> attrs{
        {"currentTime", {"20261215084500.0Z"}},
        {"defaultNamingContext", {"DC=corp,DC=test"}},
        {"dnsHostName", {"dc1.corp.test"}},
        {"supportedCapabilities",
         {"1.2.840.113556.1.4.800", "1.2.840.113556.1.4.1670", "1.2.840.113556.1.4.1791",
          "1.2.840.113556.1.4.1935", "1.2.840.113556.1.4.2080", "1.2.840.113556.1.4.2237"}},
        {"supportedLDAPVersion", {"3", "2"}},
        {"isGlobalCatalogReady", {"TRUE"}},
    };
    return attrs;
}

constexpr std::string_view kBindFirst =
    "000004DC: LdapErr: DSID-0C090A5C, comment: In order to perform this operation a successful bind must be "
    "completed on the connection., data 0, v4563";

// One LDAPMessage from the socket, or nothing when the peer went away or
// sent something that is not one.
std::optional<std::string> readLdapMessage(PeerSocket& s) {
    // The 10 s wait covers idle time between requests; the length octets and contents then get 5 s
    // per read. Only the contents after the outer SEQUENCE header are returned, so parsing starts
    // at the message id.
    std::string head = s.RecvExactly(2, 10s);
    if (head.size() < 2 || head[0] != '\x30') return std::nullopt;
    std::size_t length = static_cast<std::uint8_t>(head[1]);
    std::string lengthOctets;
    if (length & 0x80) {
        std::size_t count = length & 0x7F;
        if (count < 1 || count > 4) return std::nullopt;
        lengthOctets = s.RecvExactly(count, 5s);
        if (lengthOctets.size() != count) return std::nullopt;
        length = 0;
        for (char c : lengthOctets) length = length << 8 | static_cast<std::uint8_t>(c);
    }
    // Caps the contents at 1 << 20 octets before reading them.
    if (length > 1 << 20) return std::nullopt;
    std::string contents = s.RecvExactly(length, 5s);
    if (contents.size() != length) return std::nullopt;
    return contents;
}

void directoryConnection(PeerSocket& s, std::atomic<int>& unbinds) {
    // Per connection: an anonymous bind sets it and nothing clears it, so a later refused bind
    // leaves it set.
    bool bound = false;
    for (;;) {
        auto contents = readLdapMessage(s);
        if (!contents) return;
        // A message must start with an INTEGER id (tag 0x02) followed by an op element; anything
        // else closes the connection without a reply.
        auto id = parseTlv(*contents, 0);
        if (!id || id->tag != 0x02) return;
        auto op = parseTlv(*contents, id->next);
        if (!op) return;
        std::int64_t msgId = berInteger(id->value);
        switch (op->tag) {
            case 0x60: {  // BindRequest: version, name, authentication
                auto version = parseTlv(op->value, 0);
                auto name = version ? parseTlv(op->value, version->next) : std::nullopt;
                auto auth = name ? parseTlv(op->value, name->next) : std::nullopt;
                if (!auth) return;
                // Anonymous means an empty name and simple authentication (context tag 0x80) with
                // an empty password; version and name are present here because auth only parses
                // after both.
                bool anonymous = name->value.empty() && auth->tag == 0x80 && auth->value.empty();
                // Version is checked before credentials: result 2 for anything but 2 or 3, then 0
                // for anonymous, and 49 for any other credentials.
                if (berInteger(version->value) != 3 && berInteger(version->value) != 2) {
                    s.Send(ldapMessage(msgId, 0x61, ldapResult(2, "00002028: LdapErr: DSID-0C0910A2, "
                                                                  "comment: unsupported protocol version")));
                } else if (anonymous) {
                    bound = true;
                    s.Send(ldapMessage(msgId, 0x61, ldapResult(0, "")));
                } else {
                    s.Send(ldapMessage(msgId, 0x61,
                                       ldapResult(49, "8009030C: LdapErr: DSID-0C09041C, comment: "
                                                      "AcceptSecurityContext error, data 52e, v4563")));
                }
                break;
            }
            case 0x63: {  // SearchRequest
                auto base = parseTlv(op->value, 0);
                if (!base) return;
                // Only the empty base, the root DSE, can be read before a bind; another base gets
                // result 1 with kBindFirst. Once bound, any base gets the same root DSE entry.
                if (!base->value.empty() && !bound) {
                    s.Send(ldapMessage(msgId, 0x65, ldapResult(1, kBindFirst)));
                    break;
                }
                // Skip scope, derefAliases, sizeLimit, timeLimit, typesOnly, filter.
                std::size_t pos = base->next;
                // Six elements follow the base; the filter among them is skipped unread.
                for (int i = 0; i < 6; ++i) {
                    auto f = parseTlv(op->value, pos);
                    if (!f) return;
                    pos = f->next;
                }
                std::vector<std::string> wanted;
                // The attribute list is optional; each name is lowercased so "DNSHostName" and
                // "dnshostname" select the same attribute.
                if (auto list = parseTlv(op->value, pos)) {
                    for (std::size_t p = 0; p < list->value.size();) {
                        auto a = parseTlv(list->value, p);
                        if (!a) return;
                        wanted.push_back(lower(a->value));
                        p = a->next;
                    }
                }
                // No list, an empty one or a "*" in it returns every attribute; otherwise only the
                // named ones in rootDse order, and unknown names are dropped without error.
                bool all = wanted.empty() || std::find(wanted.begin(), wanted.end(), "*") != wanted.end();
                std::string attributes;
                for (const auto& [type, values] : rootDse()) {
                    if (!all && std::find(wanted.begin(), wanted.end(), lower(type)) == wanted.end()) continue;
                    std::string set;
                    for (const auto& v : values) set += tlv(0x04, v);
                    attributes += tlv(0x30, tlv(0x04, type) + tlv(0x31, set));
                }
                // The entry and the done message leave in one write.
                std::string reply = ldapMessage(msgId, 0x64, tlv(0x04, "") + tlv(0x30, attributes));
                // The done message reuses the search's id with result 0.
                reply += ldapMessage(msgId, 0x65, ldapResult(0, ""));
                s.Send(reply);
                break;
            }
            case 0x42:  // UnbindRequest: the server closes the connection.
                // Returning lets the PeerSocket destructor close the socket, and the counter is
                // already incremented by then.
                ++unbinds;
                return;
            default:
                // Notice of Disconnection (RFC 4511 4.4.1): message id 0,
                // an ExtendedResponse with protocolError, then the close.
                s.Send(ldapMessage(0, 0x78, ldapResult(2, "00000057: LdapErr: DSID-0C090F9E, comment: "
                                                          "Error decoding ldap message, data 0, v4563") +
                                                tlv(0x8A, "1.3.6.1.4.1.1466.20036")));
                return;
        }
    }
}

// ------------------------------------------------------------- DCE/RPC (WMI)

constexpr std::array<std::uint8_t, 16> kIOXIDResolver{0xc4, 0xfe, 0xfc, 0x99, 0x60, 0x52, 0x1b, 0x10,
                                                      0xbb, 0xcb, 0x00, 0xaa, 0x00, 0x21, 0x34, 0x7a};
// Compared against each offered transfer syntax and echoed in every acceptance.
constexpr std::array<std::uint8_t, 16> kNdr{0x04, 0x5d, 0x88, 0x8a, 0xeb, 0x1c, 0xc9, 0x11,
                                            0x9f, 0xe8, 0x08, 0x00, 0x2b, 0x10, 0x48, 0x60};

// Little-endian writer: u16 and u32 build on u8 by shifting, so u32(0x10) appends "10 00 00 00";
// calls chain through the returned reference.
struct Le {
    std::string out;
    Le& u8(std::uint32_t v) {
        out.push_back(static_cast<char>(v));
        return *this;
    }
    Le& u16(std::uint32_t v) { return u8(v).u8(v >> 8); }
    Le& u32(std::uint32_t v) { return u16(v).u16(v >> 16); }
    Le& bytes(const std::array<std::uint8_t, 16>& b) {
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
        return *this;
    }
};

// Little-endian readers at offset `at`; callers check the size before each read.
std::uint32_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// Header of 16 octets: version 5.0, the PDU type, flags 0x03, data representation 0x10 and three
// zero octets, the fragment length counting the header, a zero auth length and the call id.
std::string pdu(std::uint8_t type, std::uint32_t callId, const std::string& body) {
    Le h;
    h.u8(5).u8(0).u8(type).u8(0x03).u32(0x10).u16(static_cast<std::uint32_t>(16 + body.size())).u16(0).u32(callId);
    return h.out + body;
}

// Fault body: allocation hint 32, context id, zero cancel count, a reserved octet, the status and
// four zero octets, sent as type 0x03 under the request's call id.
std::string fault(std::uint32_t callId, std::uint32_t contextId, std::uint32_t status) {
    Le b;
    b.u32(32).u16(contextId).u8(0).u8(0).u32(status).u32(0);
    return pdu(0x03, callId, b.out);
}

void exporterConnection(PeerSocket& s, std::atomic<int>& alives) {
    constexpr std::uint32_t kNcaOpRangeError = 0x1c010002, kNcaUnknownIf = 0x1c010003, kBadStubData = 0x000006f7;
    // Context accepted on this connection; requests on any other context id get kNcaUnknownIf.
    std::optional<std::uint32_t> boundContext;
    for (;;) {
        std::string head = s.RecvExactly(16, 10s);
        // Requires version 5.0 and the same data representation octet 0x10 that pdu writes.
        if (head.size() < 16 || head[0] != 5 || head[1] != 0 || head[4] != 0x10) return;
        std::uint32_t fragLen = le16(head, 8), callId = le32(head, 12);
        // A fragment length below the header size would make fragLen - 16 wrap around.
        if (fragLen < 16) return;
        std::string body = s.RecvExactly(fragLen - 16, 5s);
        if (body.size() != fragLen - 16) return;
        auto type = static_cast<std::uint8_t>(head[2]);
        if (type == 0x0B) {  // bind
            if (body.size() < 12) return;
            // The client's sizes are capped at 5840 each; a zero association group is replaced by
            // a fixed nonzero one, otherwise echoed.
            std::uint32_t maxXmit = std::min<std::uint32_t>(le16(body, 0), 5840);
            std::uint32_t maxRecv = std::min<std::uint32_t>(le16(body, 2), 5840);
            std::uint32_t group = le32(body, 4) ? le32(body, 4) : 0x0001f0a3;
            // Context count is body[8] and the list starts at 12. Each item is 24 octets (context
            // id, transfer count, abstract syntax uuid at +4 and a version word at +20 that must
            // be zero), followed by 20 octets per transfer syntax.
            std::size_t count = static_cast<std::uint8_t>(body[8]), pos = 12;
            Le results;
            for (std::size_t i = 0; i < count; ++i) {
                if (pos + 24 > body.size()) return;
                std::uint32_t contextId = le16(body, pos);
                std::size_t transfers = static_cast<std::uint8_t>(body[pos + 2]);
                bool abstractOk = std::equal(kIOXIDResolver.begin(), kIOXIDResolver.end(), body.begin() + pos + 4,
                                             [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }) &&
                                  le32(body, pos + 20) == 0;
                pos += 24;
                bool ndrOk = false;
                for (std::size_t t = 0; t < transfers; ++t) {
                    if (pos + 20 > body.size()) return;
                    // One matching transfer syntax with version 2 suffices, whatever else is
                    // offered.
                    ndrOk = ndrOk || (std::equal(kNdr.begin(), kNdr.end(), body.begin() + pos,
                                                 [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }) &&
                                      le32(body, pos + 16) == 2);
                    pos += 20;
                }
                if (abstractOk && ndrOk) {
                    // A later accepted context replaces the earlier one, so only the last accepted
                    // id is served.
                    boundContext = contextId;
                    results.u16(0).u16(0).bytes(kNdr).u32(2);  // acceptance
                } else {
                    // provider rejection: abstract syntax (1) or transfer syntaxes (2) not supported
                    std::array<std::uint8_t, 16> none{};
                    results.u16(2).u16(abstractOk ? 2 : 1).bytes(none).u32(0);
                }
            }
            Le ack;
            ack.u16(maxXmit).u16(maxRecv).u32(group);
            // Secondary address of length 4 including its NUL, then padding to a 4-octet boundary
            // counted from the header: 16 + 8 + 2 + 4 = 30 gets two zero octets.
            ack.u16(4).out += std::string("135\0", 4);  // secondary address: the endpoint mapper port
            while ((16 + ack.out.size()) % 4 != 0) ack.u8(0);
            // Result count and three reserved octets precede the results, one per context in
            // request order.
            ack.u8(static_cast<std::uint32_t>(count)).u8(0).u16(0);
            s.Send(pdu(0x0C, callId, ack.out + results.out));
        } else if (type == 0x00) {  // request
            if (body.size() < 8) return;
            // Allocation hint at 0, context id at 4 and opnum at 6; the stub data is not read.
            std::uint32_t contextId = le16(body, 4), opnum = le16(body, 6);
            if (!boundContext || *boundContext != contextId) {
                s.Send(fault(callId, contextId, kNcaUnknownIf));
            } else if (opnum == 3) {  // ServerAlive: only the error_status_t comes back
                ++alives;
                Le r;
                // Allocation hint 4, context id, cancel count, reserved, then a zero
                // error_status_t as the only stub data.
                r.u32(4).u16(contextId).u8(0).u8(0).u32(0);
                s.Send(pdu(0x02, callId, r.out));
            } else if (opnum <= 5) {
                s.Send(fault(callId, contextId, kBadStubData));
            } else {
                s.Send(fault(callId, contextId, kNcaOpRangeError));
            }
        } else {
            // Any PDU type other than bind or request closes the connection.
            return;
        }
    }
}

// ------------------------------------------------------------ NetBIOS session

// First-level decoding of an encoded NetBIOS name (RFC 1001 14.1).
std::optional<std::string> decodeName(std::string_view encoded) {
    // Each pair of letters 'A'..'P' carries one byte, high nibble first, so the pairs EE ED DB
    // give "DC1". The result is 16 bytes: the padded name plus its suffix.
    if (encoded.size() != 32) return std::nullopt;
    std::string name;
    for (std::size_t i = 0; i < 32; i += 2) {
        char hi = encoded[i], lo = encoded[i + 1];
        if (hi < 'A' || hi > 'P' || lo < 'A' || lo > 'P') return std::nullopt;
        name.push_back(static_cast<char>((hi - 'A') << 4 | (lo - 'A')));
    }
    return name;
}

// Pads or truncates to 15 characters with spaces and appends the suffix, giving the 16-byte form
// decodeName yields; ("DC1", 0x20) is "DC1", twelve spaces and 0x20.
std::string netbiosName(std::string_view name, char suffix) {
    std::string n(name);
    n.resize(15, ' ');
    return n + suffix;
}

void sessionConnection(PeerSocket& s, const std::string& hostName) {
    for (;;) {
        std::string head = s.RecvExactly(4, 10s);
        if (head.size() < 4) return;
        auto type = static_cast<std::uint8_t>(head[0]);
        // Header: type, a flags octet whose low bit extends the length to 17 bits, then a 16-bit
        // big-endian length, so lengths reach 0x1FFFF.
        std::size_t length = (static_cast<std::uint8_t>(head[1]) & 1) << 16 |
                             static_cast<std::uint8_t>(head[2]) << 8 | static_cast<std::uint8_t>(head[3]);
        std::string trailer = s.RecvExactly(length, 5s);
        if (trailer.size() != length) return;
        // Keep-alives are consumed and the loop waits again; any type other than a session request
        // closes without a reply.
        if (type == 0x85) continue;  // keep-alive
        if (type != 0x81) return;
        std::optional<std::string> called;
        // The called name must come first as a 0x20 length octet, 32 encoded characters and a zero
        // terminator; the calling name after it is not read.
        if (trailer.size() >= 34 && trailer[0] == 0x20 && trailer[33] == 0) called = decodeName(trailer.substr(1, 32));
        if (!called) {
            s.Send(std::string("\x83\x00\x00\x01\x8f", 5));  // unspecified error
            return;
        }
        // Compared byte for byte, and the fake stores its host name in upper case, so only an
        // upper-case called name matches; "*SMBSERVER" matches too.
        if (*called == netbiosName(hostName, 0x20) || *called == netbiosName("*SMBSERVER", 0x20)) {
            s.Send(std::string("\x82\x00\x00\x00", 4));
            return;  // an SMB dialogue would follow; not served here
        }
        s.Send(std::string("\x83\x00\x00\x01\x82", 5));  // called name not present
        return;
    }
}

}  // namespace

DirectoryControllerFake::DirectoryControllerFake() {
    // The lambda captures its own share of the counter, not this, so the script touches no member
    // of the fake.
    auto unbinds = unbinds_;
    peer_ = std::make_unique<TcpPeer>([unbinds](PeerSocket& s) { directoryConnection(s, *unbinds); });
}

ObjectExporterFake::ObjectExporterFake() {
    auto alives = alives_;
    peer_ = std::make_unique<TcpPeer>([alives](PeerSocket& s) { exporterConnection(s, *alives); });
}

NetBiosSessionFake::NetBiosSessionFake(std::string hostName) {
    // Uppercased before capture, so sessionConnection compares against the upper-case form.
    for (auto& c : hostName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    peer_ = std::make_unique<TcpPeer>([hostName](PeerSocket& s) { sessionConnection(s, hostName); });
}

}  // namespace testing_support
