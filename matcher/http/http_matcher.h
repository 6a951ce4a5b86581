// Recognises a web server by the status line of its answer to
// "GET / HTTP/1.1".
#pragma once

#include "matcher/matcher.h"

namespace http {

class HTTPMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "HTTP"; }
};

// "GET / HTTP/1.1\r\n\r\n": the root document, no header lines.
packet::Packet GetRootPacket();

}  // namespace http
