#include "engine/tcp_dial.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <charconv>
#include <memory>
#include <vector>

#include "engine/conn.h"
#include "engine/deadline_at.h"

namespace engine {
namespace {

using asio::ip::tcp;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Name resolution runs on the resolver's own thread; the caller waits for it
// on a timer so that a slow name server cannot hold it past the deadline.
asio::awaitable<std::vector<tcp::endpoint>> resolve(std::string host, std::string port,
                                                    std::chrono::steady_clock::time_point deadline,
                                                    std::string& error) {
    auto ex = co_await asio::this_coro::executor;
    asio::error_code ec;
    auto literal = asio::ip::make_address(host, ec);
    if (!ec) {
        unsigned value = 0;
        auto [end, pec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || port.size() > 5 || pec != std::errc() || end != port.data() + port.size() ||
            value > 65535) {
            error = "unknown port " + port;
            co_return std::vector<tcp::endpoint>{};
        }
        co_return std::vector<tcp::endpoint>{tcp::endpoint(literal, static_cast<std::uint16_t>(value))};
    }
    struct State {
        explicit State(const asio::any_io_executor& e) : resolver(e), wake(e) {}
        tcp::resolver resolver;
        asio::steady_timer wake;
        bool done = false;
        asio::error_code ec;
        std::vector<tcp::endpoint> endpoints;
    };
    auto st = std::make_shared<State>(ex);
    st->wake.expires_at(deadline);
    st->resolver.async_resolve(host, port, [st](const asio::error_code& rec, tcp::resolver::results_type r) {
        st->done = true;
        st->ec = rec;
        for (const auto& e : r) st->endpoints.push_back(e.endpoint());
        st->wake.cancel();
    });
    co_await st->wake.async_wait(kTuple);
    if (!st->done) {
        st->resolver.cancel();
        error = "lookup " + host + ": i/o timeout";
        co_return std::vector<tcp::endpoint>{};
    }
    if (st->ec) {
        error = "lookup " + host + ": " + st->ec.message();
        co_return std::vector<tcp::endpoint>{};
    }
    if (st->endpoints.empty()) error = "lookup " + host + ": no suitable address found";
    co_return st->endpoints;
}

}  // namespace

asio::awaitable<TcpDialResult> DialTcp(std::string address, std::chrono::milliseconds limit) {
    auto ex = co_await asio::this_coro::executor;
    const std::string what = "dial tcp " + address + ": ";
    std::string host, port;
    if (auto err = SplitHostPort(address, host, port); !err.empty()) co_return TcpDialResult{std::nullopt, what + err};
    if (host.empty()) co_return TcpDialResult{std::nullopt, what + "missing host"};
    if (port.empty()) co_return TcpDialResult{std::nullopt, what + "missing port"};

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string error;
    auto eps = co_await resolve(host, port, deadline, error);
    if (eps.empty()) co_return TcpDialResult{std::nullopt, what + error};

    tcp::socket sock(ex);
    asio::error_code ec = asio::error::host_not_found;
    for (const auto& ep : eps) {
        asio::error_code ignored;
        if (sock.is_open()) sock.close(ignored);
        DeadlineAt d(ex, deadline);
        auto [cec] = co_await sock.async_connect(ep, d.bind(kTuple));
        ec = cec;
        if (!ec) break;
        if (d.expired()) co_return TcpDialResult{std::nullopt, what + "i/o timeout"};
    }
    if (ec) co_return TcpDialResult{std::nullopt, what + ec.message()};
    asio::error_code ignored;
    sock.set_option(tcp::no_delay(true), ignored);
    co_return TcpDialResult{std::move(sock), {}};
}

}  // namespace engine
