// Recognises a server of the MySQL client/server protocol (MySQL or MariaDB)
// by the first packet it sends: the Initial Handshake (protocol 10, or the
// older 9), or the error packet sent in its place when a client is refused.
// Records the server version, the SSL capability and a refusal's code and
// text for ServiceName.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "matcher/matcher.h"

namespace mysql {

// The 4-byte packet header: 3-byte little-endian payload length, then the
// sequence number.
struct PacketSize {
    std::uint32_t PacketLength = 0;
    std::uint8_t PacketNumber = 0;
};

// A reply as the matcher reads it: the first 369 bytes, little-endian. Only
// Payload, Protocol and Version are consulted; the fixed-width Version makes
// the fields behind it miss their places in a real greeting.
struct mySql {
    static constexpr std::size_t Size = 369;

    PacketSize Payload;
    std::uint8_t Protocol = 0;
    std::uint8_t Version[256] = {};
    std::uint32_t TreadId = 0;
    std::uint8_t Salt1[9] = {};
    std::uint16_t ServerCapa = 0;
    std::uint8_t ServerLang = 0;
    std::uint16_t ServerStat = 0;
    std::uint16_t ExtServerCapa = 0;
    std::uint8_t AuthPlugLen = 0;
    std::uint8_t Salt2[13] = {};
    std::uint8_t AuthPlugName[64] = {};

    // Reads the layout from the start of `bytes`; nothing when they are
    // fewer than Size.
    static std::optional<mySql> Read(std::span<const std::uint8_t> bytes);
};

class MySqlMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return true; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override;

    // What the matcher has recorded so far (each read under the lock).
    std::string Version();
    bool IsSSL();
    bool IsErrResp();
    std::int64_t ErrCode();
    std::string ErrMsg();

private:
    // Takes the version text and the SSL capability from an accepted
    // greeting. Called with mu held.
    void checkSSL(const packet::Packet& packet);

    // Guards the recorded fields: one instance serves overlapping runs.
    std::mutex mu;
    std::string version;
    bool isErrResp = false;
    std::int64_t errCode = 0;
    std::string errMsg;
    bool isSSL = false;
};

}  // namespace mysql
