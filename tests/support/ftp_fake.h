// A scripted FTP control-connection peer for tests. It greets, answers each
// command line from a table as an FTP server would, and after answering
// AUTH TLS with 234 goes on over TLS with a certificate it made itself.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/peer.h"

namespace testing_support {

struct FtpFakeOptions {
    std::string greeting = "220 Service ready for new user.\r\n";
    std::chrono::milliseconds greetingDelay{0};
    // Reply bytes per command line (without CR LF). Unknown commands get
    // "502 Command not implemented.\r\n"; QUIT gets "221 Goodbye.\r\n" and
    // ends the session unless the table says otherwise.
    std::map<std::string, std::string> replies;
    // Pause before answering a command.
    std::map<std::string, std::chrono::milliseconds> delays;

    FtpFakeOptions& Greeting(std::string g) {
        greeting = std::move(g);
        return *this;
    }
    FtpFakeOptions& Reply(const std::string& command, std::string reply) {
        replies[command] = std::move(reply);
        return *this;
    }
    FtpFakeOptions& Replies(const std::map<std::string, std::string>& table) {
        for (const auto& [c, r] : table) replies[c] = r;
        return *this;
    }
    FtpFakeOptions& Delay(const std::string& command, std::chrono::milliseconds d) {
        delays[command] = d;
        return *this;
    }
};

class FtpFake {
  public:
    explicit FtpFake(FtpFakeOptions options);
    ~FtpFake();
    FtpFake(const FtpFake&) = delete;
    FtpFake& operator=(const FtpFake&) = delete;

    std::string port() const;
    int accepted() const;

    struct Seen {
        std::string command;
        bool overTls = false;
    };
    // Every command received, on every connection, in order.
    std::vector<Seen> seen() const;
    // True when some client sent a TLS server name indication.
    bool sniSeen() const;
    // True when some TLS handshake completed.
    bool handshakeDone() const;

  private:
    void session(PeerSocket& s);

    struct Tls;
    FtpFakeOptions options_;
    std::unique_ptr<Tls> tls_;
    mutable std::mutex mu_;
    std::vector<Seen> seen_;
    bool sni_ = false;
    bool handshake_ = false;
    std::unique_ptr<TcpPeer> peer_;  // last: its thread uses everything above
};

}  // namespace testing_support
