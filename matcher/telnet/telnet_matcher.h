// Recognises a Telnet server by the option negotiation it opens with
// (IAC WILL/DO/DON'T option, RFC 854).
#pragma once

#include "matcher/matcher.h"

namespace telnet {

class TelnetMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return true; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "Telnet"; }
};

}  // namespace telnet
