// Recognises an FTP server (RFC 959) by the reply codes on its control
// connection, and finds out whether it also offers explicit TLS: after a
// passing dialogue it runs the FTPS check on a second connection, whose
// outcome names the service "FTPS" but never changes the verdict.
#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "matcher/matcher.h"

namespace ftp {

// The probe packets of every FTP matcher: SYST, PASS with an empty password
// (no USER before it), QUIT.
packet::Packet SystPacket();
packet::Packet PassPacket();
packet::Packet QuitPacket();

// True when the reply's first three bytes are one of codes. Only the code
// is read: "220 " and "220-" (first line of a multi-line reply) are both 220.
bool ReplyCodeIn(const packet::Packet& reply, std::initializer_list<std::string_view> codes);

class FTPMatcher final : public matcher::PacketListMatcher {
  public:
    bool IsPrePacket() override { return true; }
    // The reply-code verdict alone. The FTPS check needs the probe's event
    // loop and the engine's connect limit, so only MatchAsync runs it.
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    // The reply-code verdict and, after a passing reply to QUIT, the FTPS
    // check against the same address and port, on the probe's executor.
    asio::awaitable<bool> MatchAsync(int index, const packet::Packet* packet,
                                     scaninfo::ServiceScanInfo& info, engine::Engine& eng) override;
    std::string ServiceName() override { return isFtps.load() ? "FTPS" : "FTP"; }

    // Set once a check of any target has upgraded to TLS; never reset.
    bool IsFtps() const { return isFtps.load(); }

  private:
    std::atomic<bool> isFtps{false};
};

// An FTPMatcher with its three packets.
std::unique_ptr<FTPMatcher> NewFTPMatcher();

}  // namespace ftp
