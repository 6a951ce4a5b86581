/*
 * Serves scripted FTP control sessions on a TcpPeer. Each accepted connection runs session, which
 * sends the greeting and reads CRLF-terminated command lines. For each line it records the command
 * and whether TLS carried it, then sends the table's reply or a default. A 234 reply to AUTH TLS
 * switches the same socket to server-side TLS, using a context that Tls builds around a
 * self-signed P-256 certificate valid for one hour. seen_, sni_ and handshake_ are written by peer
 * threads and read by tests, always under mu_.
 */
#include "tests/support/ftp_fake.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <optional>
#include <stdexcept>
#include <thread>

namespace testing_support {

// Version value 2 selects X.509 v3. The validity runs from now for 3600 s, and issuer equals
// subject, which makes the certificate self-signed. Any failure throws, so the FtpFake constructor
// fails instead of serving without TLS.
struct FtpFake::Tls {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx{nullptr, SSL_CTX_free};

    Tls() {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
        if (!key || !cert) throw std::runtime_error("key");
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
        X509_set_pubkey(cert.get(), key.get());
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert.get(), name);
        if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("sign");
        ctx.reset(SSL_CTX_new(TLS_server_method()));
        if (!ctx || SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1) {
            throw std::runtime_error("tls context");
        }
    }
};

// tls_ is built before peer_ starts accepting, so no session can see an empty TLS context.
FtpFake::FtpFake(FtpFakeOptions options)
    : options_(std::move(options)), tls_(std::make_unique<Tls>()) {
    peer_ = std::make_unique<TcpPeer>([this](PeerSocket& s) { session(s); });
}

// Stopping the peer first ensures no session thread is still using options_, tls_ or seen_ while
// they are destroyed.
FtpFake::~FtpFake() {
    peer_.reset();
}

std::string FtpFake::port() const {
    return peer_->port();
}
int FtpFake::accepted() const {
    return peer_->accepted();
}

std::vector<FtpFake::Seen> FtpFake::seen() const {
    std::lock_guard lock(mu_);
    return seen_;
}
bool FtpFake::sniSeen() const {
    std::lock_guard lock(mu_);
    return sni_;
}
bool FtpFake::handshakeDone() const {
    std::lock_guard lock(mu_);
    return handshake_;
}

void FtpFake::session(PeerSocket& s) {
    // TLS writes go through write(2): a client that already left must give
    // EPIPE on this thread, not a SIGPIPE that ends the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Blocking reads with a limit, so a session never outlives a test for long.
    timeval tv{5, 0};
    ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // ssl stays null until the AUTH TLS upgrade, and both send and readLine choose plain or TLS
    // I/O by testing it.
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);

    auto send = [&](const std::string& bytes) {
        if (ssl) {
            SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
        } else {
            s.Send(bytes);
        }
    };
    std::string pending;
    // One command line, without its CR LF; empty when the client went away.
    auto readLine = [&]() -> std::optional<std::string> {
        for (;;) {
            auto eol = pending.find("\r\n");
            if (eol != std::string::npos) {
                std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 2);
                return line;
            }
            char buf[4096];
            int n = 0;
            if (ssl) {
                n = SSL_read(ssl.get(), buf, sizeof buf);
            } else {
                n = static_cast<int>(::recv(s.fd(), buf, sizeof buf, 0));
            }
            // n <= 0 covers EOF, a socket error and the 5 s receive timeout alike. Bytes after the
            // first CRLF stay in pending: "USER a\r\nPASS" returns "USER a" and keeps "PASS" for
            // the next call.
            if (n <= 0) return std::nullopt;
            pending.append(buf, static_cast<std::size_t>(n));
        }
    };

    if (options_.greetingDelay.count() > 0) std::this_thread::sleep_for(options_.greetingDelay);
    if (!options_.greeting.empty()) send(options_.greeting);
    for (;;) {
        auto line = readLine();
        if (!line) return;
        {
            std::lock_guard lock(mu_);
            seen_.push_back({*line, ssl != nullptr});
        }
        // Both delays and replies are looked up by the exact line, so case matters: "quit" gets
        // the 502 default, not 221.
        if (auto d = options_.delays.find(*line); d != options_.delays.end())
            std::this_thread::sleep_for(d->second);
        std::string reply = "502 Command not implemented.\r\n";
        if (*line == "QUIT") reply = "221 Goodbye.\r\n";
        if (auto r = options_.replies.find(*line); r != options_.replies.end()) reply = r->second;
        send(reply);
        // A table entry that replaces QUIT's reply with something other than a 221 reply keeps the
        // session open.
        if (*line == "QUIT" && reply.rfind("221", 0) == 0) return;
        // The upgrade happens at most once, because ssl must still be null. Any plaintext bytes
        // already buffered in pending would never reach the TLS layer, so the session ends
        // instead.
        if (*line == "AUTH TLS" && reply.rfind("234", 0) == 0 && !ssl) {
            // RFC 4217: the TLS handshake follows the 234 reply at once.
            if (!pending.empty()) return;  // a client must not pipeline past AUTH
            ssl.reset(SSL_new(tls_->ctx.get()));
            SSL_set_fd(ssl.get(), s.fd());
            // SSL_accept blocks on the socket, bounded by the same 5 s receive timeout; a failed
            // handshake ends the session without setting handshake_.
            if (SSL_accept(ssl.get()) != 1) return;
            std::lock_guard lock(mu_);
            handshake_ = true;
            if (SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name) != nullptr) sni_ = true;
        }
    }
}

}  // namespace testing_support
