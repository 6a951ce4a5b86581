/*
 * Builds a MongoDB ismaster query as an OP_QUERY with a random nonzero request id, and accepts a
 * reply only if it is one whole OP_REPLY answering that id. The id is drawn each time a matcher is
 * built and kept in the process-wide MONGO_REQUEST_ID, which Match reads. One fixed-layout mongo
 * record serves both to write the query and to read the first octets of a reply.
 */
#include "matcher/mongodb/mongodb_matcher.h"

#include "matcher/packet/byte_order.h"
#include "matcher/packet/record_writer.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <string_view>

namespace mongodb {

std::atomic<std::uint32_t> MONGO_REQUEST_ID{0};

namespace {

constexpr std::uint32_t kOpReply = 1;
constexpr std::uint32_t kOpQuery = 2004;
constexpr std::uint8_t kBsonBoolean = 0x08;

// One generator for the process, seeded from the operating system's entropy
// source on first use. Zero is skipped: in a reply, responseTo 0 means "not
// an answer to anything".
std::uint32_t drawRequestId() {
    static std::mutex mu;
    // The lambda runs once, on first call, seeding from eight random_device words; the mutex
    // guards the shared generator across concurrent calls.
    static std::mt19937 gen = [] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937(seq);
    }();
    std::lock_guard lock(mu);
    std::uint32_t id = 0;
    while (id == 0) id = static_cast<std::uint32_t>(gen());
    return id;
}

}  // namespace

void mongo::Write(std::vector<std::uint8_t>& out) const {
    packet::PutLE32(out, MessageLength);
    packet::PutLE32(out, RequestId);
    packet::PutLE32(out, ResponseTo);
    packet::PutLE32(out, OpCode);
    packet::PutLE32(out, Flags);
    packet::PutAll(out, FullCollectionName);
    packet::PutLE32(out, NumberToSkip);
    packet::PutLE32(out, static_cast<std::uint32_t>(NumberToReturn));
    packet::PutLE32(out, DocumentLength);
    packet::PutU8(out, Type_);
    packet::PutAll(out, Element);
    packet::PutU8(out, Value);
    packet::PutU8(out, End);
}

// Reads fields at fixed offsets: five words fill 0 to 19, the 11-octet name 20 to 30, words at 31,
// 35 and 39, then type 43, the 9-octet element 44 to 52, value 53 and end 54.
std::optional<mongo> mongo::Read(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < Size) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    mongo r;
    r.MessageLength = packet::LE32(p);
    r.RequestId = packet::LE32(p + 4);
    r.ResponseTo = packet::LE32(p + 8);
    r.OpCode = packet::LE32(p + 12);
    r.Flags = packet::LE32(p + 16);
    std::copy_n(p + 20, r.FullCollectionName.size(), r.FullCollectionName.begin());
    r.NumberToSkip = packet::LE32(p + 31);
    r.NumberToReturn = static_cast<std::int32_t>(packet::LE32(p + 35));
    r.DocumentLength = packet::LE32(p + 39);
    r.Type_ = p[43];
    std::copy_n(p + 44, r.Element.size(), r.Element.begin());
    r.Value = p[53];
    r.End = p[54];
    return r;
}

std::unique_ptr<MongoDBMatcher> NewMongoDBMatcher() {
    const std::uint32_t id = drawRequestId();
    // Stored process-wide for Match; a later call replaces it, so every matcher then compares
    // against the newest id.
    MONGO_REQUEST_ID.store(id);

    mongo q;
    q.RequestId = id;
    q.OpCode = kOpQuery;
    q.FullCollectionName = packet::FixedText<11>("admin.$cmd");
    q.NumberToReturn = -1;  // one document, then close the cursor
    // BSON document: int32 length, one boolean element "ismaster" = true,
    // the terminating zero.
    q.DocumentLength = 16;
    q.Type_ = kBsonBoolean;
    q.Element = packet::FixedText<9>("ismaster");
    q.Value = 1;

    // Taken from a default record, because every field has a fixed width, so its length equals
    // that of q.
    q.MessageLength = static_cast<std::uint32_t>(packet::Written(mongo{}).size());

    auto m = std::make_unique<MongoDBMatcher>();
    m->AddPacket(packet::Packet::Of(packet::Written(q)));
    return m;
}

bool MongoDBMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    std::optional<mongo> r = mongo::Read(packet->Buffer);
    if (!r) return false;
    // One whole message, answering our request, as an OP_REPLY.
    if (r->MessageLength != static_cast<std::uint32_t>(packet->Len)) return false;
    if (r->ResponseTo != MONGO_REQUEST_ID.load()) return false;
    return r->OpCode == kOpReply;
}

}  // namespace mongodb
