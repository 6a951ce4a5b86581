#include "matcher/ftp/ftps.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "tests/support/ftp_fake.h"
#include "tests/support/peer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FtpFake;
using Opts = testing_support::FtpFakeOptions;

// Runs one FTPS check on a private event loop; standard error is captured
// so that the log lines can be checked.
struct Outcome {
    bool ok = false;
    ftp::Error err;
    std::string log;
    std::chrono::steady_clock::duration took{};
};

Outcome check(const std::string& port, std::chrono::milliseconds dialLimit = 2000ms) {
    asio::io_context ctx;
    Outcome out;
    testing::internal::CaptureStderr();
    auto t0 = std::chrono::steady_clock::now();
    asio::co_spawn(ctx, ftp::StartCheckFTPS("127.0.0.1", port, dialLimit),
                   [&](std::exception_ptr e, std::pair<bool, ftp::Error> r) {
                       if (e) {
                           out.err = "exception";
                       } else {
                           std::tie(out.ok, out.err) = r;
                       }
                   });
    ctx.run();
    out.took = std::chrono::steady_clock::now() - t0;
    out.log = testing::internal::GetCapturedStderr();
    return out;
}

const std::map<std::string, std::string> kTlsReplies = {
    {"AUTH TLS", "234 Proceed with negotiation.\r\n"},
    {"PBSZ 0", "200 PBSZ set to 0.\r\n"},
    {"PROT P", "200 PROT now Private.\r\n"},
};

TEST(FTPSCheck, UpgradeWithPbszAndProt) {
    // A multi-line greeting arrives in one segment: its later lines are
    // dropped with the first.
    FtpFake fake(testing_support::FtpFakeOptions()
                     .Greeting("220-Welcome\r\n220-to the\r\n220 server\r\n")
                     .Replies(kTlsReplies));
    Outcome o = check(fake.port());
    EXPECT_TRUE(o.ok);
    EXPECT_FALSE(o.err) << *o.err;
    auto seen = fake.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].command, "AUTH TLS");
    EXPECT_FALSE(seen[0].overTls);
    EXPECT_EQ(seen[1].command, "PBSZ 0");
    EXPECT_TRUE(seen[1].overTls);
    EXPECT_EQ(seen[2].command, "PROT P");
    EXPECT_TRUE(seen[2].overTls);
    EXPECT_FALSE(fake.sniSeen());
    EXPECT_EQ(o.log, "");
}

TEST(FTPSCheck, RefusalsGiveTheReplyLineAsError) {
    struct Case {
        std::string name;
        testing_support::FtpFakeOptions options;
        std::string wantErr;
    } cases[] = {
        {"greeting 421", Opts().Greeting("421 Too many connections\r\n"),
         "421 Too many connections\r\n"},
        {"greeting 120", Opts().Greeting("120 Ready in 2 minutes\r\n"),
         "120 Ready in 2 minutes\r\n"},
        {"AUTH 502", Opts(), "502 Command not implemented.\r\n"},
        {"AUTH 530", Opts().Reply("AUTH TLS", "530 Please login with USER and PASS.\r\n"),
         "530 Please login with USER and PASS.\r\n"},
        {"PBSZ 503",
         Opts().Reply("AUTH TLS", "234 go\r\n").Reply("PBSZ 0", "503 PBSZ not accepted\r\n"),
         "503 PBSZ not accepted\r\n"},
        {"PROT 536",
         Opts()
             .Reply("AUTH TLS", "234 go\r\n")
             .Reply("PBSZ 0", "200 ok\r\n")
             .Reply("PROT P", "536 no\r\n"),
         "536 no\r\n"},
    };
    for (auto& c : cases) {
        FtpFake fake(c.options);
        Outcome o = check(fake.port());
        EXPECT_FALSE(o.ok) << c.name;
        ASSERT_TRUE(o.err) << c.name;
        EXPECT_EQ(*o.err, c.wantErr) << c.name;
        // A reply with another code is not an I/O failure: nothing at Error level.
        EXPECT_EQ(o.log.find("[error]"), std::string::npos) << c.name << o.log;
    }
}

