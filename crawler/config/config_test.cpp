/*
 * Checks Decode against literal JSON texts: a full record, key matching, mistyped values, texts
 * that are not one JSON object, deep nesting and repeated keys. Whole records can be compared
 * because every record type has a defaulted equality.
 */
#include "crawler/config/config.h"

#include <gtest/gtest.h>

namespace {

using config::Decode;

TEST(ConfigDecode, FullRecord) {
    auto c = Decode(R"({"id":"abc","target":{"Auth":{"user":"x"},"Connection":{"ip":"10.0.0.1","port":"3306",
        "portType":"tcp","ssl":true}},"schedule":{"interval":"30"},"crawler":{"name":"n","container":"c"},
        "items":[{"a":1},{}]})");
    EXPECT_EQ(c.Id, "abc");
    EXPECT_EQ(c.Target.Connection.Ip, "10.0.0.1");
    EXPECT_EQ(c.Target.Connection.Port, "3306");
    EXPECT_EQ(c.Target.Connection.PortType, "tcp");
    EXPECT_TRUE(c.Target.Connection.SSL);
    EXPECT_EQ(c.Schedule.Interval, "30");
    EXPECT_EQ(c.Crawler.Name, "n");
    EXPECT_EQ(c.Crawler.Container, "c");
    EXPECT_EQ(c.Items.size(), 2u);
}

// Each key differs from its field only in letter case, so the second, case-ignoring pass of the
// field lookup finds it.
TEST(ConfigDecode, KeysMatchExactlyThenIgnoringCase) {
    auto c = Decode(R"({"TARGET":{"connection":{"IP":"h","Port":"1","porttype":"udp","SSL":true}}})");
    EXPECT_EQ(c.Target.Connection.Ip, "h");
    EXPECT_EQ(c.Target.Connection.Port, "1");
    EXPECT_EQ(c.Target.Connection.PortType, "udp");
    EXPECT_TRUE(c.Target.Connection.SSL);
}

TEST(ConfigDecode, WrongTypesLeaveOnlyTheirField) {
    struct Case {
        const char* text;
        config::Connection want;
    } cases[] = {
        {R"({"target":{"Connection":{"ip":"h","port":3306,"portType":"tcp"}}})", {"h", "", "tcp", false}},
        {R"({"target":{"Connection":{"ip":1,"port":"2","portType":null,"ssl":"true"}}})", {"", "2", "", false}},
        {R"({"target":{"Connection":"not an object"},"id":"x"})", {"", "", "", false}},
        {R"({"target":{"Connection":{"ip":"h","port":"1","unknown":{"deep":[1,2]}}}})", {"h", "1", "", false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(c.text).Target.Connection, c.want) << c.text;
    }
    EXPECT_EQ(Decode(R"({"target":"x","id":"keep"})").Id, "keep");
}

TEST(ConfigDecode, NotJsonGivesEmptyRecord) {
    // A top-level array, string or null has no keys to visit, so these give the same empty record
    // as text the parser rejects.
    for (const char* text : {"", "not json", "{\"id\":\"x\"", "[1,2]", "\"str\"", "null", "{\"id\":\"x\"} trailing",
                             "\x01\x02\xff"}) {
        EXPECT_EQ(Decode(text), config::Config{}) << text;
    }
}

TEST(ConfigDecode, DeepNestingIsRefusedWithoutCrashing) {
    // 200000 opening brackets are far past kMaxJsonDepth, so the depth scan refuses the text
    // before the parser would recurse through it.
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    EXPECT_EQ(Decode(deep), config::Config{});
    std::string ok = R"({"id":"x","items":)" + std::string(50, '[') + std::string(50, ']') + "}";
    EXPECT_EQ(Decode(ok).Id, "x");
}

// "ITEMS" reaches the items field by the case-ignoring match, and its null clears the two entries
// set before it; "Id" then overwrites "id" because keys are visited in document order.
TEST(ConfigDecode, NullItemsClearsAndLaterKeyWins) {
    auto c = Decode(R"({"items":[{},{}],"ITEMS":null,"id":"a","Id":"b"})");
    EXPECT_TRUE(c.Items.empty());
    EXPECT_EQ(c.Id, "b");
}

}  // namespace
