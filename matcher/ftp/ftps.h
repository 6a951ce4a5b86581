// The FTPS check: a second control connection to an FTP server that asks for
// the explicit TLS upgrade of RFC 4217 (AUTH TLS, then PBSZ 0 and PROT P over
// TLS). Everything after the dial shares one absolute 3-second deadline.
// Runs as a coroutine on the caller's executor; never blocks a thread.
// Coroutines here take their arguments by value: a caller may start one
// with temporaries and await it later.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ftp {

// An error with its text. Present with an empty text is still an error (a
// greeting that never came is reported by its empty text).
using Error = std::optional<std::string>;

// Time the whole exchange on the FTPS connection may take once it is made.
inline constexpr std::chrono::seconds kFTPSDeadline{3};
// Size of the buffered reader and writer.
inline constexpr std::size_t kFTPSBufferSize = 4096;

// The control connection: plain TCP first, then TLS over the same socket.
// Every operation ends, at the latest, at the connection's deadline.
class FTPSConn {
  public:
    FTPSConn(asio::ip::tcp::socket sock, std::chrono::steady_clock::time_point deadline);
    ~FTPSConn() { Close(); }
    FTPSConn(const FTPSConn&) = delete;
    FTPSConn& operator=(const FTPSConn&) = delete;

    // Wraps the socket in a TLS client stream; the handshake runs at the
    // first write. No server name is sent.
    void Upgrade(asio::ssl::context& settings);
    bool IsTls() const { return tls_ != nullptr; }

    // One receive call; the result is a byte count or an error text.
    asio::awaitable<std::pair<std::size_t, Error>> ReadSome(std::uint8_t* data, std::size_t size);
    // Writes all bytes (after the TLS handshake, if one is due).
    asio::awaitable<Error> WriteAll(const std::uint8_t* data, std::size_t size);
    void Close();

  private:
    asio::ip::tcp::socket& lowest();
    std::string ioError(const char* op, const asio::error_code& ec, bool expired) const;

    asio::ip::tcp::socket plain_;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> tls_;
    bool handshaken_ = false;
    std::chrono::steady_clock::time_point deadline_;
    std::string local_, remote_;
};

// Line reader over the connection with a fixed buffer.
class BufReader {
  public:
    explicit BufReader(FTPSConn& conn) : conn_(&conn), buf_(kFTPSBufferSize) {}
    // Bytes up to and including the next line feed; on a read error, what
    // came before it with the error.
    asio::awaitable<std::pair<std::string, Error>> ReadLine();
    std::size_t Buffered() const { return end_ - start_; }
    // Takes one byte; the caller makes sure one is buffered.
    std::uint8_t TakeByte() { return buf_[start_++]; }

  private:
    FTPSConn* conn_;
    std::vector<std::uint8_t> buf_;
    std::size_t start_ = 0, end_ = 0;
};

// Write buffer over the connection; bytes leave on Flush (or when it fills).
class BufWriter {
  public:
    explicit BufWriter(FTPSConn& conn) : conn_(&conn) { buf_.reserve(kFTPSBufferSize); }
    asio::awaitable<Error> Write(std::string text);
    asio::awaitable<Error> Flush();

  private:
    FTPSConn* conn_;
    std::vector<std::uint8_t> buf_;
};

// One FTPS check's connection record.
class FTPS {
  public:
    FTPS(std::string addr, asio::ip::tcp::socket sock,
         std::chrono::steady_clock::time_point deadline);

    // AUTH TLS, the TLS upgrade, then PBSZ 0 and PROT P.
    asio::awaitable<Error> authTls(std::shared_ptr<asio::ssl::context> settings);
    // Sends command and reads one reply line, which must start with expected.
    asio::awaitable<std::pair<std::string, Error>> cmd(std::string expected, std::string command);
    asio::awaitable<Error> send(std::string command);
    asio::awaitable<std::pair<std::string, Error>> receive();
    // Drops what is already buffered after the line just read.
    std::pair<std::size_t, Error> readAndDiscard();
    void close() { conn.Close(); }

    FTPSConn conn;
    std::string addr;
    std::shared_ptr<asio::ssl::context> tlsconfig;
    std::unique_ptr<BufReader> reader;
    std::unique_ptr<BufWriter> writer;
    bool isFtps = false;  // kept for the record's shape; the check's outcome is the caller's
};

// Dials addr (dial bounded by dialLimit), sets the deadline and checks for
// a 220 greeting.
asio::awaitable<std::pair<std::unique_ptr<FTPS>, Error>> NewFTPSConnect(
    std::string addr, std::chrono::milliseconds dialLimit);

// The whole check against ip:port; true with no error when the upgrade went
// through. The connection is closed on every way out.
asio::awaitable<std::pair<bool, Error>> StartCheckFTPS(std::string ip, std::string port,
                                                       std::chrono::milliseconds dialLimit);

}  // namespace ftp
