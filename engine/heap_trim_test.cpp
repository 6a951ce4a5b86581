#include "engine/heap_trim.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

// Polls until `cond` holds or two seconds pass.
template <class F>
bool Eventually(F cond) {
    for (int i = 0; i < 200 && !cond(); ++i) std::this_thread::sleep_for(10ms);
    return cond();
}

struct Trimmer : ::testing::Test {
    asio::io_context ctx;
    asio::executor_work_guard<asio::io_context::executor_type> work{ctx.get_executor()};
    std::atomic<int> trims{0};
    // Ticks of 5 ms, 2 quiet ticks, bursts of at least 8 calls.
    engine::HeapTrimmer trimmer{ctx, 5ms, 2, 8, [this] { ++trims; }};
    std::thread loop{[this] { ctx.run(); }};

    ~Trimmer() override {
        work.reset();
        ctx.stop();
        loop.join();
    }
    void begin(int n) {
        for (int i = 0; i < n; ++i) trimmer.Begin();
    }
    void end(int n) {
        for (int i = 0; i < n; ++i) trimmer.End();
    }
};

TEST_F(Trimmer, OnceAfterEachBurstNeverDuringIt) {
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(trims.load(), 0) << "nothing to give back before any call";

    begin(20);
    end(10);
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(trims.load(), 0) << "half the burst is still in progress";

    end(10);
    EXPECT_TRUE(Eventually([&] { return trims.load() == 1; }));
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(trims.load(), 1) << "one trim per burst";

    begin(20);
    end(20);
    EXPECT_TRUE(Eventually([&] { return trims.load() == 2; }));
}

TEST_F(Trimmer, BurstOverWhileASteadyStreamGoesOn) {
    begin(40);
    end(38);  // two calls of the steady stream stay in progress
    EXPECT_TRUE(Eventually([&] { return trims.load() == 1; }));
    // The steady stream alone is no burst: no trim after trim.
    for (int i = 0; i < 10; ++i) {
        begin(1);
        std::this_thread::sleep_for(5ms);
        end(1);
    }
    EXPECT_EQ(trims.load(), 1);
    end(2);
}

TEST_F(Trimmer, SmallLoadIsNoBurst) {
    begin(7);
    end(7);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(trims.load(), 0);
}

}  // namespace
