// Hands the heap's free pages back to the system once a burst of checks is
// over, so that the agent's resident memory returns to its usual level
// instead of staying at the burst's peak.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <functional>

namespace engine {

class HeapTrimmer {
public:
    // A burst is at least `minBurst` calls in progress at once; it is over
    // when, for `quietTicks` ticks in a row, no more than a quarter of that
    // many are. `trim` then runs once on `ctx`; by default it gives the free
    // memory of every malloc arena back to the system.
    explicit HeapTrimmer(asio::io_context& ctx, std::chrono::milliseconds tick = std::chrono::seconds(1),
                         int quietTicks = 2, int minBurst = 32, std::function<void()> trim = {});
    ~HeapTrimmer();
    HeapTrimmer(const HeapTrimmer&) = delete;
    HeapTrimmer& operator=(const HeapTrimmer&) = delete;

    // A call started / ended; safe from any thread.
    void Begin();
    void End() { active_.fetch_sub(1, std::memory_order_relaxed); }

private:
    void arm();
    void onTick();

    asio::steady_timer timer_;
    std::chrono::milliseconds tick_;
    int quietTicks_;
    int minBurst_;
    std::function<void()> trim_;
    std::atomic<int> active_{0};
    std::atomic<int> peak_{0};  // most calls in progress at once since the last trim
    int quiet_ = 0;             // only touched on the timer's thread
};

}  // namespace engine
