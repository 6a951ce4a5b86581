// One connection of a probe run, stream or datagram, plain or TLS, and the
// dialer that opens it. Every wait is bounded by the engine's limits; reads
// and writes never throw.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine {

class Conn {
public:
    virtual ~Conn() = default;
    // One receive call: waits for some bytes, the peer's close, an error or
    // the read limit. Returns how many bytes it placed at the start of buf;
    // errors and an expired limit give 0.
    virtual asio::awaitable<std::size_t> Read(std::span<std::uint8_t> buf) = 0;
    // Waits, bounded by the read limit, until a Read would not have to wait,
    // so that a caller need not hold a buffer while a peer stays silent.
    // False when the limit passed first (a Read would give 0 bytes). A
    // connection that cannot tell from its socket (TLS keeps decrypted bytes
    // of its own) returns true at once.
    virtual asio::awaitable<bool> WaitReadable() { co_return true; }
    // Sends all of data (one datagram on a datagram connection), bounded by
    // the write limit. Returns false on error or timeout.
    virtual asio::awaitable<bool> Write(std::span<const std::uint8_t> data) = 0;
    // Closes at once; also done by the destructor.
    virtual void Close() = 0;
};

struct DialResult {
    std::unique_ptr<Conn> conn;  // set on success
    std::string error;           // set on failure
};

// Splits "host:port" the way dialers do: "[v6]:port" for IPv6 literals; a
// bare IPv6 literal has too many colons and fails. Returns an error text or
// an empty string.
std::string SplitHostPort(const std::string& address, std::string& host, std::string& port);

// Resolves host and port to TCP endpoints by the time `deadline` passes
// (IP literals at once); on failure returns none and sets error, e.g.
// "lookup HOST: i/o timeout".
asio::awaitable<std::vector<asio::ip::tcp::endpoint>> ResolveTcp(const std::string& host, const std::string& port,
                                                                 std::chrono::steady_clock::time_point deadline,
                                                                 std::string& error);

// Opens a connection of network type "tcp" or "udp" (also "tcp4", "tcp6",
// "udp4", "udp6") to address ("host:port"), and with tls completes a TLS
// handshake with the settings `tls` (needed only then). serverName is sent as
// TLS server name unless it is an IP literal.
asio::awaitable<DialResult> Dial(asio::ssl::context* tls, const std::string& network, const std::string& address,
                                 bool tls_on, const std::string& serverName, const Limits& limits);

}  // namespace engine
