#include "matcher/pop/pop_matcher.h"

namespace pop {

packet::Packet QuitPacket() {
    return packet::Packet::Of(std::string_view("QUIT\r\n"));
}

bool POPMatcher::Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    // Index 0 is the greeting, 1 the reply to QUIT; both start "+OK" (a
    // refusal starts "-ERR").
    if (index != 0 && index != 1) return false;
    if (packet == nullptr) return false;
    std::string_view text = packet->Text();
    if (text.size() < 3) return false;
    return text.substr(0, 3) == "+OK";
}

}  // namespace pop
