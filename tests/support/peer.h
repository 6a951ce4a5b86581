// Loopback peers for tests: a TCP or UDP listener on 127.0.0.1 with a free
// port that runs a script for each connection or datagram on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A connected peer socket as seen by a script. Reads and writes are blocking
// with a timeout so that a script never hangs a test.
class PeerSocket {
public:
    explicit PeerSocket(int fd) : fd_(fd) {}
    ~PeerSocket();
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    void Send(std::string_view bytes);
    void Send(const std::vector<std::uint8_t>& bytes);
    // Reads what arrives within `wait` (at most max bytes); empty on close/timeout.
    std::string Recv(std::chrono::milliseconds wait = std::chrono::seconds(5), std::size_t max = 65536);
    // Reads until `n` bytes arrived or `wait` passed.
    std::string RecvExactly(std::size_t n, std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Sends an RST instead of a FIN on close.
    void Reset();
    int fd() const { return fd_; }

private:
    int fd_;
};

using Script = std::function<void(PeerSocket&)>;

class TcpPeer {
public:
    explicit TcpPeer(Script script);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;
    std::string port() const { return std::to_string(port_); }
    int accepted() const { return accepted_.load(); }

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    Script script_;
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<std::thread> workers_;
};

// Answers each datagram with what reply() returns (nothing if empty).
class UdpPeer {
public:
    explicit UdpPeer(std::function<std::vector<std::string>(const std::string&)> reply);
    ~UdpPeer();
    std::string port() const { return std::to_string(port_); }
    int received() const { return received_.load(); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> received_{0};
    std::function<std::vector<std::string>(const std::string&)> reply_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
std::string ClosedPort();
// The same for UDP: datagrams sent there draw an ICMP port-unreachable.
std::string ClosedUdpPort();

// Bytes from a hex string such as "0a 1b ff" (blanks ignored).
std::vector<std::uint8_t> Hex(std::string_view hex);

}  // namespace testing_support
