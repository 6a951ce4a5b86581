/*
 * Opens and drives the connections of a probe run. Dial checks the network name, splits the
 * address, resolves the host under one connect deadline, and then either connects a UDP socket to
 * its peer or tries each TCP endpoint in turn, adding a TLS handshake when asked. The returned
 * Conn objects (a stream template for plain and TLS TCP, and UdpConn) create a Deadline for each
 * read, write or wait; its timer cancels that one asio operation through a cancellation slot.
 * Failures come back as 0 bytes, false, or an error text in DialResult, because every awaited
 * operation yields its error code as a value.
 */
#include "engine/conn.h"

#include <openssl/ssl.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <charconv>
#include <optional>
#include <vector>

namespace engine {
namespace {

using asio::ip::tcp;
using asio::ip::udp;
// as_tuple makes each awaited operation return its error code as the first element instead of
// throwing, which is how a failed read becomes 0.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Arms a timer that cancels the bound operation when the limit passes. The
// signal is shared with the timer's handler so that a late handler never
// touches a finished coroutine's frame; a late emit finds no operation and
// does nothing.
class Deadline {
public:
    // The timer starts in the constructor, so the limit counts from when the Deadline is created,
    // just before its operation starts.
    Deadline(const asio::any_io_executor& ex, std::chrono::milliseconds limit)
        : timer_(ex, limit), signal_(std::make_shared<asio::cancellation_signal>()) {
        // The handler holds shared copies of the signal and the flag, never `this`, so it may run
        // after the Deadline is gone.
        timer_.async_wait([sig = signal_, fired = fired_](const asio::error_code& ec) {
            // A timer cancelled by the destructor completes with an error code, so it neither sets
            // fired nor emits.
            if (!ec) {
                *fired = true;
                sig->emit(asio::cancellation_type::terminal);
            }
        });
    }
    ~Deadline() { timer_.cancel(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // A signal's slot holds one handler at a time, so each Deadline bounds the single operation
    // bound through it.
    template <typename Token>
    auto bind(Token token) {
        return asio::bind_cancellation_slot(signal_->slot(), std::move(token));
    }
    // After an operation fails, this tells a timeout apart from other errors.
    bool expired() const { return *fired_; }

private:
    asio::steady_timer timer_;
    std::shared_ptr<asio::cancellation_signal> signal_;
    std::shared_ptr<bool> fired_ = std::make_shared<bool>(false);
};

// Shared code for plain TCP and TLS over TCP: Stream is either the socket itself or an ssl::stream
// wrapping it.
template <typename Stream>
class StreamConn final : public Conn {
public:
    template <typename... Args>
    StreamConn(const Limits& limits, Args&&... args) : limits_(limits), stream_(std::forward<Args>(args)...) {}
    ~StreamConn() override { Close(); }

    // async_read_some completes as soon as any bytes are there, so one Read can return part of a
    // reply. End of stream, errors and cancellation all give 0.
    asio::awaitable<std::size_t> Read(std::span<std::uint8_t> buf) override {
        Deadline d(co_await asio::this_coro::executor, limits_.read);
        auto [ec, n] = co_await stream_.async_read_some(asio::buffer(buf.data(), buf.size()), d.bind(kTuple));
        co_return ec ? 0 : n;
    }

    // TLS returns true without waiting. For plain TCP it waits on the raw socket's readiness,
    // which a peer's close also satisfies; that case returns true, and the Read then gives 0.
    asio::awaitable<bool> WaitReadable() override {
        if constexpr (!std::is_same_v<Stream, tcp::socket>) co_return true;
        Deadline d(co_await asio::this_coro::executor, limits_.read);
        auto [ec] = co_await lowest().async_wait(tcp::socket::wait_read, d.bind(kTuple));
        // Another error is left for the Read to meet.
        co_return !(ec && d.expired());
    }

    // async_write keeps sending until every byte is out, so a partial send counts as failure.
    asio::awaitable<bool> Write(std::span<const std::uint8_t> data) override {
        Deadline d(co_await asio::this_coro::executor, limits_.write);
        auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(data.data(), data.size()), d.bind(kTuple));
        (void)n;
        co_return !ec;
    }

    // Works on the lowest TCP socket, so TLS is torn down without a shutdown exchange. The is_open
    // check makes the destructor's call do nothing after an explicit Close.
    void Close() override {
        asio::error_code ignored;
        auto& sock = lowest();
        if (sock.is_open()) {
            sock.shutdown(tcp::socket::shutdown_both, ignored);
            sock.close(ignored);
        }
    }

    Stream& stream() { return stream_; }
    tcp::socket& lowest() {
        if constexpr (std::is_same_v<Stream, tcp::socket>) {
            return stream_;
        } else {
            return stream_.next_layer();
        }
    }

private:
    Limits limits_;
    Stream stream_;
};

using TcpConn = StreamConn<tcp::socket>;
using TlsConn = StreamConn<asio::ssl::stream<tcp::socket>>;

class UdpConn final : public Conn {
public:
    // Dial has already connected the socket, which lets Read and Write use receive and send
    // without an address.
    UdpConn(const Limits& limits, udp::socket sock) : limits_(limits), sock_(std::move(sock)) {}
    ~UdpConn() override { Close(); }

