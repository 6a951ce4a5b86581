// The probe engine: a small fixed pool of event loops (one thread each) on
// which every probe run executes as a coroutine, plus the time limits that
// bound each network wait of a run.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ssl/context.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "engine/heap_trim.h"

namespace engine {

// Upper bounds for the waits of one probe run. A read that runs out of time
// counts as a read of 0 bytes.
struct Limits {
    std::chrono::milliseconds connect{5000};    // name resolution and connection set-up
    std::chrono::milliseconds handshake{5000};  // TLS handshake
    std::chrono::milliseconds read{5000};       // each read
    std::chrono::milliseconds write{5000};      // each write
};

class Engine {
public:
    // threads == 0 means one per core.
    explicit Engine(unsigned threads = 0, Limits limits = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The event loop for the next probe run; runs are spread round-robin.
    asio::io_context& Next();

    // Client TLS settings shared by every run: no certificate or host name
    // verification, library defaults otherwise. Made on first use, so an
    // agent that never speaks TLS never loads the TLS library's tables.
    asio::ssl::context& Tls();

    const Limits& limits() const { return limits_; }

    // Told when calls start and end; gives freed memory back once idle.
    HeapTrimmer& Trimmer() { return *trimmer_; }
    std::size_t size() const { return loops_.size(); }

private:
    struct Loop {
        asio::io_context ctx{1};
        asio::executor_work_guard<asio::io_context::executor_type> work{ctx.get_executor()};
        std::thread thread;
    };
    Limits limits_;
    std::once_flag tlsOnce_;
    std::unique_ptr<asio::ssl::context> tls_;
    std::vector<std::unique_ptr<Loop>> loops_;
    std::atomic<std::size_t> next_{0};
    std::unique_ptr<HeapTrimmer> trimmer_;
};

}  // namespace engine
