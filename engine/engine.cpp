#include "engine/engine.h"

namespace engine {

Engine::Engine(unsigned threads, Limits limits) : limits_(limits) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) {
        loops_.push_back(std::make_unique<Loop>());
    }
    trimmer_ = std::make_unique<HeapTrimmer>(loops_[0]->ctx);
    for (auto& loop : loops_) {
        Loop* l = loop.get();
        l->thread = std::thread([l] { l->ctx.run(); });
    }
}

Engine::~Engine() {
    for (auto& loop : loops_) {
        loop->work.reset();
        loop->ctx.stop();
    }
    for (auto& loop : loops_) {
        if (loop->thread.joinable()) loop->thread.join();
    }
    // Its timer belongs to a loop that no longer runs.
    trimmer_.reset();
}

asio::ssl::context& Engine::Tls() {
    std::call_once(tlsOnce_, [this] {
        tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
        tls_->set_verify_mode(asio::ssl::verify_none);
    });
    return *tls_;
}

asio::io_context& Engine::Next() {
    return loops_[next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()]->ctx;
}

}  // namespace engine
