#include "crawler/socket_health_crawler.h"

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <exception>
#include <vector>

namespace crawler {

asio::awaitable<engine::DialResult> SocketHeahthCrawler::getConnection(const config::Config& cfg) {
    const auto& c = cfg.Target.Connection;
    co_return co_await engine::Dial(c.SSL ? &eng_.Tls() : nullptr, c.PortType, c.Ip + ":" + c.Port, c.SSL, c.Ip,
                                    eng_.limits());
}

asio::awaitable<Verdict> SocketHeahthCrawler::CheckHeahth(config::Config cfg, Trace trace) {
    auto emit = [&](TraceEvent ev) {
        if (trace) trace(ev);
    };
    engine::DialResult dial = co_await getConnection(cfg);
    emit({TraceEvent::Kind::Dial, 0, {}, dial.conn != nullptr, dial.error});
    if (!dial.conn) co_return Verdict{false, dial.error};
    // The connection closes when `conn` goes out of scope, on every way out.
    std::unique_ptr<engine::Conn> conn = std::move(dial.conn);

    scaninfo::ScanInfoImpl info(cfg.Target.Connection.Ip, cfg.Target.Connection.Port);

    // Each read gets a fresh zero-filled buffer, so replies already judged
    // stay as they were. It is made once the reply (or the end) is there:
    // runs waiting on silent peers hold no buffers.
    auto readReply = [&]() -> asio::awaitable<packet::Packet> {
        const bool ready = co_await conn->WaitReadable();
        std::vector<std::uint8_t> buf(kReadBufferSize, 0);
        std::size_t n = ready ? co_await conn->Read(buf) : 0;
        emit({TraceEvent::Kind::Received, 0, std::span<const std::uint8_t>(buf.data(), n), true, {}});
        co_return packet::Packet(std::move(buf), static_cast<std::int64_t>(n));
    };
    auto finish = [&](bool healthy) {
        emit({TraceEvent::Kind::Verdict, 0, {}, healthy, {}});
        conn->Close();
        return Verdict{healthy, {}};
    };

    const bool greeting = m->IsPrePacket();
    if (greeting) {
        packet::Packet reply = co_await readReply();
        bool ok = co_await m->MatchAsync(0, &reply, info, eng_);
        emit({TraceEvent::Kind::Judged, 0, {}, ok, {}});
        if (!ok) co_return finish(false);
    }
    for (int i = 0;; ++i) {
        if (i >= m->PacketCount()) co_return finish(true);
        const packet::Packet* probe = m->Packet(i);
        std::span<const std::uint8_t> bytes;
        if (probe != nullptr) bytes = probe->Buffer;
        emit({TraceEvent::Kind::Sent, i, bytes, true, {}});
        co_await conn->Write(bytes);  // the outcome does not matter: the read decides
        packet::Packet reply = co_await readReply();
        const int k = greeting ? i + 1 : i;
        if (m->IsNoResponse(k)) {
            emit({TraceEvent::Kind::NoResponse, k, {}, true, {}});
            co_return finish(true);
        }
        bool ok = co_await m->MatchAsync(k, &reply, info, eng_);
        emit({TraceEvent::Kind::Judged, k, {}, ok, {}});
        if (!ok) co_return finish(false);
    }
}

void SocketHeahthCrawler::Judge(config::Config cfg, Done done) {
    asio::co_spawn(eng_.Next(), CheckHeahth(std::move(cfg)), [done = std::move(done)](std::exception_ptr e, Verdict v) {
        // A run that threw (out of memory, say) is a failed check.
        done({EncodeBool(!e && v.healthy), {}});
    });
}

}  // namespace crawler
