/*
 * Tests the HTTP probe's bytes, and which first lines of a reply the matcher accepts, including
 * wrong case, a leading blank line and a cut-short version.
 */
#include "matcher/http/http_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/matcher_util.h"

namespace {

TEST(HTTPMatcher, RequestPacket) {
    auto p = http::GetRootPacket();
    EXPECT_EQ(std::string(p.Buffer.begin(), p.Buffer.end()), "GET / HTTP/1.1\r\n\r\n");
    // 18 octets: the request line with its CRLF, then the blank line's CRLF.
    EXPECT_EQ(p.Len, 18);
}

TEST(HTTPMatcher, StatusLines) {
    struct Case {
        std::string_view reply;
        bool want;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", true},
        {"HTTP/1.1 404 Not Found\r\n", true},
        {"HTTP/1.0 500 Internal Server Error\r\n", true},
        {"HTTP/1.2 200 OK\r\n", true},
        {"HTTP/1.1 200 OK", true},
        {"HTTP/2.0 200 OK\r\n", false},
        {"HTTP/0.9 200 OK\r\n", false},
        {"http/1.1 200 OK\r\n", false},
        {"<html></html>", false},
        {"\r\nHTTP/1.1 200 OK\r\n", false},
        {"HTTP/1.\r\n", false},
        {"", false},
    };
    http::HTTPMatcher m;
    auto info = testing_support::Info();
    for (const auto& c : cases) {
        auto r = testing_support::Reply(c.reply);
        // Only the first line counts, so the reply that opens with CRLF has an empty first line
        // and fails.
        EXPECT_EQ(m.Match(0, &r, info), c.want) << c.reply;
    }
}

}  // namespace
