// FTP, FTPS, SMTP, POP3 and IMAP checks through gRPC against real servers
// that tests/servers/start-mail.sh starts on loopback: vsftpd (plain, and
// with explicit TLS), OpenSMTPD and dovecot.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "crawler/health_crawler/ftps_protocol_crawler/ftps_crawler.h"
#include "matcher/ftp/ftp_matcher.h"
#include "tests/support/agent.h"
#include "tests/support/check_suite.h"
#include "tests/support/peer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::RequirePort;
using testing_support::TempDir;

constexpr int HEALTH_FTP = 2, HEALTH_FTPS = 3, HEALTH_IMAP = 4, HEALTH_POP3 = 13, HEALTH_SMTP = 17;
constexpr int kAll[] = {HEALTH_FTP, HEALTH_FTPS, HEALTH_IMAP, HEALTH_POP3, HEALTH_SMTP};

// Occurrences of text in a file, or -1 when it cannot be read.
int countInFile(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    if (!in) return -1;
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string s = ss.str();
    int n = 0;
    for (auto pos = s.find(text); pos != std::string::npos; pos = s.find(text, pos + 1)) ++n;
    return n;
}

struct MailChecks : testing_support::CheckSuite {};

TEST_F(MailChecks, RealServersAnswerTrue) {
    const std::string ftp = RequirePort("HA_FTP_PORT"), ftps = RequirePort("HA_FTPS_PORT");
    // vsftpd answers SYST with 530 and PASS without USER with 503 before login.
    EXPECT_EQ(check(HEALTH_FTP, ftp), "true");
    EXPECT_EQ(check(HEALTH_FTP, ftps), "true");
    EXPECT_EQ(check(HEALTH_SMTP, RequirePort("HA_SMTP_PORT")), "true");
    EXPECT_EQ(check(HEALTH_POP3, RequirePort("HA_POP3_PORT")), "true");
    EXPECT_EQ(check(HEALTH_IMAP, RequirePort("HA_IMAP_PORT")), "true");
}

TEST_F(MailChecks, FtpsAgainstVsftpd) {
    const std::string ftp = RequirePort("HA_FTP_PORT"), ftps = RequirePort("HA_FTPS_PORT");
    // With TLS the FTPS check passes and logs nothing.
    EXPECT_EQ(check(HEALTH_FTPS, ftps), "true");
    EXPECT_EQ(agent->Stderr().find("FTPS Check Error"), std::string::npos) << agent->Stderr();
    // Without TLS vsftpd answers AUTH TLS like every command before login,
    // with 530: the check fails, the verdict stays true.
    EXPECT_EQ(check(HEALTH_FTPS, ftp), "true");
    std::string err;
    for (int i = 0; i < 20 && err.find("FTPS Check Error") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        err = agent->Stderr();
    }
    EXPECT_NE(err.find("[warning] FTPS Check Error : 530 Please login with USER and PASS.\r\n"),
              std::string::npos)
        << err;
}

TEST_F(MailChecks, FtpsUpgradeReallyHappens) {
    // In-process, so that the matcher's flag can be read after each run.
    const std::string ftp = RequirePort("HA_FTP_PORT"), ftps = RequirePort("HA_FTPS_PORT");
    const std::string log = testing_support::ServerPort("HA_FTPS_LOG");
    ASSERT_FALSE(log.empty()) << "HA_FTPS_LOG is not set";
    engine::Engine eng(1);
    auto c = health_crawler::NewFTPSHealthCrawler(eng);
    auto& m = static_cast<ftp::FTPMatcher&>(*c->GetMatcher());

    EXPECT_TRUE(testing_support::RunCheck(*c, "127.0.0.1", ftp).healthy);
    EXPECT_FALSE(m.IsFtps());
    EXPECT_EQ(m.ServiceName(), "FTP");

    const int pbsz = countInFile(log, "\"PBSZ 0\"");
    const int prot = countInFile(log, "\"200 PROT now Private.\"");
    ASSERT_GE(pbsz, 0);
    EXPECT_TRUE(testing_support::RunCheck(*c, "127.0.0.1", ftps).healthy);
    EXPECT_TRUE(m.IsFtps());
    EXPECT_EQ(m.ServiceName(), "FTPS");
    // vsftpd only takes PBSZ and PROT after a completed TLS handshake, and
    // logs each command and reply it handled.
    EXPECT_EQ(countInFile(log, "\"PBSZ 0\""), pbsz + 1);
    EXPECT_EQ(countInFile(log, "\"200 PROT now Private.\""), prot + 1);
}

TEST_F(MailChecks, WrongProtocolClosedAndSilent) {
    const std::string ftp = RequirePort("HA_FTP_PORT"), smtp = RequirePort("HA_SMTP_PORT"),
                      pop3 = RequirePort("HA_POP3_PORT"), imap = RequirePort("HA_IMAP_PORT");
    EXPECT_EQ(check(HEALTH_FTP, imap), "false");
    EXPECT_EQ(check(HEALTH_FTPS, pop3), "false");
    EXPECT_EQ(check(HEALTH_POP3, imap), "false");
    EXPECT_EQ(check(HEALTH_IMAP, pop3), "false");
    EXPECT_EQ(check(HEALTH_SMTP, pop3), "false");
    // Both greet with 220; vsftpd then answers helo with 530.
    EXPECT_EQ(check(HEALTH_SMTP, ftp), "false");
    // Both greet with 220; OpenSMTPD answers SYST with 500 (accepted), then
    // "PASS " with 500 too, which no FTP server answers to PASS.
    EXPECT_EQ(check(HEALTH_FTP, smtp), "false");
    EXPECT_EQ(check(HEALTH_FTPS, smtp), "false");

    const std::string closed = testing_support::ClosedPort();
    for (int name : kAll) {
        EXPECT_EQ(check(name, closed), "false") << name;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(check(name, silent->port()), "false") << name;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << name;  // read limit 2 s, plus 1 s
    }
}

TEST_F(MailChecks, FtpsCheckIsBounded) {
    // The dialogue passes; the FTPS connection is accepted but never greets.
    std::atomic<int> n{0};
    testing_support::TcpPeer peer([&](testing_support::PeerSocket& s) {
        if (n.fetch_add(1) > 0) {
            s.Recv(6s);
            return;
        }
        s.Send("220 ready\r\n");
        for (std::string_view reply :
             {"215 UNIX Type: L8\r\n", "503 Login with USER first.\r\n", "221 Bye.\r\n"}) {
            if (s.Recv(5s).empty()) return;
            s.Send(reply);
        }
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(check(HEALTH_FTPS, peer.port()), "true");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);  // FTPS deadline 3 s, plus 1 s
    EXPECT_EQ(n.load(), 2);
}

}  // namespace
