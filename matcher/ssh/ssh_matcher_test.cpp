/*
 * Runs each greeting through one default-constructed matcher as a reply and compares the verdict,
 * then checks that a null packet is refused.
 */
#include "matcher/ssh/ssh_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"

namespace {

TEST(SSHMatcher, Greetings) {
    struct Case {
        std::string_view greeting;
        bool want;
    } cases[] = {
        {"SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n", true},
        {"SSH-2.0-dropbear\r\n", true},
        {"SSH-1.0-old\r\n", true},
        // 1.99: protocol 2.0 with 1.x compatibility (RFC 4253, 5.1).
        {"SSH-1.99-Cisco-1.25\r\n", true},
        {"SSH-2.0-", true},
        {"ssh-2.0-x\r\n", false},
        {"SSH-3.0-x\r\n", false},
        {"SSH-2.00-x\r\n", false},
        {"SSH\r\n", false},
        {"SSH 2.0\r\n", false},
        {"220 ftp ready\r\n", false},
        {"", false},
    };
    ssh::SSHMatcher m;
    auto info = testing_support::Info();
    EXPECT_TRUE(m.IsPrePacket());
    // A default-constructed matcher has no packets of its own to send.
    EXPECT_EQ(m.PacketCount(), 0);
    // Versions are compared as whole strings, so "SSH-2.00-x" fails while the bare "SSH-2.0-"
    // passes.
    for (const auto& c : cases) {
        auto r = testing_support::Reply(c.greeting);
        EXPECT_EQ(m.Match(0, &r, info), c.want) << c.greeting;
    }
    EXPECT_FALSE(m.Match(0, nullptr, info));
}

}  // namespace
