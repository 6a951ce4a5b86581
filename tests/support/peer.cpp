#include "tests/support/peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace testing_support {
namespace {

// Binding port 0 lets the kernel choose a free port, which getsockname reports back through
// `port`.
int bindLoopback(int type, int& port) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Any poll event counts, hang-up or error included; a timeout or a poll failure gives false.
bool waitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace

PeerSocket::~PeerSocket() {
    if (fd_ >= 0) ::close(fd_);
}

// Loops over partial sends; MSG_NOSIGNAL avoids SIGPIPE on a closed peer, and any failure or zero
// return ends the send silently.
void PeerSocket::Send(std::string_view bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

void PeerSocket::Send(const std::vector<std::uint8_t>& bytes) {
    Send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A single recv after one wait, so it may return fewer than max bytes even when more are on the
// way.
std::string PeerSocket::Recv(std::chrono::milliseconds wait, std::size_t max) {
    if (!waitReadable(fd_, static_cast<int>(wait.count()))) return {};
    std::string buf(max, '\0');
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
}

// One deadline covers all reads, and each pass asks only for the bytes still missing; a short
// result means timeout or close.
std::string PeerSocket::RecvExactly(std::size_t n, std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    std::string out;
    while (out.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        std::string part = Recv(left, n - out.size());
        if (part.empty()) break;
        out += part;
    }
    return out;
}

// A zero linger timeout makes close send RST; setting fd_ to -1 keeps the destructor from closing
// it again.
void PeerSocket::Reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    fd_ = -1;
}

TcpPeer::TcpPeer(Script script) : script_(std::move(script)) {
    listenFd_ = bindLoopback(SOCK_STREAM, port_);
    ::listen(listenFd_, 4096);
    acceptor_ = std::thread([this] {
        while (!stop_) {
            if (!waitReadable(listenFd_, 50)) continue;
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++accepted_;
            std::lock_guard lock(mu_);
            workers_.emplace_back([this, fd] {
                PeerSocket s(fd);
                if (script_) script_(s);
            });
        }
    });
}

// Joining the acceptor first means no worker is added while the rest are joined; each join waits
// for its script to finish.
TcpPeer::~TcpPeer() {
    stop_ = true;
    acceptor_.join();
    ::close(listenFd_);
    std::lock_guard lock(mu_);
    for (auto& w : workers_) w.join();
}

UdpPeer::UdpPeer(std::function<std::vector<std::string>(const std::string&)> reply) : reply_(std::move(reply)) {
    fd_ = bindLoopback(SOCK_DGRAM, port_);
    thread_ = std::thread([this] {
        while (!stop_) {
            if (!waitReadable(fd_, 50)) continue;
            std::string buf(65536, '\0');
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) continue;
            ++received_;
            buf.resize(static_cast<std::size_t>(n));
            // Each returned string goes back to the sender as a separate datagram, in order.
            for (const auto& d : reply_(buf)) {
                ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
    });
}

UdpPeer::~UdpPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

// Learns a free port number by binding port 0, then closes the socket so nothing listens there.
std::string ClosedPort() {
    int port = 0;
    int fd = bindLoopback(SOCK_STREAM, port);
    ::close(fd);
    return std::to_string(port);
}

std::string ClosedUdpPort() {
    int port = 0;
    int fd = bindLoopback(SOCK_DGRAM, port);
    ::close(fd);
    return std::to_string(port);
}

// Digits pair high nibble first, so "0a 1b" gives {0x0a, 0x1b}; an unpaired last digit yields no
// byte.
std::vector<std::uint8_t> Hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    int hi = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

}  // namespace testing_support
