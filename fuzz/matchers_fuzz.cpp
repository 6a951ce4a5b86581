// Feeds arbitrary bytes and Len values to every registered matcher's Match
// (both FTP matchers included) at every index it may be asked about.
//
// Input layout: byte 0 picks the crawler, byte 1 the index, bytes 2..9 the
// Len value, byte 10 bit 0 whether the buffer is padded to 1024 bytes like a
// driver-made reply; the rest is the buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "crawler/socket_health_crawler.h"
#include "service/registry.h"

namespace {

struct Matchers {
    engine::Engine eng{1};
    service::Registry registry;
    std::vector<matcher::Matcher*> all;
    Matchers() {
        service::initCrawlers(registry, eng, service::Settings{});
        for (auto& [name, c] : registry) {
            if (auto* h = dynamic_cast<crawler::SocketHeahthCrawler*>(c.get())) all.push_back(h->GetMatcher());
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Matchers m;
    if (size < 11) return 0;
    matcher::Matcher* mt = m.all[data[0] % m.all.size()];
    // Indices a run can reach: the greeting, one per packet, and one past.
    const int reach = mt->PacketCount() + 2;
    const int index = static_cast<int>(data[1]) % reach;
    std::int64_t len = 0;
    std::memcpy(&len, data + 2, sizeof len);
    const bool padded = data[10] & 1;
    std::vector<std::uint8_t> buf(data + 11, data + size);
    if (padded) {
        buf.resize(1024, 0);
        len = static_cast<std::int64_t>(std::min<std::size_t>(size - 11, 1024));
    }
    packet::Packet reply(std::move(buf), len);
    scaninfo::ScanInfoImpl info("127.0.0.1", "1");
    mt->IsNoResponse(index);
    mt->Match(index, &reply, info);
    mt->IsError(index, &reply, info);
    for (int i = 0; i < mt->PacketCount(); ++i) mt->Packet(i);
    mt->ServiceName();
    return 0;
}
