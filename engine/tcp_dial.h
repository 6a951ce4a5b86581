// Dials a bare TCP socket within a time limit, for checks that open a
// connection of their own beside the probe run's and drive it themselves.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <optional>
#include <string>

namespace engine {

struct TcpDialResult {
    std::optional<asio::ip::tcp::socket> sock;  // set on success
    std::string error;                          // set on failure
};

// Resolves and connects to address ("host:port", "[v6]:port") on the
// caller's executor; name resolution and connection set-up together take at
// most `limit`. Error texts read "dial tcp <address>: <reason>".
asio::awaitable<TcpDialResult> DialTcp(std::string address, std::chrono::milliseconds limit);

}  // namespace engine
