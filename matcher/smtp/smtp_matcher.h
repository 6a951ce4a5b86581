// Recognises a mail transfer server (SMTP, RFC 5321) by the first word of its
// greeting and of its replies to HELO and QUIT.
#pragma once

#include "matcher/matcher.h"

namespace smtp {

class SmtpMatcher final : public matcher::PacketListMatcher {
  public:
    bool IsPrePacket() override { return true; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "SMTP"; }
};

// "helo test\r\n": introduce the client under the fixed name test.
packet::Packet HeloPacket();
// "quit\r\n": end the session.
packet::Packet QuitPacket();

}  // namespace smtp
