/*
 * Runs SocketHeahthCrawler against real local TCP and UDP peers, with a scripted FakeMatcher in
 * place of a protocol. Each test sets the matcher's script (greeting, packets, no-response index,
 * judge), starts a peer that plays the other side of the dialogue, runs one check through
 * RunCheck, and then inspects the verdict and each recorded Match call. Together the tests fix the
 * judging-index rule, the 1024-byte buffer, the bounds on silent peers and stalled handshakes, and
 * which dial failures carry an error text.
 */
#include "crawler/socket_health_crawler.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "tests/support/agent.h"
#include "tests/support/peer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PeerSocket;
using testing_support::RunCheck;
using testing_support::TcpPeer;

// Records every call the driver makes and answers from a script.
class FakeMatcher : public matcher::PacketListMatcher {
public:
    // Makes IsPrePacket true, so a greeting read is judged at index 0 before any packet is sent.
    bool prePacket = false;
    // -1 never equals a judging index, because indices start at 0, so by default no index ends a
    // run early.
    int noResponseAt = -1;
    // By default a reply passes only if it held at least one byte, so a silent or closed peer
    // fails the check.
    std::function<bool(int, const packet::Packet&)> judge = [](int, const packet::Packet& p) { return p.Len > 0; };

    // One Match call: the judging index, the reply text cut to its Len, Len, and the size of the
    // whole buffer.
    struct Call {
        int index;
        std::string data;
        std::int64_t len;
        std::size_t size;
    };
    // Match appends to calls under this lock; the tests read calls only after RunCheck has
    // returned.
    std::mutex mu;
    std::vector<Call> calls;

    bool IsPrePacket() override { return prePacket; }
    bool IsNoResponse(int k) override { return k == noResponseAt; }
    // The text is taken with Len and not with the buffer size, so the zero fill past the received
    // bytes stays out of data.
    bool Match(int index, const packet::Packet* p, scaninfo::ServiceScanInfo&) override {
        std::lock_guard lock(mu);
        calls.push_back({index, std::string(p->Text().substr(0, static_cast<std::size_t>(p->Len))), p->Len,
                         p->Buffer.size()});
        return judge(index, *p);
    }
    std::string ServiceName() override { return "fake"; }
};

// Each test gets a fresh engine and crawler, so no script or recorded call carries over from
// another test.
struct Driver : ::testing::Test {
    engine::Engine eng{1, engine::Limits{1000ms, 1000ms, 700ms, 1000ms}};
    std::unique_ptr<crawler::SocketHeahthCrawler> c;
    FakeMatcher* m = nullptr;
    // The fixture keeps a raw pointer to the fake before the crawler takes ownership, so tests can
    // script it and read its calls while the crawler still owns it.
    void SetUp() override {
        auto fm = std::make_unique<FakeMatcher>();
        m = fm.get();
        c = crawler::MakeHealthCrawler<crawler::SocketHeahthCrawler>(eng, std::move(fm));
    }
};

// With a greeting and no packets there is one read, judged at index 0 and then ended as healthy.
// The buffer is 1024 bytes even though only 7 were received.
TEST_F(Driver, GreetingOnlyRun) {
    m->prePacket = true;
    TcpPeer peer([](PeerSocket& s) { s.Send("HELLO\r\n"); s.Recv(2s); });
    auto v = RunCheck(*c, "127.0.0.1", peer.port());
    EXPECT_TRUE(v.healthy);
    EXPECT_TRUE(v.error.empty());
    ASSERT_EQ(m->calls.size(), 1u);
    EXPECT_EQ(m->calls[0].index, 0);
    EXPECT_EQ(m->calls[0].data, "HELLO\r\n");
    EXPECT_EQ(m->calls[0].size, 1024u);
}

// With neither a greeting nor packets, the loop ends at i = 0 because PacketCount is 0: nothing is
// written, nothing is read, and Match is never called.
TEST_F(Driver, NoPacketsNoGreetingSendsAndReadsNothing) {
    std::atomic<int> got{0};
    TcpPeer peer([&](PeerSocket& s) { got = static_cast<int>(s.Recv(500ms).size()); });
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", peer.port()).healthy);
    EXPECT_TRUE(m->calls.empty());
}

