// The FTP matcher of the FTP health crawler: recognises an FTP server
// (RFC 959) by the reply codes on its control connection alone.
#pragma once

#include <memory>

#include "matcher/matcher.h"

namespace ftp_protocol_crawler {

class FTPMatcher final : public matcher::PacketListMatcher {
  public:
    bool IsPrePacket() override { return true; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "FTP"; }
    bool IsFtps() const { return isFtps; }

  private:
    // This matcher never looks for TLS, so the flag stays false.
    bool isFtps = false;
};

// An FTPMatcher with the packets every FTP matcher sends: SYST, "PASS ", QUIT.
std::unique_ptr<FTPMatcher> NewFTPMatcher();

}  // namespace ftp_protocol_crawler