TEST(FTPSCheck, PeerClosesOrBreaksOff) {
    // Closes at once: the greeting is empty, and so is the error's text.
    testing_support::TcpPeer closes([](testing_support::PeerSocket&) {});
    Outcome o = check(closes.port());
    EXPECT_FALSE(o.ok);
    ASSERT_TRUE(o.err);
    EXPECT_EQ(*o.err, "");

    // A partial 220 line: the read error's text instead of the line.
    testing_support::TcpPeer partial(
        [](testing_support::PeerSocket& s) { s.Send("220 no line end"); });
    o = check(partial.port());
    ASSERT_TRUE(o.err);
    EXPECT_EQ(*o.err, "EOF");

    // 234, then plain text instead of a TLS handshake: a send error of PBSZ.
    testing_support::TcpPeer noTls([](testing_support::PeerSocket& s) {
        s.Send("220 ready\r\n");
        s.Recv(2s);
        s.Send("234 go ahead\r\n");
        s.Recv(2s);
        s.Send("this is not TLS\r\n");
    });
    o = check(noTls.port());
    EXPECT_FALSE(o.ok);
    ASSERT_TRUE(o.err);
    EXPECT_NE(o.log.find("[error] ftps cmd send error: " + *o.err), std::string::npos) << o.log;

    // The connection drops while AUTH TLS waits for its reply.
    testing_support::TcpPeer drops([](testing_support::PeerSocket& s) {
        s.Send("220 ready\r\n");
        s.Recv(2s);
    });
    o = check(drops.port());
    ASSERT_TRUE(o.err);
    EXPECT_EQ(*o.err, "EOF");
    EXPECT_NE(o.log.find("[error] ftps cmd receive error: EOF\n"), std::string::npos) << o.log;
}

TEST(FTPSCheck, DialFailureIsLogged) {
    std::string port = testing_support::ClosedPort();
    Outcome o = check(port);
    EXPECT_FALSE(o.ok);
    ASSERT_TRUE(o.err);
    EXPECT_EQ(o.err->rfind("dial tcp 127.0.0.1:" + port + ": ", 0), 0u) << *o.err;
    EXPECT_NE(o.log.find("[error] FTPS Socket Fail: " + *o.err + "\n"), std::string::npos) << o.log;
}

TEST(FTPSCheck, OneDeadlineCoversTheWholeExchange) {
    // Greeting in time, but each reply a while later: together they pass
    // the 3 seconds counted from the connection.
    FtpFake slow(Opts().Replies(kTlsReplies).Delay("AUTH TLS", 1800ms).Delay("PBSZ 0", 1800ms));
    Outcome o = check(slow.port());
    EXPECT_FALSE(o.ok);
    ASSERT_TRUE(o.err);
    EXPECT_NE(o.err->find("i/o timeout"), std::string::npos) << *o.err;
    EXPECT_NE(o.log.find("[error] ftps cmd receive error: " + *o.err), std::string::npos) << o.log;
    EXPECT_LT(o.took, 4s);

    // Silent peer: no greeting within the deadline. Nothing was read, so
    // the error is the empty greeting.
    testing_support::TcpPeer silent([](testing_support::PeerSocket& s) { s.Recv(6s); });
    o = check(silent.port());
    ASSERT_TRUE(o.err);
    EXPECT_EQ(*o.err, "");
    EXPECT_LT(o.took, 4s);

    // Part of a 220 line, then silence: the read error's text.
    testing_support::TcpPeer stalls([](testing_support::PeerSocket& s) {
        s.Send("220 hal");
        s.Recv(6s);
    });
    o = check(stalls.port());
    ASSERT_TRUE(o.err);
    EXPECT_NE(o.err->find("i/o timeout"), std::string::npos) << *o.err;
    EXPECT_EQ(o.err->rfind("read tcp 127.0.0.1:", 0), 0u) << *o.err;
    EXPECT_LT(o.took, 4s);
}

TEST(FTPSCheck, EndlessLineIsCutOff) {
    testing_support::TcpPeer flood([](testing_support::PeerSocket& s) {
        std::string chunk(16384, 'x');
        for (int i = 0; i < 64; ++i) s.Send(chunk);
    });
    Outcome o = check(flood.port());
    EXPECT_FALSE(o.ok);
    ASSERT_TRUE(o.err);
    EXPECT_LE(o.err->size(), 64u * 1024u + 4096u);
}

}  // namespace
