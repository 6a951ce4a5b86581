// Recognises a server of the Redis serialisation protocol (RESP) by its
// answer to PING.
#pragma once

#include "matcher/matcher.h"

namespace redis {

class RedisMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "Redis"; }
};

// "*1\r\n$4\r\nping\r\n": a RESP array of one bulk string, the command ping.
packet::Packet PingPacket();

}  // namespace redis
