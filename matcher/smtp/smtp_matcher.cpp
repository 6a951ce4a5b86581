#include "matcher/smtp/smtp_matcher.h"

namespace smtp {

packet::Packet HeloPacket() {
    return packet::Packet::Of(std::string_view("helo test\r\n"));
}
packet::Packet QuitPacket() {
    return packet::Packet::Of(std::string_view("quit\r\n"));
}

bool SmtpMatcher::Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    std::string_view text = packet->Text();
    if (text.size() < 5) return false;
    // The first word runs to the first blank anywhere in the buffer: line
    // ends do not end it, so "220-" continuation lines and a code followed
    // directly by CR LF never make a word of three digits.
    std::string_view word = text.substr(0, text.find(' '));
    switch (index) {
        case 0:  // greeting: 220 service ready
            return word == "220";
        case 1:  // HELO: 250 completed
            return word == "250";
        case 2:  // QUIT: 221 closing
            return word == "221";
        default:
            return false;
    }
}

}  // namespace smtp
