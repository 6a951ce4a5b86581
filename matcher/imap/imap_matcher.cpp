#include "matcher/imap/imap_matcher.h"

namespace imap {

packet::Packet LogoutPacket() {
    return packet::Packet::Of(std::string_view("A0001 LOGOUT\r\n"));
}

bool IMAPMatcher::Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    std::string_view text = packet->Text();
    switch (index) {
        case 0:  // greeting: untagged OK (PREAUTH and BYE greetings fail)
            return text.size() >= 4 && text.substr(0, 4) == "* OK";
        case 1:  // LOGOUT: the untagged BYE comes before the tagged OK
            return text.size() >= 5 && text.substr(0, 5) == "* BYE";
        default:
            return false;
    }
}

}  // namespace imap