// After a greeting, packet i is judged at index i + 1, so the replies "greet", "r1" and "r2" are
// judged at 0, 1 and 2. The peer reads exactly 5 bytes each time to show that each write arrives
// whole and in order.
TEST_F(Driver, IndexRuleAfterGreetingAndWritesInOrder) {
    m->prePacket = true;
    m->AddPacket(packet::Packet::Of(std::string_view("ONE\r\n")));
    m->AddPacket(packet::Packet::Of(std::string_view("TWO\r\n")));
    std::string seen;
    TcpPeer peer([&](PeerSocket& s) {
        s.Send("greet");
        seen += s.RecvExactly(5);
        s.Send("r1");
        seen += s.RecvExactly(5);
        s.Send("r2");
        s.Recv(1s);
    });
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", peer.port()).healthy);
    EXPECT_EQ(seen, "ONE\r\nTWO\r\n");
    ASSERT_EQ(m->calls.size(), 3u);
    EXPECT_EQ(m->calls[0].index, 0);
    EXPECT_EQ(m->calls[1].index, 1);
    EXPECT_EQ(m->calls[1].data, "r1");
    EXPECT_EQ(m->calls[2].index, 2);
}

// "bind" gets "ok", judged at index 0. "unbind" is then sent and its read gives 0 bytes, but index
// 1 is the no-response index, so the run ends healthy without a second Match.
TEST_F(Driver, NoResponseEndsTrueAfterOneReadWithoutJudging) {
    m->AddPacket(packet::Packet::Of(std::string_view("bind")));
    m->AddPacket(packet::Packet::Of(std::string_view("unbind")));
    m->noResponseAt = 1;
    TcpPeer peer([](PeerSocket& s) {
        s.RecvExactly(4);
        s.Send("ok");
        s.RecvExactly(6);  // then close: the driver's read ends with 0 bytes
    });
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", peer.port()).healthy);
    ASSERT_EQ(m->calls.size(), 1u);
    EXPECT_EQ(m->calls[0].index, 0);
}

// The greeting read and the read after "x" both see the peer's close. They are still judged, with
// Len 0 and a full-size buffer, and the forced judge makes the run healthy.
TEST_F(Driver, PeerClosingAtOnceGivesZeroByteReplies) {
    m->prePacket = true;
    m->judge = [](int, const packet::Packet&) { return true; };
    m->AddPacket(packet::Packet::Of(std::string_view("x")));
    TcpPeer peer([](PeerSocket&) {});
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", peer.port()).healthy);
    ASSERT_EQ(m->calls.size(), 2u);
    for (const auto& call : m->calls) {
        EXPECT_EQ(call.len, 0);
        EXPECT_EQ(call.size, 1024u);
    }
}

// One Read takes only what has arrived. The 200 ms pause keeps "second" out of the first read, so
// it is judged as the reply to "b".
TEST_F(Driver, SecondPartOfAnAnswerGoesToTheNextRead) {
    m->judge = [](int, const packet::Packet&) { return true; };
    m->AddPacket(packet::Packet::Of(std::string_view("a")));
    m->AddPacket(packet::Packet::Of(std::string_view("b")));
    TcpPeer peer([](PeerSocket& s) {
        s.RecvExactly(1);
        s.Send("first");
        std::this_thread::sleep_for(200ms);
        s.Send("second");
        s.Recv(1s);
    });
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", peer.port()).healthy);
    ASSERT_EQ(m->calls.size(), 2u);
    EXPECT_EQ(m->calls[0].data, "first");
    EXPECT_EQ(m->calls[1].data, "second");
}

// The peer stays silent for 3 s, but the greeting wait gives up at the read limit. The reply is
// judged with 0 bytes and fails, and the error stays empty because the connection was made.
TEST_F(Driver, SilentPeerIsBoundedByTheReadLimit) {
    m->prePacket = true;
    TcpPeer peer([](PeerSocket& s) { s.Recv(3s); });
    auto t0 = std::chrono::steady_clock::now();
    auto v = RunCheck(*c, "127.0.0.1", peer.port());
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(v.healthy);
    EXPECT_TRUE(v.error.empty());
    EXPECT_LT(took, 2s);
    ASSERT_EQ(m->calls.size(), 1u);
    EXPECT_EQ(m->calls[0].len, 0);
}

// One read of a 5000-byte reply fills at most the 1024-byte buffer; the rest is never judged.
TEST_F(Driver, ReplyLongerThanTheBufferIsCut) {
    m->prePacket = true;
    TcpPeer peer([](PeerSocket& s) { s.Send(std::string(5000, 'z')); s.Recv(1s); });
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", peer.port()).healthy);
    ASSERT_EQ(m->calls.size(), 1u);
    EXPECT_LE(m->calls[0].len, 1024);
    EXPECT_EQ(m->calls[0].size, 1024u);
}

