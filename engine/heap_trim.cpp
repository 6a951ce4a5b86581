#include "engine/heap_trim.h"

#include <malloc.h>

namespace engine {

HeapTrimmer::HeapTrimmer(asio::io_context& ctx, std::chrono::milliseconds tick, int quietTicks, int minBurst,
                         std::function<void()> trim)
    : timer_(ctx), tick_(tick), quietTicks_(quietTicks), minBurst_(minBurst), trim_(std::move(trim)) {
    if (!trim_) trim_ = [] { ::malloc_trim(0); };
    arm();
}

HeapTrimmer::~HeapTrimmer() {
    timer_.cancel();
}

void HeapTrimmer::Begin() {
    const int now = active_.fetch_add(1, std::memory_order_relaxed) + 1;
    int seen = peak_.load(std::memory_order_relaxed);
    while (now > seen && !peak_.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void HeapTrimmer::arm() {
    timer_.expires_after(tick_);
    timer_.async_wait([this](std::error_code ec) {
        if (ec) return;
        onTick();
        arm();
    });
}

void HeapTrimmer::onTick() {
    const int active = active_.load(std::memory_order_relaxed);
    const int peak = peak_.load(std::memory_order_relaxed);
    if (peak < minBurst_ || active * 4 > peak) {
        quiet_ = 0;
        return;
    }
    if (++quiet_ < quietTicks_) return;
    trim_();
    quiet_ = 0;
    peak_.store(active, std::memory_order_relaxed);
}

}  // namespace engine
