// LDAP, Active Directory, SMB, NetBIOS session, WMI and Java RMI checks
// through gRPC: against real servers that tests/servers/start-dir.sh starts
// on loopback (slapd, smbd, a Java RMI registry), and against loopback
// stand-ins for the Windows services that Debian has no server for.
#include <gtest/gtest.h>

#include "tests/support/agent.h"
#include "tests/support/check_suite.h"
#include "tests/support/peer.h"
#include "tests/support/windows_fakes.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::RequirePort;
using testing_support::TempDir;

constexpr int HEALTH_ACTIVEDIRECTORY = 0, HEALTH_LDAP = 5, HEALTH_NETBIOS = 11, HEALTH_RMI = 15, HEALTH_SMB = 16,
              HEALTH_WMI = 22;
constexpr int kAllNames[] = {HEALTH_ACTIVEDIRECTORY, HEALTH_LDAP, HEALTH_NETBIOS, HEALTH_RMI, HEALTH_SMB, HEALTH_WMI};

struct DirChecks : testing_support::CheckSuite {
    static inline std::unique_ptr<testing_support::DirectoryControllerFake> dc;
    static inline std::unique_ptr<testing_support::ObjectExporterFake> exporter;
    static inline std::unique_ptr<testing_support::NetBiosSessionFake> windowsSession;
    static void SetUpTestSuite() {
        CheckSuite::SetUpTestSuite();
        dc = std::make_unique<testing_support::DirectoryControllerFake>();
        exporter = std::make_unique<testing_support::ObjectExporterFake>();
        windowsSession = std::make_unique<testing_support::NetBiosSessionFake>("DC1");
    }
    static void TearDownTestSuite() {
        dc.reset();
        exporter.reset();
        windowsSession.reset();
        CheckSuite::TearDownTestSuite();
    }
};

TEST_F(DirChecks, RealServersAnswerTrue) {
    // slapd: anonymous bind succeeds, short-form lengths.
    EXPECT_EQ(check(HEALTH_LDAP, RequirePort("HA_LDAP_PORT")), "true");
    // smbd answers the SMB1 NEGOTIATE with one whole SMB1 message.
    EXPECT_EQ(check(HEALTH_SMB, RequirePort("HA_SMB_PORT")), "true");
    // smbd's session service accepts any called name (positive response).
    EXPECT_EQ(check(HEALTH_NETBIOS, RequirePort("HA_NETBIOS_PORT")), "true");
    EXPECT_EQ(check(HEALTH_RMI, RequirePort("HA_RMI_PORT")), "true");
}

TEST_F(DirChecks, WindowsStandInsAnswerTrue) {
    int unbindsBefore = dc->unbinds();
    EXPECT_EQ(check(HEALTH_ACTIVEDIRECTORY, dc->port()), "true");
    // Four-octet lengths everywhere: the LDAP check walks the encoding.
    EXPECT_EQ(check(HEALTH_LDAP, dc->port()), "true");
    EXPECT_EQ(dc->unbinds(), unbindsBefore + 2);
    EXPECT_EQ(check(HEALTH_WMI, exporter->port()), "true");
    EXPECT_GE(exporter->alives(), 1);
    // A Windows session service refuses a name it does not hold.
    EXPECT_EQ(check(HEALTH_NETBIOS, windowsSession->port()), "true");
}

TEST_F(DirChecks, ActiveDirectoryCheckRejectsOtherDirectories) {
    // slapd answers the root DSE search with short-form lengths and a
    // two-octet message id right after them: not the layout looked for.
    EXPECT_EQ(check(HEALTH_ACTIVEDIRECTORY, RequirePort("HA_LDAP_PORT")), "false");
}

TEST_F(DirChecks, WrongProtocolClosedAndSilent) {
    const std::string ldap = RequirePort("HA_LDAP_PORT"), smb = RequirePort("HA_SMB_PORT"),
                      rmi = RequirePort("HA_RMI_PORT"), nbss = RequirePort("HA_NETBIOS_PORT");
    struct Case {
        int name;
        std::string port;
    } wrong[] = {
        {HEALTH_ACTIVEDIRECTORY, rmi}, {HEALTH_LDAP, smb},         {HEALTH_LDAP, exporter->port()},
        {HEALTH_NETBIOS, ldap},        {HEALTH_NETBIOS, rmi},      {HEALTH_RMI, ldap},
        {HEALTH_RMI, nbss},            {HEALTH_SMB, ldap},         {HEALTH_SMB, windowsSession->port()},
        {HEALTH_WMI, smb},             {HEALTH_WMI, dc->port()},
    };
    for (const auto& c : wrong) EXPECT_EQ(check(c.name, c.port), "false") << c.name << " on " << c.port;

    const std::string closed = testing_support::ClosedPort();
    for (int name : kAllNames) {
        EXPECT_EQ(check(name, closed), "false") << name;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(check(name, silent->port()), "false") << name;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << name;  // read limit 2 s, plus 1 s
    }
}

}  // namespace