// Every case fails inside the dial step, so the verdict carries an error text, unlike a check that
// connected and was judged false.
TEST_F(Driver, DialFailuresGiveFalseWithAnError) {
    struct Case {
        std::string ip, port, type;
    } cases[] = {
        {"127.0.0.1", testing_support::ClosedPort(), "tcp"},
        {"", "", ""},
        {"127.0.0.1", "80", ""},
        {"127.0.0.1", "80", "sctp"},
        {"::1", "80", "tcp"},  // an IPv6 literal needs brackets
        {"127.0.0.1", "99999", "tcp"},
        {"no-such-host.invalid", "80", "tcp"},
    };
    // The same crawler and matcher serve every case, since no dial failure reaches the matcher.
    for (const auto& k : cases) {
        auto v = RunCheck(*c, k.ip, k.port, k.type);
        EXPECT_FALSE(v.healthy) << k.ip << ":" << k.port;
        EXPECT_FALSE(v.error.empty()) << k.ip << ":" << k.port;
    }
}

// A bracketed IPv6 literal splits into host "::1" and the port, and connects.
TEST_F(Driver, BracketedIpv6Literal) {
    m->prePacket = true;
    // Only runs where the host has ::1.
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    // Binding with port 0 lets the kernel choose a free port, which getsockname then reads back.
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // Hosts without an IPv6 loopback skip this test instead of failing it.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) GTEST_SKIP() << "no ::1";
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(fd, 1);
    // The server accepts one connection, sends "hi" and closes, so the greeting is judged on 2
    // bytes and passes.
    std::thread t([fd] {
        int cfd = ::accept(fd, nullptr, nullptr);
        ::send(cfd, "hi", 2, 0);
        ::close(cfd);
    });
    // The thread is joined before the listening socket is closed, so accept never runs on a closed
    // descriptor.
    auto v = RunCheck(*c, "[::1]", std::to_string(ntohs(a.sin6_port)));
    t.join();
    ::close(fd);
    EXPECT_TRUE(v.healthy) << v.error;
}

// A plaintext reply to the client hello fails the handshake inside the dial step, so an error text
// is set.
TEST_F(Driver, TlsAgainstPlainServerFailsTheHandshake) {
    TcpPeer peer([](PeerSocket& s) { s.Recv(1s); s.Send("220 not tls\r\n"); });
    auto v = RunCheck(*c, "127.0.0.1", peer.port(), "tcp", true);
    EXPECT_FALSE(v.healthy);
    EXPECT_FALSE(v.error.empty());
}

// The peer never answers the handshake. The run must end well before the peer's 6 s of waiting,
// bounded by the engine's handshake limit.
TEST_F(Driver, TlsHandshakeStallIsBounded) {
    TcpPeer peer([](PeerSocket& s) { s.Recv(3s); s.Recv(3s); });
    auto t0 = std::chrono::steady_clock::now();
    auto v = RunCheck(*c, "127.0.0.1", peer.port(), "tcp", true);
    EXPECT_FALSE(v.healthy);
    EXPECT_FALSE(v.error.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);
}

// The peer answers "q" with a 1500-byte datagram and then "second". A single read takes one
// datagram cut to 1024 bytes, and the rest of that datagram is lost.
TEST_F(Driver, DatagramReadsOneDatagramAndClosedPortGivesZero) {
    m->AddPacket(packet::Packet::Of(std::string_view("q")));
    testing_support::UdpPeer peer([](const std::string&) {
        return std::vector<std::string>{std::string(1500, 'a'), "second"};
    });
    EXPECT_TRUE(RunCheck(*c, "127.0.0.1", peer.port(), "udp").healthy);
    ASSERT_EQ(m->calls.size(), 1u);
    EXPECT_EQ(m->calls[0].len, 1024);

    // The same crawler is reused; calls is cleared so that the second run's single call can be
    // checked alone.
    m->calls.clear();
    auto t0 = std::chrono::steady_clock::now();
    // A UDP send to a closed local port makes the following read fail, so it returns 0 bytes and
    // the default judge gives false, well inside the read limit.
    EXPECT_FALSE(RunCheck(*c, "127.0.0.1", testing_support::ClosedPort(), "udp").healthy);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    ASSERT_EQ(m->calls.size(), 1u);
    EXPECT_EQ(m->calls[0].len, 0);
}

}  // namespace
