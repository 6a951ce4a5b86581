#include "engine/tcp_dial.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <vector>

#include "engine/conn.h"
#include "engine/deadline_at.h"

namespace engine {
namespace {

using asio::ip::tcp;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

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
    auto eps = co_await ResolveTcp(host, port, deadline, error);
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
