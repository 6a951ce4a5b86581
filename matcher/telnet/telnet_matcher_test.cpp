#include "matcher/telnet/telnet_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"
#include "tests/support/peer.h"

namespace {

using testing_support::Hex;

TEST(TelnetMatcher, Negotiations) {
    struct Case {
        std::string hex;
        bool want;
    } cases[] = {
        {"ff fd 18 ff fd 20 ff fd 23 ff fd 27", true},  // only IAC DO triples
        {"ff fb 01", true},
        {"ff fe 01", true},
        {"ff 4b 41", true},
        {"ff fc 01", false},  // IAC WON'T does not count
        {"ff fb 01 6c 6f 67 69 6e 3a 20", false},  // last group is prompt text
        {"ff fb 00 ff fd 01", false},               // the dropped zero shifts the groups
        {"ff", false},
        {"6c 6f 67 69 6e", false},
        {"ff fd 18 00 00 00 00 41 42 43", true},  // the walk ends at the fourth zero
        {"", false},
    };
    telnet::TelnetMatcher m;
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = testing_support::Reply(Hex(c.hex));
        EXPECT_EQ(m.Match(0, &r, info), c.want) << c.hex;
    }
    EXPECT_FALSE(m.Match(0, nullptr, info));
}

}  // namespace
