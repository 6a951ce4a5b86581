// Recognises a mailbox access server (POP3, RFC 1939) by the +OK status of
// its greeting and of its reply to QUIT.
#pragma once

#include "matcher/matcher.h"

namespace pop {

class POPMatcher final : public matcher::PacketListMatcher {
  public:
    bool IsPrePacket() override { return true; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "POPMatcher"; }
};

// "QUIT\r\n": end the session before any login.
packet::Packet QuitPacket();

}  // namespace pop
