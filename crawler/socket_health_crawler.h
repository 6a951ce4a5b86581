// The base of every health crawler: one protocol matcher and the probe run
// that connects to a target, drives the matcher's dialogue and reduces it to
// one verdict. Runs are coroutines on the probe engine.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "crawler/crawler.h"
#include "engine/conn.h"
#include "engine/engine.h"
#include "matcher/matcher.h"

namespace crawler {

// Size of every receive buffer of a run.
inline constexpr std::size_t kReadBufferSize = 1024;

// One step of a probe run, for operators who want to see the dialogue.
struct TraceEvent {
    enum class Kind { Dial, Sent, Received, NoResponse, Judged, Verdict } kind;
    int index = 0;                          // packet index (Sent) or judging index k
    std::span<const std::uint8_t> bytes{};  // Sent / Received
    bool ok = false;                        // Dial / Judged / Verdict outcome
    std::string text;                       // Dial error, if any
};
using Trace = std::function<void(const TraceEvent&)>;

struct Verdict {
    bool healthy = false;
    std::string error;  // set only when no connection was made
};

class SocketHeahthCrawler : public CrawlerImpl, public Internal {
public:
    explicit SocketHeahthCrawler(engine::Engine& eng) : eng_(eng) {}

    void SetMatcher(std::unique_ptr<matcher::Matcher> m) { this->m = std::move(m); }
    matcher::Matcher* GetMatcher() const { return m.get(); }

    // One probe run: dial, optional greeting, the packet loop, close.
    asio::awaitable<Verdict> CheckHeahth(config::Config cfg, Trace trace = {});

    // The health crawler's judging operation: runs CheckHeahth on the engine,
    // drops its error and answers "true" or "false".
    void Judge(config::Config cfg, Done done) override;

    engine::Engine& Engine() const { return eng_; }

protected:
    asio::awaitable<engine::DialResult> getConnection(const config::Config& cfg);

private:
    engine::Engine& eng_;
    std::unique_ptr<matcher::Matcher> m;
};

// Builds a health crawler of type T with its matcher, the way every health
// crawler is made: SetInternal with itself, then SetMatcher.
template <typename T>
std::unique_ptr<T> MakeHealthCrawler(engine::Engine& eng, std::unique_ptr<matcher::Matcher> m) {
    auto c = std::make_unique<T>(eng);
    c->SetInternal(c.get());
    c->SetMatcher(std::move(m));
    return c;
}

}  // namespace crawler
