// Recognises a server of the Tabular Data Stream protocol (SQL Server) by its
// answer to a PRELOGIN message, and notes whether it offers or requires
// encryption.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "matcher/matcher.h"

namespace mssql {

// PRELOGIN payload: an option table (token, 2-byte offset, 2-byte length per
// option, 0xFF at its end) and the option data. Offsets count from the
// payload's own start. Big-endian, 59 bytes when written.
struct PreloginMsg {
    std::uint8_t VersionToken = 0;
    std::uint16_t VersionOffset = 0;
    std::uint16_t VersionLength = 0;
    std::uint8_t EncryptionToken = 0;
    std::uint16_t EncryptionOffset = 0;
    std::uint16_t EncryptionLength = 0;
    std::uint8_t TraceIdToken = 0;
    std::uint16_t TraceIdOffset = 0;
    std::uint16_t TraceIdLength = 0;
    std::uint8_t Terminator = 0;
    std::array<std::uint8_t, 7> Options{};  // version (6 bytes), encryption (1)
    std::array<std::uint8_t, 36> TraceId{};

    void Write(std::vector<std::uint8_t>& out) const;
};

// A TDS packet: the 8-byte header, then the PRELOGIN payload. 67 bytes.
struct mssql {
    std::uint8_t Type_ = 0;
    std::uint8_t Status = 0;
    std::uint16_t Length = 0;
    std::uint16_t Channel = 0;
    std::uint8_t PacketNum = 0;
    std::uint8_t Window = 0;
    PreloginMsg Prelogin;

    void Write(std::vector<std::uint8_t>& out) const;
};

struct PreloginResponse {
    std::array<std::uint8_t, 256> Msg{};
};

// A reply as the matcher reads it: the TDS header and 256 payload bytes.
struct mssqlResponse {
    static constexpr std::size_t Size = 264;

    std::uint8_t Type_ = 0;
    std::uint8_t Status = 0;
    std::uint16_t Length = 0;
    std::uint16_t Channel = 0;
    std::uint8_t PacketNum = 0;
    std::uint8_t Window = 0;
    PreloginResponse PreLoginResp;

    static std::optional<mssqlResponse> Read(std::span<const std::uint8_t> bytes);
};

class MSSqlMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override;

    bool IsSSL();

private:
    std::mutex mu;        // guards isSSL: one instance serves overlapping runs
    bool isSSL = false;  // a response with encryption on or required was accepted
};

// A matcher holding the PRELOGIN packet.
std::unique_ptr<MSSqlMatcher> NewMSSqlMatcher();

}  // namespace mssql
