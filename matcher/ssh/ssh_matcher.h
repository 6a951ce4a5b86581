// Recognises an SSH server by the identification string it sends first
// ("SSH-protoversion-softwareversion", RFC 4253 section 4.2).
#pragma once

#include "matcher/matcher.h"

namespace ssh {

class SSHMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return true; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "SSH"; }
};

}  // namespace ssh
