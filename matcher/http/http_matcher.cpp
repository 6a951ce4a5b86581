/*
 * Builds the root-document probe, and accepts a reply whose first line begins with an HTTP/1.0,
 * 1.1 or 1.2 version tag.
 */
#include "matcher/http/http_matcher.h"

namespace http {

packet::Packet GetRootPacket() { return packet::Packet::Of(std::string_view("GET / HTTP/1.1\r\n\r\n")); }

bool HTTPMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr || packet->Buffer.empty() || packet->Len == 0) return false;
    std::string_view text = packet->Text();
    // With no CRLF the whole text is kept, so "HTTP/1.1 200 OK" with no line end still matches.
    std::string_view line = text.substr(0, text.find("\r\n"));
    if (line.size() < 8) return false;
    std::string_view version = line.substr(0, 8);
    return version == "HTTP/1.0" || version == "HTTP/1.1" || version == "HTTP/1.2";
}

}  // namespace http
