// Bounds single asynchronous operations by one absolute point in time, for
// exchanges where a whole dialogue shares a deadline rather than each wait
// having its own limit.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>

namespace engine {

// Arms a timer for `at` that cancels the operation bound through bind(). The
// signal lives in shared state so that a late timer handler never touches a
// finished coroutine's frame; an emit with no operation attached does nothing.
// Make one per operation.
class DeadlineAt {
public:
    DeadlineAt(const asio::any_io_executor& ex, std::chrono::steady_clock::time_point at)
        : timer_(ex, at), state_(std::make_shared<State>()) {
        timer_.async_wait([st = state_](const asio::error_code& ec) {
            if (!ec) {
                st->fired = true;
                st->signal.emit(asio::cancellation_type::terminal);
            }
        });
    }
    ~DeadlineAt() { timer_.cancel(); }
    DeadlineAt(const DeadlineAt&) = delete;
    DeadlineAt& operator=(const DeadlineAt&) = delete;

    template <typename Token>
    auto bind(Token token) {
        return asio::bind_cancellation_slot(state_->signal.slot(), std::move(token));
    }
    // True once the point in time has passed and the cancellation was sent.
    bool expired() const { return state_->fired; }

private:
    struct State {
        asio::cancellation_signal signal;
        bool fired = false;
    };
    asio::steady_timer timer_;
    std::shared_ptr<State> state_;
};

}  // namespace engine