    // One datagram per read; the part beyond the buffer is lost. An ICMP
    // port-unreachable shows up as an error, so a read of 0 bytes.
    asio::awaitable<std::size_t> Read(std::span<std::uint8_t> buf) override {
        Deadline d(co_await asio::this_coro::executor, limits_.read);
        auto [ec, n] = co_await sock_.async_receive(asio::buffer(buf.data(), buf.size()), d.bind(kTuple));
        co_return ec ? 0 : n;
    }

    // One async_send is one datagram, whatever the length of data.
    asio::awaitable<bool> Write(std::span<const std::uint8_t> data) override {
        Deadline d(co_await asio::this_coro::executor, limits_.write);
        auto [ec, n] = co_await sock_.async_send(asio::buffer(data.data(), data.size()), d.bind(kTuple));
        (void)n;
        co_return !ec;
    }

    void Close() override {
        asio::error_code ignored;
        sock_.close(ignored);
    }

private:
    Limits limits_;
    udp::socket sock_;
};

// Accepts only 1 to 5 decimal digits that make up the whole string, up to 65535. For example
// "99999" parses but is rejected, and "80x" stops early and is rejected.
std::optional<std::uint16_t> numericPort(const std::string& port) {
    if (port.empty() || port.size() > 5) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Name resolution runs on the resolver's own thread; the run waits for it on
// a timer so that a slow name server cannot hold it past the limit.
template <typename Protocol>
asio::awaitable<std::vector<typename Protocol::endpoint>> resolve(const std::string& host, const std::string& port,
                                                                  bool v4, bool v6,
                                                                  std::chrono::steady_clock::time_point deadline,
                                                                  std::string& error) {
    using Endpoints = std::vector<typename Protocol::endpoint>;
    auto ex = co_await asio::this_coro::executor;

    // An IP literal skips the resolver entirely, so its port must be numeric: a service name is
    // rejected here.
    asio::error_code ec;
    auto literal = asio::ip::make_address(host, ec);
    if (!ec) {
        auto p = numericPort(port);
        if (!p) {
            error = "unknown port " + port;
            co_return Endpoints{};
        }
        // When only one family is allowed, a literal of the other family fails; for example "tcp4"
        // with "::1". When both are allowed, either family passes.
        if ((v4 && !v6 && !literal.is_v4()) || (v6 && !v4 && !literal.is_v6())) {
            error = "no suitable address found";
            co_return Endpoints{};
        }
        co_return Endpoints{typename Protocol::endpoint(literal, *p)};
    }

    // The state is shared by this coroutine and the resolver's handler, so the handler can still
    // write into it after a timed-out coroutine has returned.
    struct State {
        explicit State(const asio::any_io_executor& e) : resolver(e), wake(e) {}
        typename Protocol::resolver resolver;
        asio::steady_timer wake;
        bool done = false;
        asio::error_code ec;
        Endpoints endpoints;
    };
    auto st = std::make_shared<State>(ex);
    // The wake timer serves both as the deadline and as the signal that resolution finished.
    st->wake.expires_at(deadline);
    // numeric_service is used only for a digit port; other ports get default flags, so service
    // names can resolve.
    auto flags = Protocol::resolver::numeric_service;
    if (!numericPort(port)) flags = typename Protocol::resolver::flags();
    st->resolver.async_resolve(host, port, flags,
                               [st](const asio::error_code& rec, typename Protocol::resolver::results_type r) {
                                   st->done = true;
                                   st->ec = rec;
                                   for (const auto& e : r) st->endpoints.push_back(e.endpoint());
                                   // Cancelling wake ends the wait below early with done already
                                   // set.
                                   st->wake.cancel();
                               });
    // as_tuple keeps the cancellation from throwing. The wait ends either because the handler
    // cancelled it (done is true) or because the deadline passed (done is false).
    co_await st->wake.async_wait(kTuple);
    if (!st->done) {
        // The resolver is cancelled on timeout; a handler that still runs later writes only into
        // the state it holds.
        st->resolver.cancel();
        error = "lookup " + host + ": i/o timeout";
        co_return Endpoints{};
    }
    if (st->ec) {
        error = "lookup " + host + ": " + st->ec.message();
        co_return Endpoints{};
    }
    // Keeps only the allowed families; a lookup that succeeded but found none of them still gets
    // an error text.
    Endpoints picked;
    for (const auto& e : st->endpoints) {
        if ((e.address().is_v4() && v4) || (e.address().is_v6() && v6)) picked.push_back(e);
    }
    if (picked.empty()) error = "lookup " + host + ": no suitable address found";
    co_return picked;
}

// Clamps to 0, so a deadline already passed gives a timer that fires at once rather than a
// negative duration.
std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace

asio::awaitable<std::vector<tcp::endpoint>> ResolveTcp(const std::string& host, const std::string& port,
                                                       std::chrono::steady_clock::time_point deadline,
                                                       std::string& error) {
    co_return co_await resolve<tcp>(host, port, true, true, deadline, error);
}

// The last colon separates the port. For example, "[::1]:80" gives "::1" and "80"; "::1:80" leaves
// colons in the host and fails; "[::1]" has no port. "host:" returns no error with an empty port,
// which Dial rejects.
std::string SplitHostPort(const std::string& address, std::string& host, std::string& port) {
    const std::string prefix = "address " + address + ": ";
    auto colon = address.rfind(':');
    if (colon == std::string::npos) return prefix + "missing port in address";
    if (!address.empty() && address[0] == '[') {
        auto close = address.find(']');
        if (close == std::string::npos) return prefix + "missing ']' in address";
        if (close + 1 == address.size()) return prefix + "missing port in address";
        // When the character after ']' is not the last colon: a colon there, as in "[::1]:80:90",
        // means too many colons; anything else, as in "[::1]x:80", means a missing port.
        if (close + 1 != colon) {
            return prefix + (address[close + 1] == ':' ? "too many colons in address" : "missing port in address");
        }
        host = address.substr(1, close - 1);
        if (host.find('[') != std::string::npos || host.find(']') != std::string::npos) {
            return prefix + "unexpected '[' in address";
        }
    } else {
        host = address.substr(0, colon);
        if (host.find(':') != std::string::npos) return prefix + "too many colons in address";
        if (host.find('[') != std::string::npos) return prefix + "unexpected '[' in address";
        if (host.find(']') != std::string::npos) return prefix + "unexpected ']' in address";
    }
    port = address.substr(colon + 1);
    return {};
}

asio::awaitable<DialResult> Dial(asio::ssl::context* tls, const std::string& network, const std::string& address,
                                 bool tls_on, const std::string& serverName, const Limits& limits) {
    auto ex = co_await asio::this_coro::executor;
    const std::string what = "dial " + network + " " + address + ": ";
    // The address family comes from the name's last character: "tcp" and "udp" allow both
    // families, "tcp4" only IPv4, and "tcp6" only IPv6.
    bool stream = network == "tcp" || network == "tcp4" || network == "tcp6";
    bool datagram = network == "udp" || network == "udp4" || network == "udp6";
    if (!stream && !datagram) co_return DialResult{nullptr, "dial " + network + ": unknown network " + network};
    bool v4 = network.size() == 3 || network.back() == '4';
    bool v6 = network.size() == 3 || network.back() == '6';

    std::string host, port;
    if (auto err = SplitHostPort(address, host, port); !err.empty()) {
        co_return DialResult{nullptr, what + err};
    }
    if (host.empty()) co_return DialResult{nullptr, what + "missing host"};
    if (port.empty()) co_return DialResult{nullptr, what + "missing port"};

    // One deadline covers resolution and every connect attempt together.
    const auto deadline = std::chrono::steady_clock::now() + limits.connect;
    std::string error;

    // A datagram dial rejects TLS and uses only the first resolved endpoint.
    if (datagram) {
        if (tls_on) co_return DialResult{nullptr, what + "TLS needs a stream connection"};
        auto eps = co_await resolve<udp>(host, port, v4, v6, deadline, error);
        if (eps.empty()) co_return DialResult{nullptr, what + error};
        udp::socket sock(ex);
        asio::error_code ec;
        sock.open(eps.front().protocol(), ec);
        if (!ec) sock.connect(eps.front(), ec);  // no packets: only fixes the peer address
        if (ec) co_return DialResult{nullptr, what + ec.message()};
        co_return DialResult{std::make_unique<UdpConn>(limits, std::move(sock)), {}};
    }

    auto eps = co_await resolve<tcp>(host, port, v4, v6, deadline, error);
    if (eps.empty()) co_return DialResult{nullptr, what + error};

    tcp::socket sock(ex);
    asio::error_code ec = asio::error::host_not_found;
    // Endpoints are tried in order, each bounded by what is left of the shared deadline. The loop
    // stops at the first success or at a timeout; otherwise the last error is kept.
    for (const auto& ep : eps) {
        asio::error_code ignored;
        // Closing between attempts lets async_connect open a fresh socket of the next endpoint's
        // family.
        if (sock.is_open()) sock.close(ignored);
        Deadline d(ex, remaining(deadline));
        auto [cec] = co_await sock.async_connect(ep, d.bind(kTuple));
        ec = cec;
        if (!ec) break;
        if (d.expired()) {
            ec = asio::error::timed_out;
            break;
        }
    }
    // operation_aborted comes from the deadline's cancellation, so it is reported as a timeout
    // too.
    if (ec) {
        co_return DialResult{nullptr, what + (ec == asio::error::timed_out || ec == asio::error::operation_aborted
                                                  ? std::string("i/o timeout")
                                                  : ec.message())};
    }
    asio::error_code ignored;
    // Disabling Nagle sends small probe packets at once; a failure to set it is ignored.
    sock.set_option(tcp::no_delay(true), ignored);

    if (!tls_on) co_return DialResult{std::make_unique<TcpConn>(limits, std::move(sock)), {}};
    if (tls == nullptr) co_return DialResult{nullptr, "tls handshake: no TLS settings"};

    // TLS needs a context, so a TLS dial without one fails after the TCP connect succeeded.
    auto conn = std::make_unique<TlsConn>(limits, std::move(sock), *tls);
    // A literal IP address is never sent as a server name (RFC 6066, 3).
    asio::error_code lit;
    // An error here means serverName is not an IP literal, so only then, and only when it is
    // non-empty, is it set as the SNI host name.
    asio::ip::make_address(serverName, lit);
    if (lit && !serverName.empty()) {
        SSL_set_tlsext_host_name(conn->stream().native_handle(), serverName.c_str());
    }
    // The handshake has its own limit, separate from the connect deadline, which has already been
    // spent.
    Deadline d(ex, limits.handshake);
    auto [hec] = co_await conn->stream().async_handshake(asio::ssl::stream_base::client, d.bind(kTuple));
    if (hec) {
        co_return DialResult{nullptr, d.expired() ? "tls handshake: i/o timeout" : "tls handshake: " + hec.message()};
    }
    co_return DialResult{std::move(conn), {}};
}

}  // namespace engine
