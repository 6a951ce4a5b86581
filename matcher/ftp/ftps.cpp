#include "matcher/ftp/ftps.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "engine/deadline_at.h"
#include "engine/tcp_dial.h"
#include "util/log/log.h"

#include <spdlog/spdlog.h>

namespace ftp {
namespace {

using asio::ip::tcp;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// A reply line is short; a peer that streams bytes without a line feed is
// cut off here instead of growing the line without bound.
constexpr std::size_t kMaxLine = 64 * 1024;

std::string endpointText(const tcp::endpoint& ep) {
    std::string text = ep.address().to_string();
    if (ep.address().is_v6()) text = std::string("[").append(text).append("]");
    return text.append(":").append(std::to_string(ep.port()));
}

}  // namespace

FTPSConn::FTPSConn(tcp::socket sock, std::chrono::steady_clock::time_point deadline)
    : plain_(std::move(sock)), deadline_(deadline) {
    asio::error_code ec;
    auto l = plain_.local_endpoint(ec);
    if (!ec) local_ = endpointText(l);
    auto r = plain_.remote_endpoint(ec);
    if (!ec) remote_ = endpointText(r);
}

tcp::socket& FTPSConn::lowest() {
    return tls_ ? tls_->next_layer() : plain_;
}

void FTPSConn::Upgrade(asio::ssl::context& settings) {
    tls_ = std::make_unique<asio::ssl::stream<tcp::socket>>(std::move(plain_), settings);
    handshaken_ = false;
}

void FTPSConn::Close() {
    asio::error_code ignored;
    auto& sock = lowest();
    if (sock.is_open()) {
        sock.shutdown(tcp::socket::shutdown_both, ignored);
        sock.close(ignored);
    }
}

std::string FTPSConn::ioError(const char* op, const asio::error_code& ec, bool expired) const {
    const std::string where = std::string(op) + " tcp " + local_ + "->" + remote_ + ": ";
    if (expired) return where + "i/o timeout";
    // The peer's orderly close; over TLS a close without close_notify.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) return "EOF";
    return where + ec.message();
}

asio::awaitable<std::pair<std::size_t, Error>> FTPSConn::ReadSome(std::uint8_t* data, std::size_t size) {
    auto ex = co_await asio::this_coro::executor;
    if (!lowest().is_open()) co_return std::pair<std::size_t, Error>{0, "use of closed network connection"};
    engine::DeadlineAt d(ex, deadline_);
    asio::error_code ec;
    std::size_t n = 0;
    if (tls_) {
        std::tie(ec, n) = co_await tls_->async_read_some(asio::buffer(data, size), d.bind(kTuple));
    } else {
        std::tie(ec, n) = co_await plain_.async_read_some(asio::buffer(data, size), d.bind(kTuple));
    }
    if (ec) co_return std::pair<std::size_t, Error>{n, ioError("read", ec, d.expired())};
    co_return std::pair<std::size_t, Error>{n, std::nullopt};
}

asio::awaitable<Error> FTPSConn::WriteAll(const std::uint8_t* data, std::size_t size) {
    auto ex = co_await asio::this_coro::executor;
    if (!lowest().is_open()) co_return Error("use of closed network connection");
    if (tls_ && !handshaken_) {
        engine::DeadlineAt d(ex, deadline_);
        auto [hec] = co_await tls_->async_handshake(asio::ssl::stream_base::client, d.bind(kTuple));
        if (hec) {
            if (d.expired()) co_return ioError("read", hec, true);
            if (hec == asio::error::eof || hec == asio::ssl::error::stream_truncated) co_return Error("EOF");
            co_return Error("tls: " + hec.message());
        }
        handshaken_ = true;
    }
    engine::DeadlineAt d(ex, deadline_);
    asio::error_code ec;
    if (tls_) {
        std::tie(ec, std::ignore) = co_await asio::async_write(*tls_, asio::buffer(data, size), d.bind(kTuple));
    } else {
        std::tie(ec, std::ignore) = co_await asio::async_write(plain_, asio::buffer(data, size), d.bind(kTuple));
    }
    if (ec) co_return ioError("write", ec, d.expired());
    co_return std::nullopt;
}

asio::awaitable<std::pair<std::string, Error>> BufReader::ReadLine() {
    std::string line;
    for (;;) {
        for (std::size_t i = start_; i < end_; ++i) {
            if (buf_[i] == '\n') {
                line.append(reinterpret_cast<const char*>(buf_.data() + start_), i + 1 - start_);
                start_ = i + 1;
                co_return std::pair<std::string, Error>{std::move(line), std::nullopt};
            }
        }
        line.append(reinterpret_cast<const char*>(buf_.data() + start_), end_ - start_);
        start_ = end_ = 0;
        if (line.size() >= kMaxLine) co_return std::pair<std::string, Error>{std::move(line), "line too long"};
        auto [n, err] = co_await conn_->ReadSome(buf_.data(), buf_.size());
        end_ = n;
        if (err) {
            line.append(reinterpret_cast<const char*>(buf_.data()), end_);
            start_ = end_ = 0;
            co_return std::pair<std::string, Error>{std::move(line), err};
        }
    }
}

asio::awaitable<Error> BufWriter::Write(std::string text) {
    std::size_t off = 0;
    while (off < text.size()) {
        if (buf_.size() == kFTPSBufferSize) {
            if (auto err = co_await Flush()) co_return err;
        }
        std::size_t n = std::min(text.size() - off, kFTPSBufferSize - buf_.size());
        buf_.insert(buf_.end(), text.begin() + static_cast<std::ptrdiff_t>(off),
                    text.begin() + static_cast<std::ptrdiff_t>(off + n));
        off += n;
    }
    co_return std::nullopt;
}

asio::awaitable<Error> BufWriter::Flush() {
    if (buf_.empty()) co_return std::nullopt;
    auto err = co_await conn_->WriteAll(buf_.data(), buf_.size());
    buf_.clear();
    co_return err;
}

FTPS::FTPS(std::string addr_, tcp::socket sock, std::chrono::steady_clock::time_point deadline)
    : conn(std::move(sock), deadline),
      addr(std::move(addr_)),
      reader(std::make_unique<BufReader>(conn)),
      writer(std::make_unique<BufWriter>(conn)) {}

asio::awaitable<Error> FTPS::send(std::string command) {
    if (command.empty()) co_return Error("command length 0");
    if (auto err = co_await writer->Write(command + "\r\n")) co_return err;
    co_return co_await writer->Flush();
}

asio::awaitable<std::pair<std::string, Error>> FTPS::receive() {
    auto [line, err] = co_await reader->ReadLine();
    // The rest of a multi-line reply that came in the same segment is not
    // wanted: each command is judged by its first line.
    if (!err) readAndDiscard();
    co_return std::pair<std::string, Error>{std::move(line), err};
}

std::pair<std::size_t, Error> FTPS::readAndDiscard() {
    const std::size_t n = reader->Buffered();
    for (std::size_t i = 0; i < n; ++i) reader->TakeByte();
    return {n, std::nullopt};
}

asio::awaitable<std::pair<std::string, Error>> FTPS::cmd(std::string expected, std::string command) {
    if (auto err = co_await send(command)) {
        hlog::Leveled().error("ftps cmd send error: {}", *err);
        co_return std::pair<std::string, Error>{std::string(), err};
    }
    auto [line, err] = co_await receive();
    if (err) {
        hlog::Leveled().error("ftps cmd receive error: {}", *err);
        co_return std::pair<std::string, Error>{std::move(line), err};
    }
    if (line.size() >= expected.size() && line.compare(0, expected.size(), expected) == 0) {
        co_return std::pair<std::string, Error>{std::move(line), std::nullopt};
    }
    Error e = line;
    co_return std::pair<std::string, Error>{std::move(line), std::move(e)};
}

asio::awaitable<Error> FTPS::authTls(std::shared_ptr<asio::ssl::context> settings) {
    // 234: the server is ready for the TLS handshake on this connection.
    if (auto [line, err] = co_await cmd("234", "AUTH TLS"); err) co_return err;
    tlsconfig = std::move(settings);
    conn.Upgrade(*tlsconfig);
    // Anything the server sent after the 234 line was dropped by receive.
    reader = std::make_unique<BufReader>(conn);
    writer = std::make_unique<BufWriter>(conn);
    // PBSZ 0 (no buffer size for a stream protocol) must precede PROT; PROT P
    // asks for private (encrypted) data connections.
    if (auto [line, err] = co_await cmd("200", "PBSZ 0"); err) co_return err;
    if (auto [line, err] = co_await cmd("200", "PROT P"); err) co_return err;
    co_return std::nullopt;
}

asio::awaitable<std::pair<std::unique_ptr<FTPS>, Error>> NewFTPSConnect(std::string addr,
                                                                        std::chrono::milliseconds dialLimit) {
    using Result = std::pair<std::unique_ptr<FTPS>, Error>;
    engine::TcpDialResult dial = co_await engine::DialTcp(addr, dialLimit);
    if (!dial.sock) {
        hlog::Leveled().error("FTPS Socket Fail: {}", dial.error);
        co_return Result{nullptr, dial.error};
    }
    const auto deadline = std::chrono::steady_clock::now() + kFTPSDeadline;
    auto f = std::make_unique<FTPS>(addr, std::move(*dial.sock), deadline);
    auto [line, err] = co_await f->receive();
    // 220: service ready for a new user.
    if (line.size() >= 3 && line.compare(0, 3, "220") == 0) co_return Result{std::move(f), err};
    co_return Result{nullptr, Error(line)};
}

asio::awaitable<std::pair<bool, Error>> StartCheckFTPS(std::string ip, std::string port,
                                                       std::chrono::milliseconds dialLimit) {
    using Result = std::pair<bool, Error>;
    const std::string address = ip + ":" + port;
    auto [f, err] = co_await NewFTPSConnect(address, dialLimit);
    if (err) co_return Result{false, err};
    if (!f) co_return Result{false, Error("")};
    // Settings for the upgrade: any certificate is accepted, and no server
    // name is set, so no server name indication is sent.
    auto settings = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    settings->set_verify_mode(asio::ssl::verify_none);
    Error authErr = co_await f->authTls(settings);
    f->close();
    if (authErr) co_return Result{false, authErr};
    co_return Result{true, std::nullopt};
}

}  // namespace ftp
