/*
 * Accepts a greeting whose first space-delimited word is, case-sensitively, SSH, a dash, then
 * exactly 2.0, 1.0 or 1.99 up to the next dash or the word's end.
 */
#include "matcher/ssh/ssh_matcher.h"

namespace ssh {

bool SSHMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr || packet->Buffer.empty() || packet->Len == 0) return false;
    std::string_view text = packet->Text();
    // For example "SSH 2.0" gives the word "SSH", which has no dash and is refused.
    std::string_view word = text.substr(0, text.find(' '));
    auto dash = word.find('-');
    if (dash == std::string_view::npos || word.substr(0, dash) != "SSH") return false;
    std::string_view rest = word.substr(dash + 1);
    std::string_view proto = rest.substr(0, rest.find('-'));
    // "1.99" announces protocol 2.0 with 1.x compatibility; clients treat it
    // as 2.0 (RFC 4253 section 5.1).
    return proto == "2.0" || proto == "1.0" || proto == "1.99";
}

}  // namespace ssh
