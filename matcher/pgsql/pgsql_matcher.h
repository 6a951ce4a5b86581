// Recognises a PostgreSQL server (frontend/backend protocol 3.0): a
// StartupMessage with an empty user name draws the refusal ErrorResponse
// (severity FATAL, SQLSTATE 28000) before any authentication.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "matcher/matcher.h"

namespace pgsql {

// The StartupMessage, big-endian, every text a fixed-width array with its
// terminating zero byte. 101 bytes when written.
struct pgsql {
    std::uint32_t Len = 0;
    std::uint16_t MessageType = 0;  // with the two reserved bytes: protocol 3.0
    std::array<char, 5> Name{};
    std::uint8_t NameValue = 0;
    std::array<char, 9> Db{};
    std::uint8_t DBValue = 0;
    std::array<char, 16> Encoding{};
    std::array<char, 5> EncodingValue{};
    std::array<char, 10> DateStyle{};
    std::array<char, 4> DateStyleValue{};
    std::array<char, 9> TimeZone{};
    std::array<char, 11> TimeZoneValue{};
    std::array<char, 19> ExtraDigits{};
    std::uint16_t ExtraDigitsValue = 0;
    std::uint8_t End = 0;

    void Write(std::vector<std::uint8_t>& out) const;
};

// The start of a backend message as the matcher reads it, 133 bytes.
struct pgsqlErrResponse2 {
    static constexpr std::size_t Size = 133;

    std::uint8_t ResponseType = 0;
    std::uint32_t Len = 0;
    std::array<std::uint8_t, 128> Data{};

    static std::optional<pgsqlErrResponse2> Read(std::span<const std::uint8_t> bytes);
};

class PostgreSQLMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "PostgreSQL"; }
};

// A matcher holding the StartupMessage.
std::unique_ptr<PostgreSQLMatcher> NewPostgreSQLMatcher();

}  // namespace pgsql
