// Recognises a mailbox access server (IMAP4rev1, RFC 3501) by its untagged
// OK greeting and the untagged BYE that answers LOGOUT.
#pragma once

#include "matcher/matcher.h"

namespace imap {

class IMAPMatcher final : public matcher::PacketListMatcher {
  public:
    bool IsPrePacket() override { return true; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "IMAP"; }
};

// "A0001 LOGOUT\r\n": the tagged LOGOUT command.
packet::Packet LogoutPacket();

}  // namespace imap
